// Queued reads on Windows: a few reader threads take the queued reads in order and read each
// through the file's handle (opened with FILE_FLAG_OVERLAPPED, see FileHandle_win.cpp), waiting
// for the overlapped result. The caller's thread never reads: it hands reads over and waits
// for an event that each finished read sets, with MsgWaitForMultipleObjectsEx, so that a
// window's messages and the tick of TKeepWaiting end the wait. A read the caller gives up on
// is asked to stop (CancelIoEx on its OVERLAPPED, CancelSynchronousIo on its thread); one the
// system cannot stop (wine reads a file on the caller's behalf with a blocking pread, whatever
// the flags) keeps its thread and its buffer until it returns.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/io/FileHandle.h"
#include "platform/io/FileHandleSystem.h"
#include "platform/io/ReadQueueBackend.h"
#include "platform/text/WinError_win.h"

namespace kelvaro::platform {

namespace {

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

class TWinBackend final : public readqueue::TBackend {
public:
    TWinBackend() = default;
    ~TWinBackend() override {
        StopReaders();
        for (std::thread& t : Threads)
            if (t.joinable()) t.join();
        if (Done) ::CloseHandle(Done);
        if (CallerEvent) ::CloseHandle(CallerEvent);
    }
    TWinBackend(const TWinBackend&) = delete;
    TWinBackend& operator=(const TWinBackend&) = delete;

    // False when not one reader could be started.
    bool SetUp(unsigned depth) noexcept {
        Done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!Done) return false;
        const unsigned readers = std::min(depth, kMostReaders);
        try {
            Reads.resize(depth);
            Free.reserve(depth);
            Unhanded.reserve(depth);
            for (unsigned i = depth; i-- > 0;) Free.push_back(i);
            for (unsigned k = 0; k < readers; ++k) Threads.emplace_back([this] { Reader(); });
        } catch (...) {
            // No memory or no thread: as many readers as could be started, none at all is not Ready.
        }
        Readers = static_cast<unsigned>(Threads.size());
        if (Readers > 0 && Reads.size() == depth) FDepth = depth;
        return FDepth > 0;
    }

    TReadBackend Kind() const noexcept override { return TReadBackend::Win32; }
    unsigned Depth() const noexcept override { return FDepth; }
    unsigned Unsubmitted() const noexcept override { return static_cast<unsigned>(Unhanded.size()); }
    bool Submit(const readqueue::TRequest& request) noexcept override;
    void Flush() noexcept override;
    void SetSubmitAsync(bool) noexcept override {}  // the reader threads never read on this thread
    bool Reap(TReadDone& done, bool wait, unsigned inFlight, const readqueue::TKeepWaiting& keepWaiting) noexcept override;

    void Discard() noexcept override {
        std::lock_guard<std::mutex> lock(Mutex);
        DiscardAll();
        if (!Finished.empty()) ::SetEvent(Done);
    }

    void StopDiscarding() noexcept override {
        std::lock_guard<std::mutex> lock(Mutex);
        Discarding = false;
    }

    void WaitForFinished(int ms) noexcept override { (void)::WaitForSingleObject(Done, static_cast<DWORD>(ms)); }

    // Abandoned reads that never returned: their readers keep this backend (and the caller its
    // buffers) for as long as the system holds them.
    bool LeaveToReaders() noexcept override {
        StopReaders();
        for (std::thread& t : Threads) t.detach();
        return true;
    }

private:
    enum class TPhase : std::uint8_t { Idle, Unsubmitted, Waiting, Reading, Finished };
    struct TRead : readqueue::TRequest {
        HANDLE File = INVALID_HANDLE_VALUE;  // the read's own handle of the file read (the read target seam's, if set)
        TPhase Phase = TPhase::Idle;
        bool Complete = false;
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

    unsigned FDepth = 0;

    // Tells the readers to end once nothing is left for them; every result is discarded.
    void StopReaders() noexcept {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
            Discarding = true;
            Queue.clear();
        }
        Work.notify_all();
    }
};

bool TWinBackend::Submit(const readqueue::TRequest& request) noexcept {
    const TReadTargetSeam& seam = readqueue::ReadTargetSeam();
    const int target = seam ? seam(request.Fd) : request.Fd;
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(target));
    if (file == INVALID_HANDLE_VALUE) return false;
    // The read holds a handle of its own: once abandoned, the caller closes its file while a
    // reader may be just about to read, and the closed handle's value may by then name another.
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    const unsigned i = Free.back();
    Free.pop_back();
    TRead& r = Reads[i];
    {
        std::lock_guard<std::mutex> lock(Mutex);
        r = TRead{};
        static_cast<readqueue::TRequest&>(r) = request;
        r.File = own;
        r.Phase = TPhase::Unsubmitted;
    }
    Unhanded.push_back(i);
    return true;
}

void TWinBackend::Flush() noexcept {
    if (Unhanded.empty()) return;
    unsigned offer = static_cast<unsigned>(Unhanded.size());
    if (const TSubmitSeam& seam = readqueue::SubmitSeam()) {
        const int answer = seam(offer);
        if (answer < 0) return;  // refused for now: the next Flush or Reap tries again
        offer = std::min(offer, static_cast<unsigned>(answer));
    }
    if (offer == 0) return;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (unsigned k = 0; k < offer; ++k) {
            Reads[Unhanded[k]].Phase = TPhase::Waiting;
            Queue.push_back(Unhanded[k]);
        }
    }
    Unhanded.erase(Unhanded.begin(), Unhanded.begin() + offer);
    Work.notify_all();
}

bool TWinBackend::Reap(TReadDone& done, bool wait, unsigned inFlight,
                       const readqueue::TKeepWaiting& keepWaiting) noexcept {
    int refusals = 0;
    for (;;) {
        if (wait && !Ticker.AskIfDue(keepWaiting)) return false;
        unsigned i = 0;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (!Finished.empty()) {
                i = Finished.front();
                Finished.pop_front();
                found = true;
            }
            if (Finished.empty()) ::ResetEvent(Done);
        }
        if (found) {
            TRead& r = Reads[i];
            bool complete = r.Complete;
            // A test that replaced the positioned read (FileHandle.h) decides what this read
            // delivers: it is asked for the same bytes, into the same buffer, on this thread.
            // As TFileHandle reads an unbuffered file: a read that is not aligned goes through
            // an aligned buffer over the sectors around it.
            if (PreadSeamSet() && !Discarding) {
                errno = 0;
                r.Done = SeamRead(r.Fd, r.Buffer, r.Count, r.Offset);
                complete = r.Done >= r.Count;
                r.Error = complete ? 0 : errno;
            }
            done = r.Result(complete && !Discarding);
            r.Phase = TPhase::Idle;
            ::CloseHandle(r.File);
            r.File = INVALID_HANDLE_VALUE;
            Free.push_back(i);
            return true;
        }
        if (!wait) return false;
        // Never wait for a read no reader has: what the submission seam keeps refusing is
        // read here, one positioned read at a time, as the one-at-a-time path reads.
        Flush();
        if (!Unhanded.empty() && Unhanded.size() == inFlight) {
            if (++refusals < 3) continue;
            if (!CallerEvent) CallerEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            unsigned char* bounce = nullptr;
            std::size_t bounceSize = 0;
            for (unsigned u : Unhanded) {
                TRead& r = Reads[u];
                const bool complete = CallerEvent && ReadAll(r, CallerEvent, bounce, bounceSize);
                std::lock_guard<std::mutex> lock(Mutex);
                r.Phase = TPhase::Finished;
                r.Complete = complete;
                Finished.push_back(u);
            }
            if (bounce) ::VirtualFree(bounce, 0, MEM_RELEASE);
            Unhanded.clear();
            continue;
        }
        // A window's messages end the wait early, so that it is served at once; without a
        // caller to serve them, only the tick does.
        const DWORD rc = keepWaiting ? ::MsgWaitForMultipleObjectsEx(1, &Done, static_cast<DWORD>(TReadQueue::kWaitTick),
                                                                      QS_ALLINPUT, 0)
                                     : ::WaitForSingleObject(Done, static_cast<DWORD>(TReadQueue::kWaitTick));
        if (rc != WAIT_OBJECT_0 && keepWaiting && !Ticker.Ask(keepWaiting)) return false;
    }
}

}  // namespace

// Windows has one backend: its reader threads.
std::unique_ptr<readqueue::TBackend> readqueue::MakeReadBackend(unsigned depth) noexcept {
    return MadeAndSetUp<TWinBackend>(depth);
}

}  // namespace kelvaro::platform
