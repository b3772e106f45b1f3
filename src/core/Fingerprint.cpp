#include "core/Fingerprint.h"

#include <limits>

namespace kelvaro {

namespace {

// A count below B, narrowed to 32 bits; a negative size stays negative, so BlockCRC reads
// nothing and answers 0 however far below zero it lies.
std::int32_t CountBelowBlock(std::int64_t size) noexcept {
    if (size < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(size);
}

}  // namespace

/*
 * TakeFingerprint: head [0, min(S, B)); for S > M a middle sample of B bytes at
 * S div 2 - B div 2; for S > B a tail [S - B, S). A sample not read copies the head. The reads
 * happen in the order head, middle, tail; all arithmetic is signed 64-bit, with B and M
 * widened with their sign.
 * Example, B = 8, M = 24: S = 25 reads [0, 8), [8, 16), [17, 25); S = 9 reads [0, 8), [1, 9).
 */
TFingerprint TakeFingerprint(TCRC32Calc& reader, std::int64_t size, std::int32_t blockSize,
                             std::int32_t middleMinSize) noexcept {
    const std::int64_t s = size;
    const std::int64_t b = blockSize;
    const std::int64_t m = middleMinSize;
    TFingerprint fp;
    if (b <= s)
        fp.Head = reader.BlockCRC(blockSize, 0);
    else
        fp.Head = reader.BlockCRC(CountBelowBlock(s), 0);  // s < b, so it fits; negative gives 0

    if (b < s) {
        if (m < s)
            fp.Middle = reader.BlockCRC(blockSize, s / 2 - b / 2);
        else
            fp.Middle = fp.Head;
        // T := S - B, at least 0. With the start-up clamps (B > 0) it is never negative
        // and S - T is B; the guards only keep odd inputs free of overflow.
        std::int64_t t = 0;
        if (__builtin_sub_overflow(s, b, &t)) {
            fp.Tail = 0;  // no such offset can be read
        } else {
            if (t < 0) t = 0;
            fp.Tail = reader.BlockCRC(static_cast<std::int32_t>(s - t), t);
        }
    } else {
        fp.Middle = fp.Head;
        fp.Tail = fp.Head;
    }
    return fp;
}

TSamplePlan PlanFingerprint(std::int64_t size, std::int32_t blockSize,
                            std::int32_t middleMinSize) noexcept {
    const std::int64_t s = size;
    const std::int64_t b = blockSize;
    const std::int64_t m = middleMinSize;
    TSamplePlan plan;
    // A sample of `count` bytes at `offset`: the index of its read, or -1 for the value 0.
    auto sample = [&plan](std::int32_t count, std::int64_t offset) {
        if (count <= 0 || offset < 0) return -1;
        plan.Reads[plan.ReadCount] = {count, offset};
        return plan.ReadCount++;
    };
    const int head = sample(b <= s ? blockSize : CountBelowBlock(s), 0);
    plan.Source[0] = plan.Source[1] = plan.Source[2] = head;
    if (b < s) {
        if (m < s) plan.Source[1] = sample(blockSize, s / 2 - b / 2);
        std::int64_t t = 0;
        if (__builtin_sub_overflow(s, b, &t)) {
            plan.Source[2] = -1;
        } else {
            if (t < 0) t = 0;
            plan.Source[2] = sample(static_cast<std::int32_t>(s - t), t);
        }
    }
    return plan;
}

}  // namespace kelvaro
