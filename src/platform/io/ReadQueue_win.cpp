// Queued reads on Windows: a few reader threads take the queued reads in order and read each
// through the file's handle (opened with FILE_FLAG_OVERLAPPED, see FileHandle_win.cpp), waiting
// for the overlapped result. The caller's thread never reads: it hands reads over and waits
// for an event that each finished read sets, with MsgWaitForMultipleObjectsEx, so that a
// window's messages and the tick of TKeepWaiting end the wait. A read the caller gives up on
// is asked to stop (CancelIoEx on its OVERLAPPED, CancelSynchronousIo on its thread); one the
// system cannot stop (wine reads a file on the caller's behalf with a blocking pread, whatever
// the flags) keeps its thread and its buffer until it returns.
#include "platform/io/ReadQueue.h"

#include <windows.h>
#include <winioctl.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cwchar>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/io/FileHandle.h"
#include "platform/io/FileHandleSystem.h"
#include "platform/io/QueueDepth_win.h"
#include "platform/text/WinError_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

namespace {

TQueueDepthSeam GQueueDepthSeam;
TSubmitSeam GSubmitSeam;
TReadTargetSeam GReadTargetSeam;

// Reader threads of one queue at most: enough to keep a flash device busy; each holds a bounce
// buffer of one sample at most.
constexpr unsigned kMostReaders = 8;
// Unbuffered reads start and end on sector boundaries, into aligned memory; 4096 is a multiple
// of every sector size in use.
constexpr std::size_t kAlign = 4096;
// One ReadFile takes a 32-bit count.
constexpr std::size_t kMostPerCall = 1u << 30;

bool Aligned(const void* buffer, std::size_t count, std::int64_t offset) {
    return reinterpret_cast<std::uintptr_t>(buffer) % kAlign == 0 && count % kAlign == 0 &&
           static_cast<std::uint64_t>(offset) % kAlign == 0;
}

// Whether `file` was opened without the system cache (FILE_NO_INTERMEDIATE_BUFFERING in its
// mode, asked through ntdll's NtQueryInformationFile, class FileModeInformation).
bool Unbuffered(HANDLE file) noexcept {
    using TQuery = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);
    static const auto query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (!query) return true;
    struct {
        void* Pointer;
        ULONG_PTR Information;
    } status{};
    ULONG mode = 0;
    constexpr int kFileModeInformation = 16;
    constexpr ULONG kNoIntermediateBuffering = 0x8;
    if (query(file, &status, &mode, sizeof mode, kFileModeInformation) < 0) return true;
    return (mode & kNoIntermediateBuffering) != 0;
}

// The bytes of a read through the read seam, as TFileHandle::ReadAt reads them: straight, or
// from a file opened without the system cache through an aligned buffer over the sectors
// around them; the number that arrived.
std::size_t SeamRead(int fd, unsigned char* out, std::size_t count, std::int64_t offset) noexcept {
    if (Aligned(out, count, offset) || !Unbuffered(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))))
        return PreadFully(fd, out, count, offset);
    const std::int64_t start = offset - offset % static_cast<std::int64_t>(kAlign);
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    const std::size_t span = (lead + count + kAlign - 1) / kAlign * kAlign;
    auto* bounce = static_cast<unsigned char*>(::VirtualAlloc(nullptr, span, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!bounce) return 0;
    const std::size_t got = PreadFully(fd, bounce, span, start);
    const std::size_t done = got > lead ? std::min(got - lead, count) : 0;
    if (done > 0) std::memcpy(out, bounce + lead, done);
    ::VirtualFree(bounce, 0, MEM_RELEASE);
    return done;
}

}  // namespace

TSubmitSeam SetSubmitSeam(TSubmitSeam replacement) { return std::exchange(GSubmitSeam, std::move(replacement)); }
TReadTargetSeam SetReadTargetSeam(TReadTargetSeam replacement) {
    return std::exchange(GReadTargetSeam, std::move(replacement));
}

struct TReadQueue::TState {
    // When the caller of a waiting Reap was last asked (GetTickCount64, ms): it is asked every
    // tick however many reads finish.
    ULONGLONG LastAskedMs = 0;
    bool AskIfDue(const TKeepWaiting& keepWaiting) noexcept {
        if (!keepWaiting) return true;
        const ULONGLONG now = ::GetTickCount64();
        if (now - LastAskedMs < static_cast<ULONGLONG>(kWaitTick)) return true;
        LastAskedMs = now;
        return keepWaiting();
    }
    enum class TPhase : std::uint8_t { Idle, Unsubmitted, Waiting, Reading, Finished };
    struct TRead {
        std::uint64_t Tag = 0;
        int Fd = -1;
        HANDLE File = INVALID_HANDLE_VALUE;  // the read's own handle of the file read (the read target seam's, if set)
        unsigned char* Buffer = nullptr;
        std::size_t Count = 0;
        std::size_t Done = 0;
        std::int64_t Offset = 0;
        TPhase Phase = TPhase::Idle;
        bool Complete = false;
        int Error = 0;                  // why it came up short (errno); 0 at the end of the file
        OVERLAPPED* Pending = nullptr;  // the overlapped read under way, while Reading
        HANDLE Thread = nullptr;        // the reader reading it, while Reading
    };

    std::mutex Mutex;
    std::condition_variable Work;
    std::vector<TRead> Reads;        // one per possible read in flight
    std::vector<unsigned> Free;      // idle entries (caller's thread only)
    std::vector<unsigned> Unhanded;  // submitted, not yet handed to the readers (caller's thread only)
    std::deque<unsigned> Queue;      // handed over, for the readers
    std::deque<unsigned> Finished;   // read, for Reap
    HANDLE Done = nullptr;           // set while Finished is not empty
    HANDLE CallerEvent = nullptr;    // for the reads the caller's thread makes itself
    bool Stop = false;
    bool Discarding = false;         // results are dropped: nothing is read any more
    unsigned Readers = 0;
    std::vector<std::thread> Threads;

    // One reader: takes the next read handed over and reads it, until Stop.
    void Reader() noexcept {
        HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE self = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                          THREAD_TERMINATE, FALSE, 0);  // CancelSynchronousIo asks for THREAD_TERMINATE
        unsigned char* bounce = nullptr;
        std::size_t bounceSize = 0;
        for (;;) {
            unsigned i = 0;
            bool discard = false;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Work.wait(lock, [this] { return Stop || !Queue.empty(); });
                if (Stop && Queue.empty()) break;
                i = Queue.front();
                Queue.pop_front();
                Reads[i].Phase = TPhase::Reading;
                Reads[i].Thread = self;
                discard = Discarding;
            }
            TRead& r = Reads[i];
            bool complete = false;
            if (!discard && event) complete = ReadAll(r, event, bounce, bounceSize);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                r.Complete = complete;
                r.Pending = nullptr;
                r.Thread = nullptr;
                r.Phase = TPhase::Finished;
                Finished.push_back(i);
                ::SetEvent(Done);
            }
        }
        if (bounce) ::VirtualFree(bounce, 0, MEM_RELEASE);
        if (self) ::CloseHandle(self);
        if (event) ::CloseHandle(event);
    }

    // One ReadFile of `count` bytes at `offset`, waited for; the bytes read, 0 at the end of
    // the file, -1 on an error or a cancel.
    long long ReadOnce(TRead& r, HANDLE event, void* into, std::size_t count, std::int64_t offset) noexcept {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        at.hEvent = event;
        ::ResetEvent(event);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Discarding) return -1;
            r.Pending = &at;
        }
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(count, kMostPerCall));
        BOOL ok = ::ReadFile(r.File, into, want, nullptr, &at);
        if (ok || ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(r.File, &at, &got, TRUE);
        const DWORD error = ok ? 0 : ::GetLastError();
        {
            std::lock_guard<std::mutex> lock(Mutex);
            r.Pending = nullptr;
        }
        if (ok) return got;
        r.Error = win::ReadErrnoOf(error);
        return r.Error == 0 ? 0 : -1;
    }

    // The whole read: continued until its count, the end of the file or an error. A read that
    // is not aligned for an unbuffered handle goes through the aligned `bounce` buffer.
    bool ReadAll(TRead& r, HANDLE event, unsigned char*& bounce, std::size_t& bounceSize) noexcept {
        while (r.Done < r.Count) {
            unsigned char* into = r.Buffer + r.Done;
            const std::size_t count = r.Count - r.Done;
            const std::int64_t offset = r.Offset + static_cast<std::int64_t>(r.Done);
            if (Aligned(into, count, offset)) {
                const long long n = ReadOnce(r, event, into, count, offset);
                if (n <= 0) return false;
                r.Done += static_cast<std::size_t>(n);
                continue;
            }
            const std::int64_t start = offset - offset % static_cast<std::int64_t>(kAlign);
            const std::size_t lead = static_cast<std::size_t>(offset - start);
            const std::size_t span = (lead + std::min(count, kMostPerCall - kAlign) + kAlign - 1) / kAlign * kAlign;
            if (span > bounceSize) {
                if (bounce) ::VirtualFree(bounce, 0, MEM_RELEASE);
                bounce = static_cast<unsigned char*>(::VirtualAlloc(nullptr, span, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
                bounceSize = bounce ? span : 0;
                if (!bounce) return false;
            }
            const long long n = ReadOnce(r, event, bounce, span, start);
            if (n <= static_cast<long long>(lead)) return false;
            const std::size_t got = std::min(static_cast<std::size_t>(n) - lead, count);
            std::memcpy(into, bounce + lead, got);
            r.Done += got;
            if (static_cast<std::size_t>(n) < span && r.Done < r.Count) return false;  // the end of the file
        }
        return true;
    }

    // Reads no reader has begun are dropped as finished, and the system is asked to stop the
    // others; from now on results are discarded. Caller holds Mutex.
    void DiscardAll() noexcept {
        Discarding = true;
        for (unsigned u : Unhanded) {
            Reads[u].Phase = TPhase::Finished;
            Finished.push_back(u);
        }
        Unhanded.clear();
        for (unsigned q : Queue) {
            Reads[q].Phase = TPhase::Finished;
            Finished.push_back(q);
        }
        Queue.clear();
        AskToStop();
    }

    // Asks the system to stop every read under way; caller holds Mutex.
    void AskToStop() noexcept {
        for (TRead& r : Reads) {
            if (r.Phase != TPhase::Reading) continue;
            if (r.Pending) ::CancelIoEx(r.File, r.Pending);
            if (r.Thread) ::CancelSynchronousIo(r.Thread);
        }
    }
};

TReadQueue::TReadQueue(unsigned depth) : FState(std::make_unique<TState>()) {
    TState& s = *FState;
    if (depth == 0) return;
    s.Done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.Done) return;
    const unsigned readers = std::min(depth, kMostReaders);
    try {
        s.Reads.resize(depth);
        s.Free.reserve(depth);
        s.Unhanded.reserve(depth);
        for (unsigned i = depth; i-- > 0;) s.Free.push_back(i);
        for (unsigned k = 0; k < readers; ++k) s.Threads.emplace_back([&s] { s.Reader(); });
    } catch (...) {
        // No memory or no thread: as many readers as could be started, none at all is not Ready.
    }
    s.Readers = static_cast<unsigned>(s.Threads.size());
    if (s.Readers > 0 && s.Reads.size() == depth) FDepth = depth;
}

TReadQueue::~TReadQueue() {
    TState& s = *FState;
    if (FInFlight > 0 && !FAbandoned) CancelAll();
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        s.Stop = true;
        s.Discarding = true;
        s.Queue.clear();
    }
    s.Work.notify_all();
    if (FInFlight > 0) {
        // Abandoned reads that never returned: their readers keep this state (and the caller
        // its buffers) for as long as the system holds them.
        for (std::thread& t : s.Threads) t.detach();
        (void)FState.release();
        return;
    }
    for (std::thread& t : s.Threads) t.join();
    if (s.Done) ::CloseHandle(s.Done);
    if (s.CallerEvent) ::CloseHandle(s.CallerEvent);
}

bool TReadQueue::Ready() const noexcept { return FDepth > 0; }

unsigned TReadQueue::Unsubmitted() const noexcept { return static_cast<unsigned>(FState->Unhanded.size()); }

bool TReadQueue::Submit(std::uint64_t tag, int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept {
    TState& s = *FState;
    if (!Ready() || FAbandoned || s.Free.empty() || count == 0 || offset < 0 || count > 0x7FFFF000u) return false;
    const int target = GReadTargetSeam ? GReadTargetSeam(fd) : fd;
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(target));
    if (file == INVALID_HANDLE_VALUE) return false;
    // The read holds a handle of its own: once abandoned, the caller closes its file while a
    // reader may be just about to read, and the closed handle's value may by then name another.
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    const unsigned i = s.Free.back();
    s.Free.pop_back();
    TState::TRead& r = s.Reads[i];
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        r = TState::TRead{};
        r.Tag = tag;
        r.Fd = fd;
        r.File = own;
        r.Buffer = static_cast<unsigned char*>(buffer);
        r.Count = count;
        r.Offset = offset;
        r.Phase = TState::TPhase::Unsubmitted;
    }
    s.Unhanded.push_back(i);
    ++FInFlight;
    return true;
}

void TReadQueue::Flush() noexcept {
    TState& s = *FState;
    if (s.Unhanded.empty()) return;
    unsigned offer = static_cast<unsigned>(s.Unhanded.size());
    if (GSubmitSeam) {
        const int answer = GSubmitSeam(offer);
        if (answer < 0) return;  // refused for now: the next Flush or Reap tries again
        offer = std::min(offer, static_cast<unsigned>(answer));
    }
    if (offer == 0) return;
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        for (unsigned k = 0; k < offer; ++k) {
            s.Reads[s.Unhanded[k]].Phase = TState::TPhase::Waiting;
            s.Queue.push_back(s.Unhanded[k]);
        }
    }
    s.Unhanded.erase(s.Unhanded.begin(), s.Unhanded.begin() + offer);
    s.Work.notify_all();
}

void TReadQueue::SetSubmitAsync(bool) noexcept {}  // the reader threads never read on this thread

bool TReadQueue::Reap(TReadDone& done, bool wait, const TKeepWaiting& keepWaiting) noexcept {
    TState& s = *FState;
    if (!Ready()) return false;
    int refusals = 0;
    for (;;) {
        if (FInFlight == 0) return false;
        if (wait && !s.AskIfDue(keepWaiting)) return false;
        unsigned i = 0;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(s.Mutex);
            if (!s.Finished.empty()) {
                i = s.Finished.front();
                s.Finished.pop_front();
                found = true;
            }
            if (s.Finished.empty()) ::ResetEvent(s.Done);
        }
        if (found) {
            TState::TRead& r = s.Reads[i];
            bool complete = r.Complete;
            // A test that replaced the positioned read (FileHandle.h) decides what this read
            // delivers: it is asked for the same bytes, into the same buffer, on this thread.
            // As TFileHandle reads an unbuffered file: a read that is not aligned goes through
            // an aligned buffer over the sectors around it.
            if (PreadSeamSet() && !s.Discarding) {
                errno = 0;
                r.Done = SeamRead(r.Fd, r.Buffer, r.Count, r.Offset);
                complete = r.Done >= r.Count;
                r.Error = complete ? 0 : errno;
            }
            done.Tag = r.Tag;
            done.Complete = complete && !s.Discarding;
            done.Bytes = r.Done;
            done.Error = done.Complete ? 0 : r.Error;
            r.Phase = TState::TPhase::Idle;
            ::CloseHandle(r.File);
            r.File = INVALID_HANDLE_VALUE;
            s.Free.push_back(i);
            --FInFlight;
            return true;
        }
        if (!wait) return false;
        // Never wait for a read no reader has: what the submission seam keeps refusing is
        // read here, one positioned read at a time, as the one-at-a-time path reads.
        Flush();
        if (!s.Unhanded.empty() && s.Unhanded.size() == FInFlight) {
            if (++refusals < 3) continue;
            if (!s.CallerEvent) s.CallerEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            unsigned char* bounce = nullptr;
            std::size_t bounceSize = 0;
            for (unsigned u : s.Unhanded) {
                TState::TRead& r = s.Reads[u];
                const bool complete = s.CallerEvent && s.ReadAll(r, s.CallerEvent, bounce, bounceSize);
                std::lock_guard<std::mutex> lock(s.Mutex);
                r.Phase = TState::TPhase::Finished;
                r.Complete = complete;
                s.Finished.push_back(u);
            }
            if (bounce) ::VirtualFree(bounce, 0, MEM_RELEASE);
            s.Unhanded.clear();
            continue;
        }
        // A window's messages end the wait early, so that it is served at once; without a
        // caller to serve them, only the tick does.
        const DWORD rc = keepWaiting ? ::MsgWaitForMultipleObjectsEx(1, &s.Done, static_cast<DWORD>(kWaitTick),
                                                                      QS_ALLINPUT, 0)
                                     : ::WaitForSingleObject(s.Done, static_cast<DWORD>(kWaitTick));
        if (rc != WAIT_OBJECT_0 && keepWaiting) {
            s.LastAskedMs = ::GetTickCount64();
            if (!keepWaiting()) return false;
        }
    }
}

void TReadQueue::CancelAll() noexcept {
    TState& s = *FState;
    if (!Ready() || FInFlight == 0) return;
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        s.DiscardAll();
        ::SetEvent(s.Done);
    }
    // A read that cannot be stopped still writes into its buffer: every one is waited for.
    TReadDone ignored;
    while (FInFlight > 0 && Reap(ignored, true)) {}
    std::lock_guard<std::mutex> lock(s.Mutex);
    s.Discarding = FAbandoned;
}

void TReadQueue::Abandon() noexcept {
    TState& s = *FState;
    FAbandoned = true;
    if (!Ready()) return;
    std::lock_guard<std::mutex> lock(s.Mutex);
    s.DiscardAll();  // for good: nothing of this queue is used any more
    if (!s.Finished.empty()) ::SetEvent(s.Done);
}

bool TReadQueue::Settle(int waitMs) noexcept {
    TState& s = *FState;
    if (!Ready()) return true;
    TReadDone ignored;
    bool waited = false;
    while (FInFlight > 0) {
        if (Reap(ignored, false)) continue;
        if (waited || waitMs <= 0) break;
        waited = true;
        (void)::WaitForSingleObject(s.Done, static_cast<DWORD>(waitMs));
    }
    return FInFlight == 0;
}

// Handles are not counted against a small limit here.
unsigned DescriptorsForReadingAhead() noexcept { return 1u << 20; }

// ---- The medium's queue depth ----------------------------------------------------------------

TMediumKind MediumKindOf(const std::string&, const std::string&, const std::string&) {
    return TMediumKind::Unreported;
}

TQueueDepthSeam SetQueueDepthSeam(TQueueDepthSeam replacement) {
    return std::exchange(GQueueDepthSeam, std::move(replacement));
}

int QueueDepthForDrive(unsigned driveType, int seekPenalty, bool usb) noexcept {
    switch (driveType) {
    case DRIVE_CDROM: return 1;
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
        if (seekPenalty < 0) return kModerateQueue;  // not answered (wine, some drivers)
        if (seekPenalty == 0) return kDeepQueue;
        return usb ? kModerateQueue : 1;
    default: return kModerateQueue;  // remote, RAM disk, unknown
    }
}

namespace {

// Asks the volume for one storage property; false when it does not answer with at least
// `needed` bytes.
bool QueryProperty(HANDLE volume, STORAGE_PROPERTY_ID id, void* out, DWORD size, DWORD needed) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = id;
    query.QueryType = PropertyStandardQuery;
    DWORD got = 0;
    return ::DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out, size, &got,
                             nullptr) &&
           got >= needed;
}

}  // namespace

int QueueDepthForMedium(const std::string& path) {
    if (GQueueDepthSeam) return GQueueDepthSeam(path);
    std::wstring wide;
    try {
        wide = win::FilePath(path);
    } catch (...) {
        return kModerateQueue;
    }
    wchar_t root[MAX_PATH + 1] = {};
    if (wide.empty() || !::GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return kModerateQueue;
    const UINT type = ::GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return QueueDepthForDrive(type, -1, false);
    // The volume's device: "\\.\X:" for a drive letter; a volume mounted in a folder is not
    // asked (its nature is not told by the letter).
    int seekPenalty = -1;
    bool usb = false;
    if (std::wcslen(root) == 3 && root[1] == L':') {
        const std::wstring device = std::wstring(L"\\\\.\\") + root[0] + L":";
        HANDLE volume = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        if (volume != INVALID_HANDLE_VALUE) {
            DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
            if (QueryProperty(volume, StorageDeviceSeekPenaltyProperty, &penalty, sizeof penalty, sizeof penalty))
                seekPenalty = penalty.IncursSeekPenalty ? 1 : 0;
            STORAGE_DEVICE_DESCRIPTOR device{};
            if (QueryProperty(volume, StorageDeviceProperty, &device, sizeof device,
                              offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof device.BusType))
                usb = device.BusType == BusTypeUsb;
            ::CloseHandle(volume);
        }
    }
    return QueueDepthForDrive(type, seekPenalty, usb);
}

}  // namespace kelvaro::platform
