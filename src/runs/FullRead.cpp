#include "runs/FullRead.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "core/CRC32Paths.h"
#include "platform/io/MediumCall.h"

namespace kelvaro {
namespace {

// Reads past the system cache start, end and lie in memory on multiples of this.
constexpr std::size_t kDirectAlign = TFullReader::kSmallestChunk;

std::size_t Aligned(std::size_t count) noexcept { return (count + kDirectAlign - 1) / kDirectAlign * kDirectAlign; }

TFullReader::TCrcThreadSeam GCrcThreadSeam;

}  // namespace

TFullReader::TFullReader(unsigned depth, std::size_t chunk)
    : FQueue(std::max(depth, 1u)), FChunk(std::max(kDirectAlign, chunk / kDirectAlign * kDirectAlign)) {
    // Queued, twice as many chunks as reads in flight: while the arrived ones are taken (the
    // CRCs over them computed), the queue stays full. Short of memory, fewer chunks, down to
    // one; then smaller chunks, down to the smallest.
    const unsigned slots = FQueue.Ready() ? 2 * FQueue.Depth() : 1u;
    for (unsigned n = slots; n > 0 && FSlots == 0; n /= 2)
        if (FBuffer.Allocate(static_cast<std::size_t>(n) * FChunk)) FSlots = n;
    if (FSlots == 0)
        for (std::size_t c = FChunk / 2 / kDirectAlign * kDirectAlign; c >= kDirectAlign;
             c = c / 2 / kDirectAlign * kDirectAlign)
            if (FBuffer.Allocate(c)) {
                FChunk = c;
                FSlots = 1;
                break;
            }
    FArena = FBuffer.Data();
    // Its worker started now, before a walk takes the descriptors and threads it may need.
    FCalls.SetSpin(false);
    FCallsReady = FCalls.Prepare();
    // One holder of the kind Take hands the worker, made and let go while descriptors are to
    // spare: a sanitized build checks each kind's type once, through a pipe.
    (void)std::make_shared<platform::TFileHandle>();
    if (FArena) {
        try {
            FSlot.resize(FSlots);
        } catch (...) {
            FBuffer.Release();
            FArena = nullptr;
            FSlots = 0;
        }
    }
    // One read at a time leaves nothing to overlap: the CRCs stay on the calling thread.
    if (FArena && Queued() && (!GCrcThreadSeam || GCrcThreadSeam())) {
        try {
            FCrcThread = std::thread([this] { CrcThread(); });
        } catch (...) {
            // No thread to be had: the calling thread computes the CRCs.
        }
    }
}

TFullReader::~TFullReader() {
    StopCrcThread();
    // Every read in flight is done before the buffer is released (the members go in the
    // reverse order of their declaration, the buffer before the queue).
    FQueue.CancelAll();
}

TFullReader::TCrcThreadSeam TFullReader::SetCrcThreadSeam(TCrcThreadSeam replacement) {
    return std::exchange(GCrcThreadSeam, std::move(replacement));
}

TFullReader::TFile& TFullReader::Add(const std::string& path, platform::TFileHandle&& handle, std::int64_t size) {
    TFile& f = FFiles.emplace_back();
    f.Path = path;
    Take(f, std::move(handle), size);
    return f;
}

void TFullReader::Take(TFile& f, platform::TFileHandle&& handle, std::int64_t size) {
    f.Handle = std::move(handle);
    f.Size = f.Handle.IsOpen() ? std::max<std::int64_t>(size, 0) : 0;
    const auto chunk = static_cast<std::int64_t>(FChunk);
    f.Chunks = (f.Size + chunk - 1) / chunk;
    f.Algorithm = FChecksum;
    f.ChecksumOnly = FChecksumOnly;
    f.Plan = FChecksumOnly ? TSamplePlan{} : PlanFingerprint(f.Size, FBlockSize, FMiddleMinSize);
    f.Failed = !f.Handle.IsOpen();
    f.Sum.reset();
    f.SumFailed = false;
    if (FChecksum && *FChecksum != TChecksumAlgorithm::Crc32) {
        f.Sum.reset(new (std::nothrow) TChecksum(*FChecksum));
        if (!f.Sum || !f.Sum->Ready()) {
            f.Sum.reset();
            f.SumFailed = true;
        }
    }
    if (f.Handle.IsOpen()) {
        // On the worker under the time limit. Not answered in time (or cancelled): unreadable,
        // as a failed open; the handle is the worker's until the call returns.
        auto held = std::make_shared<platform::TFileHandle>(std::move(f.Handle));
        const auto leaveCache = [held] {
            (void)held->BypassCache();  // refused (tmpfs): buffered reads, from the device all the same after DropCache
            held->DropCache();
        };
        bool answered = true;
        if (FCallsReady) answered = FCalls.Run(leaveCache, Wait, f.Path);
        else leaveCache();
        if (answered) f.Handle = std::move(*held);
        f.Failed = !f.Handle.IsOpen();
        if (f.Failed) f.Size = f.Chunks = 0;
        // A file taken up ahead: the wait is the current file's again, its reads in flight
        // timed from now.
        if (FCurrent && &f != FCurrent) Wait.Begin(FCurrent->Path);
    }
}

bool TFullReader::Begin(const std::string& path, std::int64_t& size) {
    FAheadBlocked = false;
    // The files from the last current one on: the one reported now, opened ahead, or none.
    auto it = FFiles.begin();
    if (FCurrent)
        while (it != FFiles.end() && &*it != FCurrent) ++it;
    TFile* found = nullptr;
    for (; it != FFiles.end(); ++it) {
        if (&*it != FCurrent && it->Path == path) {
            found = &*it;
            break;
        }
        it->Failed = true;  // passed over (or read): nothing more of it is queued
        if (it->Taken == it->Queued) CloseFile(*it);  // no read of it in flight: its descriptor is free
    }
    // Not opened ahead: OpenCurrent takes it as opened at its turn.
    if (!found) found = &Add(path, platform::TFileHandle(), 0);
    FCurrent = found;
    DropDone();
    size = found->Size;
    return found->Handle.IsOpen();
}

void TFullReader::CloseFile(TFile& f) noexcept {
    if (!f.Handle.IsOpen()) return;
    if (CloseFilesAside) platform::CloseAside(std::move(f.Handle));
    else f.Handle.Close();
}

bool TFullReader::OpenCurrent(platform::TFileHandle&& handle, std::int64_t size) {
    if (!FCurrent || FCurrent->Handle.IsOpen() || FCurrent->Queued > 0) return false;
    Take(*FCurrent, std::move(handle), size);
    return FCurrent->Handle.IsOpen();
}

void TFullReader::DropDone() noexcept {
    while (!FFiles.empty() && &FFiles.front() != FCurrent && FFiles.front().Taken == FFiles.front().Queued) {
        CloseFile(FFiles.front());
        FFiles.pop_front();
    }
}

void TFullReader::TakeSamples(TFile& f, std::int64_t index, const unsigned char* data, std::int64_t bytes) noexcept {
    const std::int64_t start = index * static_cast<std::int64_t>(FChunk);
    // The chunks of one file are taken in file order, so one running register covers it all.
    const bool whole = start == f.WholeFed;
    // Bytes of this chunk before `pos` are in the running register. Where a sample went over
    // them, the register follows from the sample's without going over them again.
    std::int64_t pos = start;
    for (int r = 0; r < f.Plan.ReadCount; ++r) {
        const std::int64_t from = std::max(start, f.Plan.Reads[r].Offset);
        const std::int64_t to = std::min(start + bytes, f.Plan.Reads[r].Offset + f.Plan.Reads[r].Count);
        if (from >= to) continue;
        const std::uint32_t before = f.Crc[r];
        f.Crc[r] = crc32::Update(before, data + (from - start), static_cast<std::size_t>(to - from));
        f.Fed[r] += to - from;
        // Samples lie in file order; one that begins inside the last one (small files) is left
        // to the plain update below.
        if (!whole || from < pos) continue;
        if (from > pos) f.Whole = crc32::Update(f.Whole, data + (pos - start), static_cast<std::size_t>(from - pos));
        f.Whole = f.Crc[r] ^ crc32::ShiftZeros(f.Whole ^ before, static_cast<std::uint64_t>(to - from));
        pos = to;
    }
    if (whole) {
        if (f.Sum) f.Sum->Update(data, static_cast<std::size_t>(bytes));
        // Only a checksum asked for: the running register only where it is the checksum.
        const bool running = !f.ChecksumOnly || f.Algorithm == TChecksumAlgorithm::Crc32;
        if (running && start + bytes > pos)
            f.Whole = crc32::Update(f.Whole, data + (pos - start), static_cast<std::size_t>(start + bytes - pos));
        f.WholeFed += bytes;
    }
}

TFingerprint TFullReader::Print() const noexcept {
    if (!FCurrent) return {};
    const TFile& f = *FCurrent;
    std::uint32_t value[3] = {0, 0, 0};
    for (int r = 0; r < f.Plan.ReadCount; ++r)
        if (f.Fed[r] == f.Plan.Reads[r].Count) value[r] = f.Crc[r] ^ 0xFFFFFFFFu;
    auto of = [&](int v) { return f.Plan.Source[v] < 0 ? 0u : value[f.Plan.Source[v]]; };
    return TFingerprint{of(0), of(1), of(2)};
}

bool TFullReader::WholeCRC(std::uint32_t& crc) const noexcept {
    if (!FCurrent || FCurrent->Failed || FCurrent->WholeFed != FCurrent->Size) return false;
    crc = FCurrent->Whole ^ 0xFFFFFFFFu;
    return true;
}

bool TFullReader::TakeChecksum(std::string& checksum) noexcept {
    std::uint32_t crc = 0;
    if (!FCurrent || !FCurrent->Algorithm || !WholeCRC(crc)) return false;
    try {
        if (*FCurrent->Algorithm == TChecksumAlgorithm::Crc32) {
            checksum.assign({static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                             static_cast<char>(crc)});
            return true;
        }
        if (!FCurrent->Sum) return false;
        checksum = FCurrent->Sum->Finish();
    } catch (...) {
        checksum.clear();  // short of memory: no checksum, as when the library fails
    }
    FCurrent->Sum.reset();
    return !checksum.empty();
}

void TFullReader::Pump() {
    if (!Queued() || !FCurrent) return;
    bool handedOver = false;
    // Read s waits for read s - slots to be taken: its slot is free then.
    while (FNext < FTaken + FSlots && FQueue.InFlight() < InFlightLimit()) {
        TFile* f = nullptr;
        std::size_t ahead = 0;  // files opened after the current one
        bool past = false;
        for (TFile& g : FFiles) {
            if (&g == FCurrent) past = true;
            else if (past) ++ahead;
            if (past && !f && !g.Failed && g.Queued < g.Chunks) f = &g;
        }
        if (!f) {
            // Every open file is queued to its end: the next one of the walk, if it may be opened.
            if (FAheadBlocked || !FilesAhead || !OpenAhead || ahead >= MostFilesAhead || ahead >= FilesAhead()) break;
            std::string path;
            platform::TFileHandle handle;
            std::int64_t size = -1;
            const bool opened = OpenAhead(ahead, path, handle, size);
            // The open may have kept this thread up to the medium's time limit: the reads in
            // flight, which may well have arrived meanwhile, get their own limit from now.
            Wait.Restart();
            if (!opened) {
                FAheadBlocked = true;  // opened at its turn, as one read at a time opens it
                break;
            }
            Add(path, std::move(handle), size);
            continue;
        }
        const auto chunk = static_cast<std::int64_t>(FChunk);
        const std::int64_t offset = f->Queued * chunk;
        const std::size_t want = static_cast<std::size_t>(std::min(chunk, f->Size - offset));
        const std::size_t slot = static_cast<std::size_t>(FNext % FSlots);
        if (!FQueue.Submit(FNext, f->Handle.Fd(), FArena + slot * FChunk, Aligned(want), offset)) break;
        FSlot[slot] = TSlot{false, false, 0, f, f->Queued};
        ++f->Queued;
        ++FNext;
        handedOver = true;
    }
    // Handed over at once: a finished read is taken without handing over the new ones.
    if (handedOver) FQueue.Flush();
}

bool TFullReader::HandOver() noexcept {
    const auto chunk = static_cast<std::int64_t>(FChunk);
    std::uint64_t handed = FHanded;
    for (; handed < FNext; ++handed) {
        TSlot& s = FSlot[static_cast<std::size_t>(handed % FSlots)];
        if (!s.Arrived) break;
        TFile& f = *s.File;
        const std::int64_t want = std::min(chunk, f.Size - s.Index * chunk);
        // Decided here, in the order queued, so that the CRC thread touches no flag of the file.
        s.Crc = false;
        if (!f.Failed) {
            if (static_cast<std::int64_t>(s.Bytes) < want) {
                f.Failed = true;
                f.Error = s.Error;
            } else {
                s.Crc = true;
                s.Bytes = static_cast<std::size_t>(want);
            }
        }
        ++f.Handed;
    }
    if (handed == FHanded) return false;
    if (!FCrcThread.joinable()) {
        for (std::uint64_t n = FHanded; n < handed; ++n) CrcsOf(n);
        FHanded = handed;
        FCrcDone.store(handed, std::memory_order_relaxed);
        return true;
    }
    {
        const std::lock_guard<std::mutex> lock(FCrcMutex);
        FHanded = handed;
    }
    FCrcWork.notify_one();
    return true;
}

void TFullReader::Collect() noexcept {
    const std::uint64_t done = FCrcDone.load(std::memory_order_acquire);
    for (; FTaken < done; ++FTaken) {
        TSlot& s = FSlot[static_cast<std::size_t>(FTaken % FSlots)];
        ++s.File->Taken;
        s = TSlot{};
    }
}

void TFullReader::WaitForCrcs() noexcept {
    if (!FCrcThread.joinable()) return;
    std::unique_lock<std::mutex> lock(FCrcMutex);
    FCrcDoneCv.wait(lock, [this] {
        return FCrcStop || FTaken >= FHanded || FCrcDone.load(std::memory_order_relaxed) > FTaken;
    });
}

void TFullReader::WaitForAllCrcs() noexcept {
    while (FCrcDone.load(std::memory_order_acquire) < FHanded) {
        if (!CrcNextHere()) {
            if (!FCrcThread.joinable()) break;
            WaitForCrcs();
        }
        Collect();
    }
    Collect();
}

bool TFullReader::CrcNextHere() noexcept {
    std::unique_lock<std::mutex> turn(FCrcTurn, std::defer_lock);
    // The CRC thread at work on a chunk: it goes on with the next ones itself.
    if (FCrcThread.joinable() && !turn.try_lock()) return false;
    const std::uint64_t n = FCrcDone.load(std::memory_order_acquire);
    if (n >= FHanded) return false;
    CrcsOf(n);
    if (!FCrcThread.joinable()) {
        FCrcDone.store(n + 1, std::memory_order_release);
        return true;
    }
    const std::lock_guard<std::mutex> lock(FCrcMutex);
    FCrcDone.store(n + 1, std::memory_order_release);
    return true;
}

void TFullReader::CrcsOf(std::uint64_t n) noexcept {
    const std::size_t slot = static_cast<std::size_t>(n % FSlots);
    const TSlot& s = FSlot[slot];
    if (s.Crc) TakeSamples(*s.File, s.Index, FArena + slot * FChunk, static_cast<std::int64_t>(s.Bytes));
}

void TFullReader::CrcThread() noexcept {
    std::unique_lock<std::mutex> lock(FCrcMutex);
    for (;;) {
        FCrcWork.wait(lock, [this] { return FCrcStop || FCrcDone.load(std::memory_order_relaxed) < FHanded; });
        if (FCrcStop) return;
        lock.unlock();
        {
            // The reading thread may have taken chunks meanwhile: the next one is read under
            // the turn, so that each chunk is done once and those of a file in their order.
            const std::lock_guard<std::mutex> turn(FCrcTurn);
            lock.lock();
            while (!FCrcStop && FCrcDone.load(std::memory_order_relaxed) < FHanded) {
                const std::uint64_t n = FCrcDone.load(std::memory_order_relaxed);
                lock.unlock();
                CrcsOf(n);
                lock.lock();
                FCrcDone.store(n + 1, std::memory_order_release);
                FCrcDoneCv.notify_one();
            }
            lock.unlock();
        }
        lock.lock();
    }
}

void TFullReader::StopCrcThread() noexcept {
    if (!FCrcThread.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(FCrcMutex);
        FCrcStop = true;
    }
    FCrcWork.notify_one();
    FCrcDoneCv.notify_all();
    FCrcThread.join();
}

void TFullReader::Arrived(const platform::TReadDone& d) noexcept {
    TSlot& s = FSlot[static_cast<std::size_t>(d.Tag % FSlots)];
    s.Arrived = true;
    s.Bytes = d.Bytes;
    s.Error = d.Error;
}

TFullReadResult TFullReader::ReadCurrent() {
    const TFullReadResult result = ReadCurrentFile();
    const bool settled = (result == TFullReadResult::Read || result == TFullReadResult::Failed) &&
                         (!FCurrent || FCurrent->Taken == FCurrent->Queued);
    // Read to its end (or failed), every chunk of it taken: the CRC thread goes on with the
    // next files' chunks meanwhile, so that it is not idle while the caller takes the result.
    // Given up (a cancel, the time limit): the CRCs handed over are finished all the same (a
    // few chunks at most), so that no thread writes while the print is read.
    if (settled) Collect();
    else WaitForAllCrcs();
    // Done with it, no read of it in flight: its descriptor is given back at once, for the
    // files after it.
    if ((result == TFullReadResult::Read || result == TFullReadResult::Failed) && FCurrent &&
        FCurrent->Taken == FCurrent->Queued)
        CloseFile(*FCurrent);
    return result;
}

TFullReadResult TFullReader::ReadCurrentFile() {
    if (!FCurrent || !FCurrent->Handle.IsOpen()) return TFullReadResult::Failed;
    TFile& f = *FCurrent;
    if (f.Size == 0) return TFullReadResult::Read;  // nothing to read, no memory needed
    if (!Ready()) return TFullReadResult::Failed;
    Wait.Begin(f.Path);
    if (!Queued()) return ReadOneAtATime(f);
    const auto chunk = static_cast<std::int64_t>(FChunk);
    std::int64_t told = 0;  // bytes last told to OnProgress
    platform::TReadDone done;
    // The reads finished by now: handed to the CRCs, and the free slots queued again at once,
    // so that the device is never left short of reads.
    auto reapFinished = [&] {
        while (FQueue.Reap(done, false)) Arrived(done);
        Collect();
        (void)HandOver();
        Pump();
        // Every slot waits for its CRCs while the device could take more reads (the CRC thread
        // kept from running by a busy machine): this thread takes them on, one chunk at a
        // time, queuing again after each.
        while (FNext >= FTaken + FSlots && FQueue.InFlight() < InFlightLimit() && CrcNextHere()) {
            Collect();
            Pump();
        }
    };
    for (;;) {
        Pump();
        if (f.Taken == f.Queued && (f.Failed || f.Taken == f.Chunks)) break;
        const bool allArrived = f.Handed == f.Queued && (f.Failed || f.Handed == f.Chunks);
        const std::int64_t before = f.Taken;
        if (allArrived || FQueue.InFlight() == 0) {
            if (FTaken >= FHanded) {
                // The queue took nothing (every read queued is done): the rest one read at a time.
                return ReadOneAtATime(f);
            }
            // Only CRCs are left of this file: taken on here when the CRC thread is not at
            // work, else waited for, while the reads of the files after it are replaced as
            // they finish.
            if (!CrcNextHere()) WaitForCrcs();
            reapFinished();
        } else {
            if (!FQueue.Reap(done, true, [this] { return Wait.GoOn(); }))
                return Wait.TimedOut() ? TFullReadResult::TimedOut : TFullReadResult::Interrupted;
            Wait.Restart();
            Arrived(done);
            reapFinished();
        }
        if (f.Failed) continue;  // the rest only waits for its reads in flight
        if (f.Taken > before && OnProgress) OnProgress(told = std::min(f.Taken * chunk, f.Size));
        if (!Wait.CallerGoesOn()) return TFullReadResult::Interrupted;
    }
    if (f.Failed) return TFullReadResult::Failed;
    // Read ahead while an earlier file was current: its end is told all the same.
    if (told < f.Size && OnProgress) OnProgress(f.Size);
    return TFullReadResult::Read;
}

TFullReadResult TFullReader::Read(platform::TFileHandle&& handle, std::int64_t size, const std::string& path) {
    for (TFile& f : FFiles) f.Failed = true;  // nothing more of earlier files
    FCurrent = &Add(path, std::move(handle), size);
    DropDone();
    FAheadBlocked = true;  // no file ahead
    return ReadCurrent();
}

// Every read queued is done (its CRCs too): the buffer's first chunk is free.
TFullReadResult TFullReader::ReadOneAtATime(TFile& f) {
    const auto chunk = static_cast<std::int64_t>(FChunk);
    for (std::int64_t index = f.Taken; index < f.Chunks; ++index) {
        const std::int64_t offset = index * chunk;
        const std::size_t want = static_cast<std::size_t>(std::min(chunk, f.Size - offset));
        std::size_t delivered = 0;
        errno = 0;
        (void)f.Handle.ReadAt(FArena, Aligned(want), offset, &delivered);
        f.Queued = f.Handed = f.Taken = index + 1;
        if (delivered < want) {
            f.Failed = true;
            f.Error = errno;
            return TFullReadResult::Failed;
        }
        TakeSamples(f, index, FArena, static_cast<std::int64_t>(want));
        if (OnProgress) OnProgress(offset + static_cast<std::int64_t>(want));
        if (!Wait.CallerGoesOn()) return TFullReadResult::Interrupted;
    }
    return TFullReadResult::Read;
}

}  // namespace kelvaro
