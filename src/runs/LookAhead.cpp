#include "runs/LookAhead.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "core/CRC32Paths.h"
#include "platform/io/FileHandle.h"
#include "platform/io/MediumCall.h"

namespace kelvaro {
namespace {

// What Fill's call on the medium's worker owns and answers.
struct TFillAnswer {
    platform::TFileHandle Handle;
    std::int64_t Size = -1;
    TSamplePlan Plan;
    bool Direct = false;
};

// Files held ahead per read in flight: files whose samples are read wait for their turn
// without holding a read, so the window is wider than the queue.
constexpr std::size_t kFilesPerRead = 4;
// Reads handed to the system by one call at most: half the queue, so that the device always
// has the other half in flight, and never more than this, so that it starts early.
constexpr unsigned kMostReadsPerFlush = 8;
// Blocks start on sector boundaries, as a read past the system cache needs.
constexpr std::size_t kAlign = platform::kDirectAlign;
// Files no larger than this are read whole by one read from offset 0, where the
// random-access hint changes nothing (as TCRC32Calc::OpenFile does).
constexpr std::int64_t kSmallestSampleLength = 1048576;

std::size_t Aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

constexpr std::size_t kMostBufferBytes = 32u << 20;
constexpr std::size_t kPage = 4096;

}  // namespace

TSampleLookAhead::TSampleLookAhead(unsigned depth, std::int32_t blockSize,
                                   std::int32_t middleMinSize, bool fromDevice, unsigned mostOpenFiles)
    : FQueue(std::min(depth, std::max(mostOpenFiles, 1u))), FBlockSize(blockSize),
      FMiddleMinSize(middleMinSize), FFromDevice(fromDevice),
      FFlushBatch(std::clamp(FQueue.Depth() / 2, 1u, kMostReadsPerFlush)) {
    FAtTurnOnly = mostOpenFiles <= 1;
    if (!FQueue.Ready() || blockSize <= 0) return;
    // Its worker started now, before a walk takes the descriptors and threads it may need.
    FCallsReady = FCalls.Prepare();
    // One holder of the kind Fill hands the worker, made and let go while descriptors are to
    // spare: a sanitized build checks each kind's type once, through a pipe.
    (void)std::make_shared<TFillAnswer>();
    const unsigned queueDepth = FQueue.Depth();  // smaller than asked when memory is short
    FOpenLimit = std::min<std::size_t>(static_cast<std::size_t>(queueDepth) * kFilesPerRead, mostOpenFiles);
    FReadLimit = queueDepth;
    FFiles.resize(std::max<std::size_t>(FOpenLimit, 1));
    FOrphans.reserve(FFiles.size());
    FBlocks.resize(queueDepth);
    // depth x B, so that every read in flight may be a whole sample, but no more than
    // kMostBufferBytes (and no less than one sample): a flash device is kept busy by far fewer
    // samples in flight, and the run's whole memory stays within 64 MiB and its list. Short
    // of memory, half as much is tried, down to one sample.
    // A direct read (verification) of a sample covers the whole sectors around it: one
    // sector more.
    const std::size_t sample = Aligned(static_cast<std::size_t>(blockSize)) + (fromDevice ? kAlign : 0);
    std::size_t size = std::max(sample, std::min(static_cast<std::size_t>(queueDepth) * sample, kMostBufferBytes));
    while (!FBuffer.Allocate(size) && size > sample) size = std::max(sample, size / 2);
    FArena = FBuffer.Data();
    FArenaSize = FArena ? size : 0;  // none: Ready() is false, the caller reads one at a time
    FLimit = std::min(FArenaSize, 2 * sample);
}

TSampleLookAhead::~TSampleLookAhead() { Discard(); }


// Closes every file queued; what their reads bring is not waited for.
void TSampleLookAhead::ForgetFiles() noexcept {
    while (FCount > 0) {
        TFile& f = At(0);
        f.Pending = 0;
        f.NextRead = f.Plan.ReadCount;
        PopFront();
    }
}

void TSampleLookAhead::Discard() noexcept {
    FQueue.CancelAll();  // returns once the kernel has let go of every buffer
    ForgetFiles();
    FOrphans.clear();
    FOrphanReads = 0;
    FFront = FSubmit = 0;
    FBlockFront = FBlockCount = 0;
    FHead = FBytesInUse = 0;
    FInterrupted = false;
}

void TSampleLookAhead::Abandon() noexcept {
    FQueue.Abandon();
    // The blocks stay taken: no read is ever queued into this buffer again. The reads begun
    // hold their files themselves; the others are dropped.
    ForgetFiles();
    FOrphans.clear();
    FOrphanReads = 0;
    FFront = FSubmit = 0;
}

TLookAheadResult TSampleLookAhead::Take(const TTreeScanner& scanner) {
    TLookAheadResult result;
    FInterrupted = false;
    const std::string& current = scanner.FileFound();
    Wait.Begin(current);
    // Files ahead that the walk did not report after all are dropped.
    while (FCount > 0 && At(0).Path != current) {
        At(0).NextRead = At(0).Plan.ReadCount;  // queue no more of it
        while (At(0).Pending > 0 && ReapOne()) {}
        if (FInterrupted) {
            result.Interrupted = true;
            return result;
        }
        if (Wait.TimedOut()) {
            // The medium did not answer for a file before this one: this one is not tried.
            result.TimedOut = true;
            result.Opened = true;
            result.Size = scanner.FileSize();
            return result;
        }
        PopFront();
    }
    if (FCount == 0 || At(0).Deferred) {
        // Not opened ahead: opened now, at its turn, as one read at a time opens it.
        platform::TFileHandle handle;
        if (!scanner.OpenFileFound(handle) && platform::LastOpenLackedResources() && FOpenFiles > 0) {
            // The files open ahead must not cost this one its open: they are let go.
            DropAhead();
            Shrink();
            (void)scanner.OpenFileFound(handle);
        }
        if (FCount == 0) {
            Enqueue(current, std::move(handle));
        } else {
            Fill(At(0), current, std::move(handle));
            FSubmit = 0;
        }
        At(0).Deferred = false;
        if (!At(0).Opened) {
            // Not even now: the caller takes the one-at-a-time path for it, which tries once
            // more; no file ahead is opened before that.
            result.OneAtATime = true;
            PopFront();
            return result;
        }
    }
    TopUp(scanner, FCount - 1);
    Pump();
    // An open ahead that kept the walk waiting (up to the limit) does not count against this
    // file's samples: their clock starts once the files ahead are opened.
    Wait.Begin(current);
    if (!AwaitFront(result)) return result;
    TopUp(scanner, FCount);
    Pump();
    FlushSome();
    return result;
}

TLookAheadResult TSampleLookAhead::TakeFile(const std::string& path) {
    platform::TFileHandle handle;
    (void)handle.OpenRead(path);
    return TakeFile(path, std::move(handle));
}

TLookAheadResult TSampleLookAhead::TakeFile(const std::string& path, platform::TFileHandle&& handle) {
    TLookAheadResult result;
    FInterrupted = false;
    Wait.Begin(path);
    Enqueue(path, std::move(handle));
    At(0).Deferred = false;
    if (!At(0).Opened) {
        // The caller takes the one-at-a-time path for it, which tries once more.
        result.OneAtATime = true;
        PopFront();
        return result;
    }
    Pump();
    (void)AwaitFront(result);
    return result;
}

// Waits until the samples of the front file are read and fills `result` with them; the file
// leaves the front then. False when the wait ended first (Interrupted or TimedOut set; the
// file stays at the front).
bool TSampleLookAhead::AwaitFront(TLookAheadResult& result) noexcept {
    TFile& file = At(0);
    while (file.NextRead < file.Plan.ReadCount || file.Pending > 0) {
        if (ReapOne()) continue;
        if (FInterrupted) {
            result.Interrupted = true;
            return false;
        }
        if (Wait.TimedOut()) {
            result.TimedOut = true;
            result.Opened = true;
            result.Size = file.Size;
            return false;
        }
        // Nothing in flight, yet this file's next read found no room in the queue (requests
        // the system refused fill it): read here.
        if (file.Pending > 0) break;
        ReadHere(file);
    }
    result.Opened = file.Opened;
    result.Size = file.Size;
    if (file.Opened) {
        const int* src = file.Plan.Source;
        result.Print.Head = src[0] < 0 ? 0 : file.Crc[src[0]];
        result.Print.Middle = src[1] < 0 ? 0 : file.Crc[src[1]];
        result.Print.Tail = src[2] < 0 ? 0 : file.Crc[src[2]];
        result.ReadError = file.Error;
    }
    PopFront();
    return true;
}

// Every file after the current one is forgotten; the current one has no reads yet. Files
// without reads in flight are closed; the reads in flight are let go, not waited for (one may
// hang on a medium that does not answer): each keeps its block and its file until it ends,
// and what it brings is dropped.
void TSampleLookAhead::DropAhead() noexcept {
    while (FCount > 1) {
        const std::size_t slot = (FFront + FCount - 1) % FFiles.size();
        TFile& f = FFiles[slot];
        if (f.Pending > 0) LetGo(f, slot);
        f.Pending = 0;
        f.NextRead = f.Plan.ReadCount;
        CloseFile(f);
        --FCount;
    }
    FSubmit = 0;
}

void TSampleLookAhead::LetGo(TFile& f, std::size_t slot) noexcept {
    std::size_t o = 0;
    while (o < FOrphans.size() && (FOrphans[o].Pending > 0 || FOrphans[o].Handle.IsOpen())) ++o;
    if (o == FOrphans.size()) {
        try {
            FOrphans.emplace_back();
        } catch (...) {
            // No memory for the entry: the file is closed; a read begun holds it all the same.
            o = FOrphans.size();
        }
    }
    const bool kept = o < FOrphans.size();
    if (kept) {
        FOrphans[o].Pending = f.Pending;
        if (f.Handle.IsOpen()) {
            FOrphans[o].Handle = std::move(f.Handle);
            --FOpenFiles;
        }
    }
    for (std::size_t k = 0; k < FBlockCount; ++k) {
        TBlock& b = FBlocks[(FBlockFront + k) % FBlocks.size()];
        if (!b.Released && b.Orphan < 0 && b.Slot == slot) b.Orphan = kept ? static_cast<int>(o) : -2;
    }
    FOrphanReads += static_cast<unsigned>(f.Pending);
}

// The next sample of `f` by a plain read into the start of the buffer, which is free as
// nothing is in flight.
TSampleLookAhead::TSpan TSampleLookAhead::SpanOf(const TFile& f, const TSamplePlan::TRead& read) noexcept {
    const auto count = static_cast<std::size_t>(read.Count);
    if (!f.Direct) return {read.Offset, count, 0};
    constexpr auto align = static_cast<std::int64_t>(kAlign);
    const std::int64_t from = read.Offset / align * align;
    const std::int64_t to = (read.Offset + read.Count + align - 1) / align * align;
    return {from, static_cast<std::size_t>(to - from), static_cast<std::size_t>(read.Offset - from)};
}

void TSampleLookAhead::ReadHere(TFile& f) noexcept {
    const TSamplePlan::TRead& read = f.Plan.Reads[f.NextRead];
    const auto count = static_cast<std::size_t>(read.Count);
    const TSpan span = SpanOf(f, read);
    errno = 0;
    std::size_t got = 0;
    (void)f.Handle.ReadAt(FArena, span.Count, span.Offset, &got);
    // A direct read past the end of the file delivers what is there: the sample is whole
    // when its own bytes are.
    const bool complete = got >= span.Lead + count;
    if (complete) errno = 0;
    f.Crc[f.NextRead] = complete ? crc32::Update(0xFFFFFFFFu, FArena + span.Lead, count) ^ 0xFFFFFFFFu : 0;
    if (!complete && f.Error == 0) f.Error = errno;
    ++f.NextRead;
    CloseIfRead(f);
}

// Reads are handed to the system a few at a time, which costs one system call for several
// files; a wait for a read hands over everything queued before it.
void TSampleLookAhead::FlushSome() noexcept {
    if (FQueue.Unsubmitted() >= FFlushBatch) FQueue.Flush();
}

void TSampleLookAhead::TopUp(const TTreeScanner& scanner, std::size_t queuedAhead) {
    if (FAtTurnOnly) return;
    const std::size_t ahead = scanner.FilesAhead();
    for (std::size_t n = queuedAhead; n < ahead && FCount < FFiles.size() && FOpenFiles < FOpenLimit; ++n) {
        scanner.FileAheadPath(n, FPath);
        platform::TFileHandle handle;
        if (!scanner.OpenFileAhead(n, handle) && platform::LastOpenLackedResources()) {
            // The system has no descriptor (or memory) to spare: fewer files ahead from now
            // on. This one is opened when there is room again, at the latest at its turn.
            Shrink();
            return;
        }
        Enqueue(FPath, std::move(handle));
        Pump();
        FlushSome();  // the device starts on the first files while later ones open
    }
}

// Half the files open now stay the most ahead, so that the rest of the program finds
// descriptors again; reads in flight never outnumber them.
void TSampleLookAhead::Shrink() noexcept {
    FOpenLimit = std::min(FOpenLimit, FOpenFiles / 2);
    FReadLimit = std::max(1u, std::min<unsigned>(FReadLimit, static_cast<unsigned>(std::max<std::size_t>(FOpenLimit, 1))));
}

void TSampleLookAhead::Enqueue(const std::string& path, platform::TFileHandle&& handle) {
    TFile& f = At(FCount);
    ++FCount;
    Fill(f, path, std::move(handle));
}

void TSampleLookAhead::Fill(TFile& f, const std::string& path, platform::TFileHandle&& handle) {
    CloseFile(f);
    f.Path.assign(path);
    f.Opened = handle.IsOpen();
    f.Deferred = !f.Opened;
    f.Direct = false;
    f.Size = -1;
    f.Plan = TSamplePlan{};
    f.NextRead = 0;
    f.Pending = 0;
    f.Crc[0] = f.Crc[1] = f.Crc[2] = 0;
    f.Error = 0;
    if (!f.Opened) return;
    // Its size and the way it is read ask the medium (on Windows the file is opened anew):
    // on the worker under the time limit. Not answered in time (or cancelled): unreadable, as
    // a failed open; the handle is the worker's until the call returns.
    auto answer = std::make_shared<TFillAnswer>();
    answer->Handle = std::move(handle);
    const auto prepare = [answer, fromDevice = FFromDevice, blockSize = FBlockSize, middle = FMiddleMinSize] {
        TFillAnswer& a = *answer;
        a.Size = a.Handle.Size();
        a.Plan = PlanFingerprint(a.Size, blockSize, middle);
        // A verification's samples must come from the device: read past the cache, which also
        // reads nothing ahead; where the file system refuses that, its cached pages are dropped.
        if (fromDevice && a.Plan.ReadCount > 0) a.Direct = a.Handle.UseDirectReads();
        if (!a.Direct) {
            if (a.Size > kSmallestSampleLength) a.Handle.AdviseRandom();
            if (fromDevice) a.Handle.DropCache();
        }
    };
    const std::string waited = Wait.Path();
    bool answered = true;
    if (FCallsReady) answered = FCalls.Run(prepare, Wait, path);
    else prepare();
    // The wait was another file's: its clock runs from now, as after any open ahead.
    if (FCallsReady && waited != path) Wait.Begin(waited);
    if (!answered) {
        f.Opened = false;  // unreadable, not opened again at its turn
        return;
    }
    f.Handle = std::move(answer->Handle);
    f.Size = answer->Size;
    f.Plan = answer->Plan;
    f.Direct = answer->Direct;
    ++FOpenFiles;
    CloseIfRead(f);  // nothing to read (an empty file)
}

void TSampleLookAhead::CloseFile(TFile& f) noexcept {
    if (!f.Handle.IsOpen()) return;
    // Off this thread where a close waits for a server that may answer no more.
    if (FCloseAside) platform::CloseAside(std::move(f.Handle));
    else f.Handle.Close();
    --FOpenFiles;
}

void TSampleLookAhead::PopFront() noexcept {
    TFile& f = At(0);
    CloseFile(f);
    FFront = (FFront + 1) % FFiles.size();
    --FCount;
    if (FSubmit > 0) --FSubmit;
}

void TSampleLookAhead::CloseIfRead(TFile& file) noexcept {
    if (file.NextRead >= file.Plan.ReadCount && file.Pending == 0) CloseFile(file);
}

// Queues reads in file order while the queue and the buffer have room.
void TSampleLookAhead::Pump() noexcept {
    while (FSubmit < FCount) {
        TFile& f = At(FSubmit);
        if (f.NextRead >= f.Plan.ReadCount) {
            ++FSubmit;
            continue;
        }
        // Reads of files let go do not count: they may never end.
        if (FQueue.InFlight() - FOrphanReads >= FReadLimit) return;
        const TSpan span = SpanOf(f, f.Plan.Reads[f.NextRead]);
        std::size_t block = 0;
        if (!TakeBlock(span.Count, block)) return;
        FBlocks[block].Slot = (FFront + FSubmit) % FFiles.size();
        FBlocks[block].Read = f.NextRead;
        FBlocks[block].Lead = span.Lead;
        // A direct read rounded past the end needs only the sample's own bytes.
        if (!FQueue.Submit(block, f.Handle.Fd(), FArena + FBlocks[block].Offset, span.Count, span.Offset,
                           span.Lead + static_cast<std::size_t>(f.Plan.Reads[f.NextRead].Count))) {
            GiveBack(block);
            return;
        }
        ++f.NextRead;
        ++f.Pending;
    }
}

// Waits for one read to finish and takes its CRC: the CRC-32 of the sample when every byte
// arrived, otherwise 0, as BlockCRC answers.
bool TSampleLookAhead::ReapOne() noexcept {
    platform::TReadDone done;
    if (!FQueue.Reap(done, false)) {
        FQueue.Flush();
        if (!FQueue.Reap(done, false)) {
            // The device keeps us waiting: more bytes in flight can help it. Samples that
            // come from the page cache never wait, and never spread over the whole buffer.
            if (FLimit < FArenaSize) FLimit = std::min(FArenaSize, 2 * FLimit);
            if (!FQueue.Reap(done, true, [this] { return Wait.GoOn(); })) {
                FInterrupted = FQueue.InFlight() > 0 && !Wait.TimedOut();
                return false;
            }
        }
    }
    const auto block = static_cast<std::size_t>(done.Tag);
    if (FBlocks[block].Orphan != -1) {
        // A read of a file let go: dropped, its block and (with the last one) its file too.
        const int o = FBlocks[block].Orphan;
        if (o >= 0 && --FOrphans[static_cast<std::size_t>(o)].Pending == 0)
            FOrphans[static_cast<std::size_t>(o)].Handle.Close();
        --FOrphanReads;
        GiveBack(block);
        Pump();
        return true;
    }
    TFile& f = FFiles[FBlocks[block].Slot];
    const int r = FBlocks[block].Read;
    const auto count = static_cast<std::size_t>(f.Plan.Reads[r].Count);
    const std::size_t lead = FBlocks[block].Lead;
    // A direct read is longer than its sample (whole sectors, up to the end of the file):
    // the sample is whole when its own bytes arrived.
    const bool complete = done.Complete || done.Bytes >= lead + count;
    f.Crc[r] = complete ? crc32::Update(0xFFFFFFFFu, FArena + FBlocks[block].Offset + lead, count) ^ 0xFFFFFFFFu
                        : 0;
    if (!complete && f.Error == 0) f.Error = done.Error;
    GiveBack(block);
    --f.Pending;
    CloseIfRead(f);
    Pump();
    return true;
}

bool TSampleLookAhead::TakeBlock(std::size_t size, std::size_t& index) noexcept {
    size = Aligned(size);
    if (FBlockCount == FBlocks.size() || size > FLimit) return false;
    std::size_t offset = 0;
    if (FBlockCount == 0) {
        offset = 0;
    } else {
        const std::size_t tail = FBlocks[FBlockFront].Offset;  // the oldest block in use
        if (FHead > tail) {
            // Back to the start as soon as there is room there: the blocks stay near the
            // start of the buffer, so only as much of it becomes resident as is in flight.
            if (size <= tail) offset = 0;  // the end stays unused until the tail passes it
            else if (FHead + size <= FLimit) offset = FHead;
            else return false;
        } else {
            if (FHead + size > tail) return false;
            offset = FHead;
        }
    }
    // Each page is written once before the first read into it, so that no queued read
    // waits for a page fault inside the kernel.
    for (; FFaulted < offset + size; FFaulted += kPage) FArena[FFaulted] = 0;
    index = (FBlockFront + FBlockCount) % FBlocks.size();
    FBlocks[index] = TBlock{offset, size, false};
    ++FBlockCount;
    FHead = offset + size;
    FBytesInUse += size;
    FPeakBytes = std::max(FPeakBytes, FBytesInUse);
    return true;
}

void TSampleLookAhead::GiveBack(std::size_t index) noexcept {
    FBlocks[index].Released = true;
    FBytesInUse -= FBlocks[index].Size;
    while (FBlockCount > 0 && FBlocks[FBlockFront].Released) {
        FBlockFront = (FBlockFront + 1) % FBlocks.size();
        --FBlockCount;
    }
    if (FBlockCount == 0) FHead = 0;
}

}  // namespace kelvaro
