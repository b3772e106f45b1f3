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

}  // namespace kelvaro
