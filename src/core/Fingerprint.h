// The three-sample fingerprint of a file: CRC-32 of at most B bytes at its head, middle
// and tail.
#pragma once

#include <cstdint>

#include "core/CRC32Calc.h"

namespace kelvaro {

struct TFingerprint {
    std::uint32_t Head = 0;
    std::uint32_t Middle = 0;
    std::uint32_t Tail = 0;
    // Complete when no value is 0 (0 stands for a sample that was not read).
    bool Complete() const noexcept { return Head != 0 && Middle != 0 && Tail != 0; }
};

// Reads one to three samples of the file open in `reader`, in the order head, middle, tail.
// size: the size the caller knows (never re-read); blockSize B, middleMinSize M.
TFingerprint TakeFingerprint(TCRC32Calc& reader, std::int64_t size, std::int32_t blockSize,
                             std::int32_t middleMinSize) noexcept;

// The reads that TakeFingerprint makes for a file of `size` bytes, for callers that read the
// samples themselves (reads queued ahead). Value v of head, middle, tail (0, 1, 2) is the CRC
// of Reads[Source[v]], or 0 when Source[v] is -1: a sample of no bytes, or of a negative count,
// is 0 whether or not it is read, so it needs no read.
// Example, B = 8, M = 24: size 25 plans [0, 8), [8, 16), [17, 25) with sources 0, 1, 2;
// size 9 plans [0, 8), [1, 9) with sources 0, 0, 1; size 0 plans nothing, sources -1.
struct TSamplePlan {
    struct TRead {
        std::int32_t Count = 0;
        std::int64_t Offset = 0;
    };
    TRead Reads[3];
    int ReadCount = 0;
    int Source[3] = {-1, -1, -1};
};
TSamplePlan PlanFingerprint(std::int64_t size, std::int32_t blockSize, std::int32_t middleMinSize) noexcept;

}  // namespace kelvaro
