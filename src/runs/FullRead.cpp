#include "runs/FullRead.h"

#include <algorithm>

#include "core/CRC32Paths.h"

namespace kelvaro {
namespace {

// Reads past the system cache start, end and lie in memory on multiples of this.
constexpr std::size_t kDirectAlign = TFullReader::kSmallestChunk;

std::size_t Aligned(std::size_t count) noexcept { return (count + kDirectAlign - 1) / kDirectAlign * kDirectAlign; }

}  // namespace

TFullReader::TFullReader(unsigned depth, std::size_t chunk)
    : FQueue(std::max(depth, 1u)), FChunk(std::max(kDirectAlign, chunk / kDirectAlign * kDirectAlign)) {
    const unsigned slots = FQueue.Ready() ? FQueue.Depth() : 1u;
    // Short of memory, fewer chunks, down to one; then smaller chunks, down to the smallest.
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
    if (FArena) {
        try {
            FSlot.resize(FSlots);
        } catch (...) {
            FBuffer.Release();
            FArena = nullptr;
            FSlots = 0;
        }
    }
}

void TFullReader::TakeSamples(std::int64_t index, const unsigned char* data, std::int64_t want) noexcept {
    const std::int64_t start = index * static_cast<std::int64_t>(FChunk);
    for (int r = 0; r < FPlan.ReadCount; ++r) {
        const std::int64_t from = std::max(start, FPlan.Reads[r].Offset);
        const std::int64_t to = std::min(start + want, FPlan.Reads[r].Offset + FPlan.Reads[r].Count);
        if (from >= to) continue;
        FCrc[r] = crc32::Update(FCrc[r], data + (from - start), static_cast<std::size_t>(to - from));
        FFed[r] += to - from;
    }
}

TFingerprint TFullReader::Print() const noexcept {
    std::uint32_t value[3] = {0, 0, 0};
    for (int r = 0; r < FPlan.ReadCount; ++r)
        if (FFed[r] == FPlan.Reads[r].Count) value[r] = FCrc[r] ^ 0xFFFFFFFFu;
    auto of = [&](int v) { return FPlan.Source[v] < 0 ? 0u : value[FPlan.Source[v]]; };
    return TFingerprint{of(0), of(1), of(2)};
}

TFullReadResult TFullReader::Read(platform::TFileHandle& handle, std::int64_t size, const std::string& path,
                                  const TSamplePlan& samples) {
    FPlan = samples;
    for (int r = 0; r < 3; ++r) {
        FCrc[r] = 0xFFFFFFFFu;
        FFed[r] = 0;
    }
    if (!handle.IsOpen() || size < 0) return TFullReadResult::Failed;
    if (size == 0) return TFullReadResult::Read;  // nothing to read, no memory needed
    if (!Ready()) return TFullReadResult::Failed;
    Wait.Begin(path);
    (void)handle.BypassCache();  // refused (tmpfs): buffered reads, from the device all the same after DropCache
    handle.DropCache();
    if (!Queued()) return ReadOneAtATime(handle, size, 0);

    const auto chunk = static_cast<std::int64_t>(FChunk);
    const std::int64_t chunks = (size + chunk - 1) / chunk;
    std::fill(FSlot.begin(), FSlot.end(), TSlot{});
    std::int64_t next = 0;  // the next chunk to queue
    std::int64_t taken = 0;  // chunks arrived and taken, in file order
    bool failed = false;
    while (FQueue.InFlight() > 0 || (!failed && taken < chunks)) {
        // Queue in file order while slots are free: chunk i waits for chunk i - slots to be taken.
        const std::int64_t queuedBefore = next;
        while (!failed && next < chunks && next < taken + FSlots && FQueue.InFlight() < FSlots) {
            const std::int64_t offset = next * chunk;
            const std::size_t want = static_cast<std::size_t>(std::min(chunk, size - offset));
            const std::size_t slot = static_cast<std::size_t>(next % FSlots);
            if (!FQueue.Submit(static_cast<std::uint64_t>(next), handle.Fd(), FArena + slot * FChunk, Aligned(want),
                               offset))
                break;
            ++next;
        }
        // Handed over at once: a finished read is taken without handing over the new ones.
        if (next > queuedBefore) FQueue.Flush();
        if (FQueue.InFlight() == 0) {
            // The queue took nothing (every chunk before `next` is taken): the rest one read at a time.
            if (failed) break;
            return ReadOneAtATime(handle, size, taken);
        }
        platform::TReadDone done;
        if (!FQueue.Reap(done, true, [this] { return Wait.GoOn(); }))
            return Wait.TimedOut() ? TFullReadResult::TimedOut : TFullReadResult::Interrupted;
        Wait.Restart();
        const auto index = static_cast<std::int64_t>(done.Tag);
        const std::int64_t want = std::min(chunk, size - index * chunk);
        if (static_cast<std::int64_t>(done.Bytes) < want) failed = true;
        FSlot[static_cast<std::size_t>(index % FSlots)] = TSlot{true, done.Bytes};
        if (failed) continue;  // the rest only waits for the reads in flight
        // The chunks that arrived, in file order, into the sample CRCs; their slots are free.
        std::int64_t bytesDone = -1;
        while (taken < next) {
            TSlot& slot = FSlot[static_cast<std::size_t>(taken % FSlots)];
            if (!slot.Arrived) break;
            slot.Arrived = false;
            const std::int64_t bytes = std::min(chunk, size - taken * chunk);
            TakeSamples(taken, FArena + static_cast<std::size_t>(taken % FSlots) * FChunk, bytes);
            bytesDone = taken * chunk + bytes;
            ++taken;
        }
        if (bytesDone >= 0 && OnProgress) OnProgress(bytesDone);
        if (!Wait.CallerGoesOn()) return TFullReadResult::Interrupted;
    }
    if (failed) return TFullReadResult::Failed;
    return TFullReadResult::Read;
}

TFullReadResult TFullReader::ReadOneAtATime(platform::TFileHandle& handle, std::int64_t size, std::int64_t fromChunk) {
    const auto chunk = static_cast<std::int64_t>(FChunk);
    for (std::int64_t index = fromChunk; index * chunk < size; ++index) {
        const std::int64_t offset = index * chunk;
        const std::size_t want = static_cast<std::size_t>(std::min(chunk, size - offset));
        std::size_t delivered = 0;
        (void)handle.ReadAt(FArena, Aligned(want), offset, &delivered);
        if (delivered < want) return TFullReadResult::Failed;
        TakeSamples(index, FArena, static_cast<std::int64_t>(want));
        if (OnProgress) OnProgress(offset + static_cast<std::int64_t>(want));
        if (!Wait.CallerGoesOn()) return TFullReadResult::Interrupted;
    }
    return TFullReadResult::Read;
}

}  // namespace kelvaro
