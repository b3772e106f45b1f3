// Every byte of a file, read in large queued reads past the system cache, for a verification
// that reads all data besides its samples. One thread; the reads go through the read queue
// (platform/ReadQueue.h) into one aligned buffer of depth x chunk bytes taken once per walk;
// where no reads can be queued, one read at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

    explicit TFullReader(unsigned depth = kDepth, std::size_t chunk = kChunk);
    ~TFullReader() = default;
    TFullReader(const TFullReader&) = delete;
    TFullReader& operator=(const TFullReader&) = delete;

    // False when not even one chunk of memory could be had.
    bool Ready() const noexcept { return FArena != nullptr; }
    bool Queued() const noexcept { return FQueue.Ready(); }

    // Reads bytes 0 to `size` of `handle` in file order, past the system cache where the file
    // system allows it (the handle is switched to that). After an Interrupted or TimedOut
    // answer reads may still be in flight: the caller Abandons the reader.
    TFullReadResult Read(platform::TFileHandle& handle, std::int64_t size, const std::string& path);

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
    TFullReadResult ReadOneAtATime(platform::TFileHandle& handle, std::int64_t size);

    platform::TReadQueue FQueue;
    platform::TSampleBuffer FBuffer;
    unsigned char* FArena = nullptr;
    std::size_t FChunk;
    unsigned FSlots = 0;  // chunks that fit into the buffer
};

}  // namespace kelvaro
