// Carry-less-multiply folding paths of the CRC-32 (see CRC32Paths.h), after Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction" (2009).
//
// In the reflected domain the first byte of a 16-byte lane is its highest-degree part. A lane
// X = (lo, hi) that lies D bits before lane Y is carried onto Y by
//     Y ^= clmul(lo, FoldConstant(D + 32)) ^ clmul(hi, FoldConstant(D - 32)),
// which keeps the CRC unchanged (the wider paths fold two or four lanes per instruction). The last 128 bits are reduced to 32 by two more folds and a
// Barrett reduction; bytes that do not fill a lane go through slicing-by-16.
//
// Only these functions carry the instruction sets (function target attributes); the rest of
// the program is built for the base architecture and chooses at run time.
#include "core/CRC32Paths.h"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns inside its own AVX-512 headers (the "undefined" upper lanes of the broadcast
// and extract intrinsics), a known false positive.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KELVARO_CRC_X86 1
#endif

namespace kelvaro::crc32 {

namespace {

// x^n mod P(x), P = 0x104C11DB7 (normal bit order).
constexpr std::uint64_t XPowModP(int n) {
    std::uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
    }
    return r;
}

constexpr std::uint64_t Reflect(std::uint64_t v, int bits) {
    std::uint64_t r = 0;
    for (int i = 0; i < bits; ++i)
        if (v & (1ull << i)) r |= 1ull << (bits - 1 - i);
    return r;
}

// The 33-bit constant that multiplies a reflected 64-bit half by x^n (mod P).
constexpr std::uint64_t FoldConstant(int n) { return Reflect(XPowModP(n), 32) << 1; }

// The constants of the Intel paper and of Linux's crc32-pclmul, to tie the formula down.
static_assert(FoldConstant(512 + 32) == 0x154442BD4ull);  // k1
static_assert(FoldConstant(512 - 32) == 0x1C6E41596ull);  // k2
static_assert(FoldConstant(128 + 32) == 0x1751997D0ull);  // k3
static_assert(FoldConstant(128 - 32) == 0x0CCAA009Eull);  // k4
static_assert(FoldConstant(64) == 0x163CD6124ull);        // k5

// Barrett reduction: P' (reflected P, 33 bits) and u' (reflected floor(x^64 / P), 33 bits).
constexpr std::uint64_t kPolyReflected = 0x1DB710641ull;
constexpr std::uint64_t kMuReflected = 0x1F7011641ull;
static_assert(Reflect(0x104C11DB7ull, 33) == kPolyReflected);

constexpr long long Lo(int distanceBits) {
    return static_cast<long long>(FoldConstant(distanceBits + 32));
}
constexpr long long Hi(int distanceBits) {
    return static_cast<long long>(FoldConstant(distanceBits - 32));
}

}  // namespace

#ifdef KELVARO_CRC_X86

namespace {

#define KELVARO_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define KELVARO_TARGET_VCLMUL \
    __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))
#define KELVARO_TARGET_VCLMUL256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

// How far ahead of the folding the next bytes are asked into the cache. Bytes that a device
// has just written into memory are in no cache: without the hint each round waits for them,
// and the folds of a freshly read chunk run some 15 % slower (measured with 1 MiB chunks).
// The hint never faults, also past the end of the bytes.
constexpr std::size_t kPrefetchAhead = 1024;

inline void Prefetch(const unsigned char* p) {
    __builtin_prefetch(p + kPrefetchAhead, 0, 3);
}

KELVARO_TARGET_CLMUL inline __m128i Load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried D bits forward by k = (Lo(D), Hi(D)), XOR-ed onto `next`.
KELVARO_TARGET_CLMUL inline __m128i Fold128(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00),
                                       _mm_clmulepi64_si128(x, k, 0x11)),
                         next);
}

// The register value of the 128-bit remainder x (whose register is already folded in).
KELVARO_TARGET_CLMUL inline std::uint32_t Reduce128(__m128i x) {
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    // 128 -> 96 bits: the low half times x^96 onto the high half (also appends 32 zero bits).
    __m128i t = _mm_clmulepi64_si128(_mm_set_epi64x(Hi(128), 0), x, 0x01);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
    // 96 -> 64 bits.
    t = _mm_and_si128(x, mask32);
    x = _mm_srli_si128(x, 4);
    t = _mm_clmulepi64_si128(t, _mm_set_epi64x(0, static_cast<long long>(FoldConstant(64))),
                             0x00);
    x = _mm_xor_si128(x, t);
    // 64 -> 32 bits: Barrett.
    const __m128i poly = _mm_set_epi64x(static_cast<long long>(kMuReflected),
                                        static_cast<long long>(kPolyReflected));
    t = _mm_and_si128(x, mask32);
    t = _mm_clmulepi64_si128(t, poly, 0x10);
    t = _mm_and_si128(t, mask32);
    t = _mm_clmulepi64_si128(t, poly, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

// Folds whole 16-byte lanes onto x, then reduces and finishes the last bytes.
KELVARO_TARGET_CLMUL inline std::uint32_t FinishFrom128(__m128i x, const unsigned char* p,
                                                        std::size_t len) {
    const __m128i k128 = _mm_set_epi64x(Hi(128), Lo(128));
    for (; len >= 16; p += 16, len -= 16) x = Fold128(x, k128, Load128(p));
    return UpdateSlice16(Reduce128(x), p, len);
}

KELVARO_TARGET_VCLMUL256 inline __m256i Load256(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KELVARO_TARGET_VCLMUL256 inline __m256i Fold256(__m256i y, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00),
                                             _mm256_clmulepi64_epi128(y, k, 0x11)),
                            next);
}

KELVARO_TARGET_VCLMUL256 inline __m256i Broadcast256(long long lo, long long hi) {
    return _mm256_broadcastsi128_si256(_mm_set_epi64x(hi, lo));
}

KELVARO_TARGET_VCLMUL inline __m512i Load512(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

KELVARO_TARGET_VCLMUL inline __m512i Fold512(__m512i z, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00),
                                     _mm512_clmulepi64_epi128(z, k, 0x11), next, 0x96);
}

KELVARO_TARGET_VCLMUL inline __m512i Broadcast(long long lo, long long hi) {
    return _mm512_broadcast_i32x4(_mm_set_epi64x(hi, lo));
}

}  // namespace

KELVARO_TARGET_CLMUL std::uint32_t UpdatePclmul(std::uint32_t reg, const unsigned char* p,
                                                std::size_t len) noexcept {
    if (len < 64) return UpdateSlice16(reg, p, len);
    // Four lanes in flight; the register enters as the first 32 bits of the input.
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = Load128(p + 16);
    __m128i x2 = Load128(p + 32);
    __m128i x3 = Load128(p + 48);
    p += 64;
    len -= 64;
    const __m128i k512 = _mm_set_epi64x(Hi(512), Lo(512));
    for (; len >= 64; p += 64, len -= 64) {
        Prefetch(p);
        x0 = Fold128(x0, k512, Load128(p));
        x1 = Fold128(x1, k512, Load128(p + 16));
        x2 = Fold128(x2, k512, Load128(p + 32));
        x3 = Fold128(x3, k512, Load128(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(Hi(128), Lo(128));
    __m128i x = Fold128(x0, k128, x1);
    x = Fold128(x, k128, x2);
    x = Fold128(x, k128, x3);
    return FinishFrom128(x, p, len);
}

KELVARO_TARGET_VCLMUL std::uint32_t UpdateVpclmul(std::uint32_t reg, const unsigned char* p,
                                                  std::size_t len) noexcept {
    if (len < 256) return UpdatePclmul(reg, p, len);
    // Four 512-bit registers (16 lanes) in flight, 256 bytes per round.
    const __m512i first = _mm512_inserti32x4(_mm512_setzero_si512(),
                                             _mm_cvtsi32_si128(static_cast<int>(reg)), 0);
    __m512i z0 = _mm512_xor_si512(Load512(p), first);
    __m512i z1 = Load512(p + 64);
    __m512i z2 = Load512(p + 128);
    __m512i z3 = Load512(p + 192);
    p += 256;
    len -= 256;
    const __m512i k2048 = Broadcast(Lo(2048), Hi(2048));
    for (; len >= 256; p += 256, len -= 256) {
        Prefetch(p);
        Prefetch(p + 64);
        Prefetch(p + 128);
        Prefetch(p + 192);
        z0 = Fold512(z0, k2048, Load512(p));
        z1 = Fold512(z1, k2048, Load512(p + 64));
        z2 = Fold512(z2, k2048, Load512(p + 128));
        z3 = Fold512(z3, k2048, Load512(p + 192));
    }
    const __m512i k512 = Broadcast(Lo(512), Hi(512));
    __m512i z = Fold512(z0, k512, z1);
    z = Fold512(z, k512, z2);
    z = Fold512(z, k512, z3);
    for (; len >= 64; p += 64, len -= 64) z = Fold512(z, k512, Load512(p));
    // Its four lanes onto the last one: 384, 256 and 128 bits ahead, the last as it is.
    const __m512i kLanes = _mm512_set_epi64(0, 0, Hi(128), Lo(128), Hi(256), Lo(256),
                                            Hi(384), Lo(384));
    const __m512i t = _mm512_xor_si512(_mm512_clmulepi64_epi128(z, kLanes, 0x00),
                                       _mm512_clmulepi64_epi128(z, kLanes, 0x11));
    __m128i x = _mm_xor_si128(_mm512_extracti32x4_epi32(t, 0), _mm512_extracti32x4_epi32(t, 1));
    x = _mm_ternarylogic_epi64(x, _mm512_extracti32x4_epi32(t, 2),
                               _mm512_extracti32x4_epi32(z, 3), 0x96);
    return FinishFrom128(x, p, len);
}

KELVARO_TARGET_VCLMUL256 std::uint32_t UpdateVpclmul256(std::uint32_t reg, const unsigned char* p,
                                                        std::size_t len) noexcept {
    if (len < 128) return UpdatePclmul(reg, p, len);
    // Four 256-bit registers (8 lanes) in flight, 128 bytes per round: the processors with
    // VPCLMULQDQ but without AVX-512 multiply two lanes per instruction.
    const __m256i first = _mm256_inserti128_si256(_mm256_setzero_si256(),
                                                  _mm_cvtsi32_si128(static_cast<int>(reg)), 0);
    __m256i y0 = _mm256_xor_si256(Load256(p), first);
    __m256i y1 = Load256(p + 32);
    __m256i y2 = Load256(p + 64);
    __m256i y3 = Load256(p + 96);
    p += 128;
    len -= 128;
    const __m256i k1024 = Broadcast256(Lo(1024), Hi(1024));
    for (; len >= 128; p += 128, len -= 128) {
        Prefetch(p);
        Prefetch(p + 64);
        y0 = Fold256(y0, k1024, Load256(p));
        y1 = Fold256(y1, k1024, Load256(p + 32));
        y2 = Fold256(y2, k1024, Load256(p + 64));
        y3 = Fold256(y3, k1024, Load256(p + 96));
    }
    const __m256i k256 = Broadcast256(Lo(256), Hi(256));
    __m256i y = Fold256(y0, k256, y1);
    y = Fold256(y, k256, y2);
    y = Fold256(y, k256, y3);
    for (; len >= 32; p += 32, len -= 32) y = Fold256(y, k256, Load256(p));
    // Its first lane onto its second, 128 bits ahead.
    const __m128i x = Fold128(_mm256_castsi256_si128(y), _mm_set_epi64x(Hi(128), Lo(128)),
                              _mm256_extracti128_si256(y, 1));
    return FinishFrom128(x, p, len);
}

namespace detail {

bool CpuHasPclmul() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// __builtin_cpu_supports also asks the operating system (XCR0) whether it saves the
// AVX-512 registers.
bool CpuHasVpclmul() noexcept {
    __builtin_cpu_init();
    return CpuHasPclmul() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
}

// VPCLMULQDQ on 256-bit registers needs AVX2 only (__builtin_cpu_supports asks the operating
// system whether it saves those registers).
bool CpuHasVpclmul256() noexcept {
    __builtin_cpu_init();
    return CpuHasPclmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
}

}  // namespace detail

#else  // not x86: the folding paths are never chosen; they compute through slicing-by-16.

std::uint32_t UpdatePclmul(std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept {
    return UpdateSlice16(reg, p, len);
}

std::uint32_t UpdateVpclmul(std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept {
    return UpdateSlice16(reg, p, len);
}

std::uint32_t UpdateVpclmul256(std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept {
    return UpdateSlice16(reg, p, len);
}

namespace detail {
bool CpuHasPclmul() noexcept { return false; }
bool CpuHasVpclmul256() noexcept { return false; }
bool CpuHasVpclmul() noexcept { return false; }
}  // namespace detail

#endif

}  // namespace kelvaro::crc32
