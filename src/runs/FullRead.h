// Every byte of a file, read in large queued reads past the system cache, for a verification
// that reads all data: the three sample CRCs are taken from the same bytes as they arrive, so
// no byte is read twice. One thread; the reads go through the read queue
// (platform/ReadQueue.h) into one aligned buffer of depth x chunk bytes taken once per walk;
// where no reads can be queued, one read at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Fingerprint.h"
#include "platform/FileHandle.h"
#include "platform/ReadQueue.h"
#include "platform/SampleBuffer.h"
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
    ~TFullReader() = default;
    TFullReader(const TFullReader&) = delete;
    TFullReader& operator=(const TFullReader&) = delete;

    // False when not even one chunk of memory could be had.
    bool Ready() const noexcept { return FArena != nullptr; }
    bool Queued() const noexcept { return FQueue.Ready() && FSlots >= 2; }
    std::size_t Chunk() const noexcept { return FChunk; }
    unsigned Slots() const noexcept { return FSlots; }

    // Reads bytes 0 to `size` of `handle` in file order, past the system cache where the file
    // system allows it (the handle is switched to that), and takes the CRC of each read of
    // `samples` (PlanFingerprint of the same size) from the bytes as they arrive. After an
    // Interrupted or TimedOut answer reads may still be in flight: the caller Abandons the
    // reader.
    TFullReadResult Read(platform::TFileHandle& handle, std::int64_t size, const std::string& path,
                         const TSamplePlan& samples = {});
    // After Read: the fingerprint of `samples` as TakeFingerprint gives it; a sample whose
    // bytes did not all arrive is 0.
    TFingerprint Print() const noexcept;

    // Lets go of the reads in flight without waiting; the object must live on until Settle
    // answers true, as its buffer may still be written to.
    void Abandon() noexcept { FQueue.Abandon(); }
    bool Settle(int waitMs) noexcept { return FQueue.Settle(waitMs); }
    unsigned ReadsInFlight() const noexcept { return FQueue.InFlight(); }

    // How Read waits for each read, and asks its caller between reads: when the caller says
    // no, Read answers Interrupted; when no read arrives within the time limit, TimedOut.
    TReadWait Wait;
    // Told after each read that arrived: the bytes of the file read so far.
    std::function<void(std::int64_t bytesDone)> OnProgress;

private:
    struct TSlot {
        bool Arrived = false;
        std::size_t Bytes = 0;
    };
    TFullReadResult ReadOneAtATime(platform::TFileHandle& handle, std::int64_t size, std::int64_t fromChunk);
    // Feeds the bytes of chunk `index` (at `data`, `want` bytes) into the sample CRCs.
    void TakeSamples(std::int64_t index, const unsigned char* data, std::int64_t want) noexcept;

    platform::TReadQueue FQueue;
    platform::TSampleBuffer FBuffer;
    unsigned char* FArena = nullptr;
    std::size_t FChunk;
    unsigned FSlots = 0;        // chunks that fit into the buffer
    std::vector<TSlot> FSlot;   // chunk i lies in slot i % FSlots
    TSamplePlan FPlan;          // of the file being read
    std::uint32_t FCrc[3] = {};  // raw CRC registers of FPlan's reads
    std::int64_t FFed[3] = {};   // bytes of each read fed so far
};

}  // namespace kelvaro
