// Every byte of the files a walk reports, read in large queued reads past the system cache,
// for a verification that reads all data: the three sample CRCs are taken from the same bytes
// as they arrive, so no byte is read twice. The queue stays full across files: while the
// current file's last reads are in flight, the next files of its folder are opened and their
// first reads queued, in the walk's order. The reads go through the read queue
// (platform/io/ReadQueue.h) into one aligned buffer of 2 x depth x chunk bytes taken once per walk;
// where no reads can be queued, one read at a time. The CRCs over arrived chunks are computed
// by a thread of the reader's own, in the order the chunks were queued, while the calling
// thread only reaps and queues reads: the device never waits for a CRC. When every chunk
// waits for its CRCs (that thread kept from running), the calling thread takes them on; without
// that thread (none could be started) it computes them all.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ChecksumFile.h"
#include "core/Fingerprint.h"
#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueue.h"
#include "platform/io/SampleBuffer.h"
#include "runs/ReadWait.h"

namespace kelvaro {

enum class TFullReadResult : std::uint8_t {
    Read,         // every byte up to the size arrived
    Failed,       // a read failed or the file ended early
    Interrupted,  // Wait.KeepWaiting answered false
    TimedOut,     // no read arrived within Wait.ReadTimeoutSeconds
};

class TFullReader {
public:
    static constexpr std::size_t kChunk = 1u << 20;
    static constexpr unsigned kDepth = 16;
    // The smallest chunk: reads past the system cache lie on multiples of it.
    static constexpr std::size_t kSmallestChunk = 4096;

    // Short of memory, fewer chunks in flight, then smaller chunks, down to one of
    // kSmallestChunk bytes.
    explicit TFullReader(unsigned depth = kDepth, std::size_t chunk = kChunk);
    // Stops the CRC thread and waits for every read in flight before the buffer goes.
    ~TFullReader();
    TFullReader(const TFullReader&) = delete;
    TFullReader& operator=(const TFullReader&) = delete;

    // False when not even one chunk of memory could be had.
    bool Ready() const noexcept { return FArena != nullptr; }
    bool Queued() const noexcept { return FQueue.Ready() && FSlots >= 2; }
    std::size_t Chunk() const noexcept { return FChunk; }
    unsigned Slots() const noexcept { return FSlots; }
    // Reads in flight at most: the queue's depth, within the chunks.
    unsigned InFlightLimit() const noexcept { return std::min(FSlots, FQueue.Depth()); }

    // B and M of the samples taken on the way (PlanFingerprint).
    void SetSampling(std::int32_t blockSize, std::int32_t middleMinSize) noexcept {
        FBlockSize = blockSize;
        FMiddleMinSize = middleMinSize;
    }

    // A checksum of every file besides (set before the first file): its bytes after
    // ReadCurrent from TakeChecksum. CRC-32 is the running register that is there anyway.
    void SetChecksum(TChecksumAlgorithm algorithm) noexcept { FChecksum = algorithm; }
    // Only the checksum, no samples and (but for CRC-32) no CRC over the whole file: for a
    // check of a checksum file, which compares nothing else.
    void SetChecksumOnly(TChecksumAlgorithm algorithm) noexcept {
        FChecksum = algorithm;
        FChecksumOnly = true;
    }

    // The files after the one the walk reports, in its order: how many there are, and the
    // n-th one's path, its opening and its size (false: not opened; it is tried again at its
    // turn). Unset: no file is opened ahead.
    std::function<std::size_t()> FilesAhead;
    std::function<bool(std::size_t n, std::string& path, platform::TFileHandle& handle, std::int64_t& size)>
        OpenAhead;
    // Files held open ahead at most (descriptors).
    std::size_t MostFilesAhead = 0;

    // The walk reports `path`: it becomes the current file. True when it was opened ahead;
    // `size` is then its size when it was opened. Otherwise the caller opens it at its turn
    // and hands it over (OpenCurrent). Files ahead that the walk passed over are dropped.
    bool Begin(const std::string& path, std::int64_t& size);
    // The current file, not opened ahead, as opened at its turn (taken over), of `size` bytes;
    // false when it is not open.
    bool OpenCurrent(platform::TFileHandle&& handle, std::int64_t size);
    // Reads the current file to its end, in file order, past the system cache where the file
    // system allows it, and queues the next files' first reads meanwhile. After an
    // Interrupted or TimedOut answer reads may still be in flight: the caller Abandons the
    // reader. After Read or Failed, the CRC thread may still be at work on the next files'
    // chunks; the current file's are all done.
    TFullReadResult ReadCurrent();
    // One file without files ahead: Begin with `handle` (taken over) as opened, of `size`
    // bytes, then ReadCurrent.
    TFullReadResult Read(platform::TFileHandle&& handle, std::int64_t size, const std::string& path);
    // After ReadCurrent: the fingerprint of the current file as TakeFingerprint gives it with
    // the sampling set; a sample whose bytes did not all arrive is 0.
    TFingerprint Print() const noexcept;
    // After ReadCurrent: the CRC-32 over every byte of the current file, taken in file order
    // as the bytes arrived; false when not all of them did.
    bool WholeCRC(std::uint32_t& crc) const noexcept;
    // After ReadCurrent: why a read of the current file failed (errno); 0 when none did, at
    // an early end of the file, or when the system gave no reason.
    std::int32_t ReadError() const noexcept { return FCurrent ? FCurrent->Error : 0; }
    // After ReadCurrent: the checksum set by SetChecksum over every byte of the current file;
    // false when not all of them arrived (or none is set, or the library failed).
    bool TakeChecksum(std::string& checksum) noexcept;

    // Lets go of the reads in flight without waiting, stops the CRC thread (after the chunk it
    // is on) and closes every file; the object must live on until Settle answers true, as its
    // buffer may still be written to.
    void Abandon() noexcept {
        FQueue.Abandon();
        StopCrcThread();
        for (TFile& f : FFiles) CloseFile(f);
    }
    bool Settle(int waitMs) noexcept { return FQueue.Settle(waitMs); }
    unsigned ReadsInFlight() const noexcept { return FQueue.InFlight(); }
    // Files open now, the current one included (for tests of the bound).
    std::size_t OpenFiles() const noexcept { return FFiles.size(); }
    // Whether the CRCs are computed by a thread of their own (for tests of both ways).
    bool CrcThreadRunning() const noexcept { return FCrcThread.joinable(); }
    // Test seam (platform/Seam.h): asked by the constructor before it starts the CRC thread;
    // false starts none, as when the system gives none. Empty: a thread is started.
    using TCrcThreadSeam = std::function<bool()>;
    static TCrcThreadSeam SetCrcThreadSeam(TCrcThreadSeam replacement);

    // How ReadCurrent waits for each read, and asks its caller between reads: when the caller
    // says no, it answers Interrupted; when no read arrives within the time limit, TimedOut.
    TReadWait Wait;
    // Told after reads of the current file arrived: the bytes of it read so far.
    std::function<void(std::int64_t bytesDone)> OnProgress;
    // See TReadQueue::SetSubmitAsync (on unless told otherwise).
    void SetSubmitAsync(bool async) noexcept { FQueue.SetSubmitAsync(async); }
    // Closes are handed to a thread of their own (platform::CloseAside) and not waited for: the
    // close of a file on a network or FUSE file system waits for its server, which a medium
    // that answers no more never gives.
    bool CloseFilesAside = false;

private:
    struct TFile;
    void CloseFile(TFile& f) noexcept;
    struct TFile {
        std::string Path;
        platform::TFileHandle Handle;
        std::int64_t Size = 0;
        std::int64_t Chunks = 0;
        std::int64_t Queued = 0;  // chunks handed to the queue
        std::int64_t Handed = 0;  // chunks arrived and handed to the CRCs, in file order
        std::int64_t Taken = 0;   // chunks whose CRCs are done, their slots free again
        bool Failed = false;      // a read came up short (or the file was passed over)
        std::int32_t Error = 0;   // the system's reason for the read that came up short
        TSamplePlan Plan;
        std::uint32_t Crc[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // raw registers
        std::int64_t Fed[3] = {0, 0, 0};                                 // bytes fed of each read
        std::uint32_t Whole = 0xFFFFFFFFu;  // raw register over every byte so far
        std::int64_t WholeFed = 0;
        std::optional<TChecksumAlgorithm> Algorithm;  // the checksum set when it was taken up
        // Only the checksum, as set when it was taken up: the CRC thread reads this, not the
        // reader's setting, which a file opened ahead changes meanwhile.
        bool ChecksumOnly = false;
        std::unique_ptr<TChecksum> Sum;  // with a digest set, fed as the running register is
        bool SumFailed = false;          // the digest could not be set up
    };
    struct TSlot {
        bool Arrived = false;
        bool Crc = false;  // its bytes go into the CRCs (the file has not failed)
        std::size_t Bytes = 0;
        TFile* File = nullptr;
        std::int64_t Index = 0;  // chunk of the file
        std::int32_t Error = 0;  // the system's reason when the read came up short
    };

    TFile& Add(const std::string& path, platform::TFileHandle&& handle, std::int64_t size);
    void Take(TFile& f, platform::TFileHandle&& handle, std::int64_t size);
    // Queues reads in the walk's order while slots are free, opening files ahead as needed.
    void Pump();
    // Hands the arrived reads, in the order queued, to the CRCs; true when any was handed.
    bool HandOver() noexcept;
    // Frees the slots whose CRCs are done, in the order queued.
    void Collect() noexcept;
    // Waits until the CRC thread is done with one more chunk (none handed: returns at once).
    void WaitForCrcs() noexcept;
    // Waits until every chunk handed over is done, and frees the slots.
    void WaitForAllCrcs() noexcept;
    // The CRCs of the next chunk handed over, on the calling thread, when the CRC thread is
    // not at work on one; false when it is, or when none is waiting.
    bool CrcNextHere() noexcept;
    // The CRCs of the read numbered n, as HandOver prepared its slot.
    void CrcsOf(std::uint64_t n) noexcept;
    void CrcThread() noexcept;
    void StopCrcThread() noexcept;
    void Arrived(const platform::TReadDone& d) noexcept;
    void TakeSamples(TFile& f, std::int64_t index, const unsigned char* data, std::int64_t bytes) noexcept;
    TFullReadResult ReadCurrentFile();
    TFullReadResult ReadOneAtATime(TFile& f);
    // Files that are done and before the current one are let go.
    void DropDone() noexcept;

    platform::TReadQueue FQueue;
    platform::TSampleBuffer FBuffer;
    unsigned char* FArena = nullptr;
    std::size_t FChunk;
    unsigned FSlots = 0;       // chunks that fit into the buffer
    std::vector<TSlot> FSlot;  // the read numbered s lies in slot s % FSlots
    std::uint64_t FNext = 0;   // number of the next read to queue
    std::uint64_t FTaken = 0;  // reads whose slots are free again, in the order queued
    // Reads handed to the CRCs, in the order queued. Written by the calling thread under
    // FCrcMutex, so that the CRC thread finds the slots prepared.
    std::uint64_t FHanded = 0;
    // Reads whose CRCs are done (by the CRC thread: released after the CRCs are written).
    std::atomic<std::uint64_t> FCrcDone{0};
    std::mutex FCrcMutex;
    // Held by whichever thread computes CRCs: one chunk at a time, in the order handed over.
    std::mutex FCrcTurn;
    std::condition_variable FCrcWork;  // more handed, or the end
    std::condition_variable FCrcDoneCv;  // one more done
    bool FCrcStop = false;
    std::thread FCrcThread;
    // Makes the calls of Take that may wait for the medium (on Windows they reopen the file).
    platform::TMediumCalls FCalls;
    bool FCallsReady = false;  // no worker to be had: Take makes its calls itself
    std::deque<TFile> FFiles;  // oldest first; the current one and the ones opened ahead
    TFile* FCurrent = nullptr;
    bool FAheadBlocked = false;  // an open ahead failed: none more until the next file
    std::int32_t FBlockSize = 2 << 20;
    std::int32_t FMiddleMinSize = 20 << 20;
    std::optional<TChecksumAlgorithm> FChecksum;
    bool FChecksumOnly = false;
};

}  // namespace kelvaro
