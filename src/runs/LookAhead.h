// The samples of the files after the one being compared, read ahead while a walk reports a
// folder's files: the folder was listed completely before its first file was reported, so its
// next files are known. One thread; the reads are queued (platform/io/ReadQueue.h), up to the
// queue depth in flight, into a fixed buffer of depth x B bytes (at most 32 MiB) taken once
// per walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Fingerprint.h"
#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueue.h"
#include "platform/io/SampleBuffer.h"
#include "platform/io/MediumCall.h"
#include "runs/ReadWait.h"
#include "scan/TreeScan.h"

namespace kelvaro {

// What the look-ahead found for one file: whether it opened, its size when it was opened,
// and the fingerprint of the samples read then, with that size. Interrupted: a wait for the
// reads was interrupted and Wait.KeepWaiting answered false; nothing else is filled in. TimedOut:
// its samples had not all arrived Wait.ReadTimeoutSeconds after the wait for them began: a read
// failure (Opened, Size as found, Print all 0); the look-ahead is of no further use then
// (Abandon).
// OneAtATime: the file could be opened neither ahead nor at its turn: the caller opens and
// reads it as one read at a time does (a second open there, as that path has).
struct TLookAheadResult {
    bool Interrupted = false;
    bool TimedOut = false;
    bool OneAtATime = false;
    bool Opened = false;
    std::int64_t Size = -1;
    TFingerprint Print;
    std::int32_t ReadError = 0;  // why a sample read failed (errno); 0: none did, or no reason
};

class TSampleLookAhead {
public:
    // depth: reads in flight at most (>= 1); blockSize, middleMinSize: B and M of the run;
    // fromDevice: each file's cached pages are dropped before its samples are queued
    // (verification); mostOpenFiles: files held open ahead at most (the window is also at most
    // 4 x depth files). mostOpenFiles 1: no file is opened ahead; each is taken as the walk
    // opened it at its turn (TTreeScanner::OpenFilesAtTurn), as one read at a time takes it.
    // Short of resources, it shrinks instead of failing a file: a smaller queue or buffer when
    // the full ones cannot be had; fewer files open and fewer reads in flight once an open
    // ahead finds no descriptor or memory. A file not opened ahead is opened at its turn, as
    // one read at a time opens it, and only that open decides whether it can be read.
    TSampleLookAhead(unsigned depth, std::int32_t blockSize, std::int32_t middleMinSize, bool fromDevice,
                     unsigned mostOpenFiles = ~0u);
    ~TSampleLookAhead();
    TSampleLookAhead(const TSampleLookAhead&) = delete;
    TSampleLookAhead& operator=(const TSampleLookAhead&) = delete;

    // False when reads cannot be queued on this system: the caller reads one at a time.
    bool Ready() const noexcept { return FQueue.Ready() && FArena != nullptr; }

    // For the file that `scanner` is reporting: makes sure it and the files after it in its
    // folder are queued, waits until this file's samples are read and hands back its result.
    // Files ahead that the walk passed over are dropped on the way.
    TLookAheadResult Take(const TTreeScanner& scanner);
    // The same for one file given by its path, outside a walk (files dropped or added): it is
    // opened here, its samples queued and waited for as Take waits. Nothing may be queued
    // ahead then (a look-ahead of depth 1 with mostOpenFiles 1).
    TLookAheadResult TakeFile(const std::string& path);
    // The same for a file the caller opened (not open: as a failed open).
    TLookAheadResult TakeFile(const std::string& path, platform::TFileHandle&& handle);

    // Cancels every read in flight and closes every file: their results are discarded.
    // Waits until the system let go of every buffer.
    void Discard() noexcept;
    // Lets go of every read and closes every file without waiting: a read the system cannot
    // stop keeps writing into this object's buffer, so the object must live on until Settle
    // answers true. Nothing else may be asked of it after this.
    void Abandon() noexcept;
    // After Abandon: takes the reads that finished, waiting up to `waitMs` for one; true once
    // none is left in flight and the object may be destroyed.
    bool Settle(int waitMs) noexcept { return FQueue.Settle(waitMs); }
    unsigned ReadsInFlight() const noexcept { return FQueue.InFlight(); }
    // See TReadQueue::SetSubmitAsync.
    void SetSubmitAsync(bool async) noexcept { FQueue.SetSubmitAsync(async); }
    // On (the default): files are closed by platform::CloseAside, never waited for (a close on
    // a FUSE or network file system waits for its server). Off: closed here, which costs a
    // file system on a block device nothing.
    void SetCloseAside(bool aside) noexcept { FCloseAside = aside; }

    // How Take waits for a file's samples: when its caller says no, Take answers Interrupted;
    // past the time limit, TimedOut.
    TReadWait Wait;

    // Files open ahead at most, and reads in flight at most, as things stand now.
    std::size_t OpenFileLimit() const noexcept { return FOpenLimit; }
    unsigned ReadLimit() const noexcept { return FReadLimit; }
    std::size_t OpenFiles() const noexcept { return FOpenFiles; }

    // Most bytes of sample buffer ever in use at once (for tests of the memory bound).
    std::size_t PeakBufferBytes() const noexcept { return FPeakBytes; }
    std::size_t BufferBytes() const noexcept { return FArenaSize; }

private:
    // Makes the calls of Fill that may wait for the medium (on Windows a reopen, the size).
    platform::TMediumCalls FCalls;
    bool FCallsReady = false;  // no worker to be had: Fill makes its calls itself
    struct TFile {
        std::string Path;
        platform::TFileHandle Handle;  // open until its reads are done
        bool Opened = false;
        bool Deferred = false;  // not opened ahead: opened at its turn
        bool Direct = false;    // read past the system cache: whole sectors around each sample
        std::int64_t Size = -1;
        TSamplePlan Plan;
        std::uint32_t Crc[3] = {0, 0, 0};
        std::int32_t Error = 0;             // the first failed read's reason
        int NextRead = 0;                   // next read of Plan to queue
        int Pending = 0;                    // reads queued and not yet finished
    };
    // One read's part of the buffer, and whose read it is: the file's slot in FFiles and the
    // read's index; or Orphan: the read of a file let go, with the index of its entry in
    // FOrphans (-2: none could be made, the file was closed).
    struct TBlock {
        std::size_t Offset = 0;
        std::size_t Size = 0;
        bool Released = false;
        std::size_t Lead = 0;  // bytes read before the sample (a direct read starts at a sector)
        std::size_t Slot = 0;
        int Read = 0;
        int Orphan = -1;
    };
    // A file dropped while reads of it were in flight: open until they have finished, so that
    // no read starts on a descriptor closed (and perhaps reused) meanwhile.
    struct TOrphan {
        platform::TFileHandle Handle;
        int Pending = 0;
    };

    TFile& At(std::size_t k) noexcept { return FFiles[(FFront + k) % FFiles.size()]; }
    void Enqueue(const std::string& path, platform::TFileHandle&& handle);  // open or not
    void Fill(TFile& f, const std::string& path, platform::TFileHandle&& handle);
    void CloseFile(TFile& f) noexcept;
    void ReadHere(TFile& f) noexcept;
    void Shrink() noexcept;
    void DropAhead() noexcept;
    bool AwaitFront(TLookAheadResult& result) noexcept;
    void LetGo(TFile& f, std::size_t slot) noexcept;
    void PopFront() noexcept;
    void ForgetFiles() noexcept;
    void TopUp(const TTreeScanner& scanner, std::size_t queuedAhead);
    void Pump() noexcept;
    void FlushSome() noexcept;
    bool ReapOne() noexcept;
    // The range a read of `f` covers for its sample `read`: the sample itself, or for a
    // direct read the whole sectors around it.
    struct TSpan {
        std::int64_t Offset;
        std::size_t Count;
        std::size_t Lead;
    };
    static TSpan SpanOf(const TFile& f, const TSamplePlan::TRead& read) noexcept;
    void CloseIfRead(TFile& file) noexcept;

    // The buffer, used as a ring: blocks are taken in the order the reads are queued and
    // given back in any order; the space of a block is reused once every older one is back.
    bool TakeBlock(std::size_t size, std::size_t& offset) noexcept;
    void GiveBack(std::size_t offset) noexcept;

    platform::TReadQueue FQueue;
    std::int32_t FBlockSize;
    std::int32_t FMiddleMinSize;
    bool FFromDevice;
    unsigned FFlushBatch;  // reads handed over together

    std::size_t FOpenLimit = 0;  // files open ahead at most
    std::size_t FOpenFiles = 0;  // files open now
    unsigned FReadLimit = 0;     // reads in flight at most
    bool FAtTurnOnly = false;    // no file opened ahead
    bool FInterrupted = false;   // the last wait ended by Wait.KeepWaiting
    bool FCloseAside = true;     // see SetCloseAside

    std::vector<TFile> FFiles;  // ring of the files queued, oldest (the current one) first
    std::size_t FFront = 0;
    std::size_t FCount = 0;
    std::size_t FSubmit = 0;  // the first file (from the front) with reads still to queue
    std::string FPath;        // scratch for the scanner's paths

    platform::TSampleBuffer FBuffer;
    unsigned char* FArena = nullptr;  // FBuffer's memory
    std::size_t FArenaSize = 0;
    std::vector<TBlock> FBlocks;  // ring of the blocks in use, in the order they were taken
    std::size_t FBlockFront = 0;
    std::size_t FBlockCount = 0;
    std::size_t FHead = 0;  // where the next block starts, when it fits
    std::size_t FFaulted = 0;  // the buffer's pages below this have been written once
    std::size_t FLimit = 0;    // the part of the buffer in use: grows while reads keep us waiting
    std::size_t FBytesInUse = 0;
    std::size_t FPeakBytes = 0;

    std::vector<TOrphan> FOrphans;  // entries with Pending 0 are free
    unsigned FOrphanReads = 0;      // reads in flight of files let go
};

}  // namespace kelvaro
