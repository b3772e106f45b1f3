#include "runs/FullRead.h"

#include <algorithm>
#include <vector>

namespace kelvaro {
namespace {

// Reads past the system cache start, end and lie in memory on multiples of this.
constexpr std::size_t kDirectAlign = 4096;

}  // namespace

TFullReader::TFullReader(unsigned depth, std::size_t chunk)
    : FQueue(std::max(depth, 1u)), FChunk(std::max(kDirectAlign, chunk / kDirectAlign * kDirectAlign)) {
    const unsigned slots = FQueue.Ready() ? FQueue.Depth() : 1u;
    // Short of memory, fewer chunks, down to one.
    for (unsigned n = slots; n > 0; n /= 2)
        if (FBuffer.Allocate(static_cast<std::size_t>(n) * FChunk)) {
            FSlots = n;
            break;
        }
    FArena = FBuffer.Data();
}

TFullReadResult TFullReader::Read(platform::TFileHandle& handle, std::int64_t size, const std::string& path) {
    if (!Ready() || !handle.IsOpen() || size < 0) return TFullReadResult::Failed;
    Wait.Begin(path);
    (void)handle.BypassCache();  // refused (tmpfs): buffered reads, from the device all the same after DropCache
    handle.DropCache();
    if (!FQueue.Ready() || FSlots < 2) return ReadOneAtATime(handle, size);

    const auto chunk = static_cast<std::int64_t>(FChunk);
    const std::int64_t chunks = (size + chunk - 1) / chunk;
    std::vector<bool> slotBusy(FSlots, false);
    std::int64_t next = 0;       // the next chunk to queue
    std::int64_t arrived = 0;    // chunks arrived
    std::int64_t bytesDone = 0;
    bool failed = false;
    while (arrived < next || (next < chunks && !failed)) {
        // Queue in file order while slots are free.
        while (!failed && next < chunks && FQueue.InFlight() < FSlots) {
            unsigned slot = 0;
            while (slotBusy[slot]) ++slot;
            const std::int64_t offset = next * chunk;
            const std::int64_t want = std::min(chunk, size - offset);
            const std::size_t count = (static_cast<std::size_t>(want) + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
            if (!FQueue.Submit(static_cast<std::uint64_t>(next) * FSlots + slot, handle.Fd(),
                               FArena + static_cast<std::size_t>(slot) * FChunk, count, offset))
                break;
            slotBusy[slot] = true;
            ++next;
        }
        if (FQueue.InFlight() == 0) {
            // The queue took nothing: the rest one read at a time.
            if (failed) break;
            return ReadOneAtATime(handle, size);  // rereads from the start: results stay the same
        }
        platform::TReadDone done;
        if (!FQueue.Reap(done, true, [this] { return Wait.GoOn(); }))
            return Wait.TimedOut() ? TFullReadResult::TimedOut : TFullReadResult::Interrupted;
        Wait.Restart();
        const std::int64_t index = static_cast<std::int64_t>(done.Tag / FSlots);
        slotBusy[done.Tag % FSlots] = false;
        ++arrived;
        const std::int64_t want = std::min(chunk, size - index * chunk);
        if (static_cast<std::int64_t>(done.Bytes) < want) failed = true;
        bytesDone += want;
        if (OnProgress && !failed) OnProgress(std::min(bytesDone, size));
        if (!failed && !Wait.CallerGoesOn()) return TFullReadResult::Interrupted;
    }
    if (failed) return TFullReadResult::Failed;
    return TFullReadResult::Read;
}

TFullReadResult TFullReader::ReadOneAtATime(platform::TFileHandle& handle, std::int64_t size) {
    const auto chunk = static_cast<std::int64_t>(FChunk);
    for (std::int64_t offset = 0; offset < size; offset += chunk) {
        const std::size_t want = static_cast<std::size_t>(std::min(chunk, size - offset));
        const std::size_t count = (want + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
        std::size_t delivered = 0;
        (void)handle.ReadAt(FArena, count, offset, &delivered);
        if (delivered < want) return TFullReadResult::Failed;
        if (OnProgress) OnProgress(offset + static_cast<std::int64_t>(want));
        if (!Wait.CallerGoesOn()) return TFullReadResult::Interrupted;
    }
    return TFullReadResult::Read;
}

}  // namespace kelvaro
