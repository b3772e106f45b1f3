// The ways of feeding bytes into a CRC-32 register. All of them give the standard CRC-32
// (CRC-32/ISO-HDLC: reflected polynomial 0xEDB88320) and work on the raw register, as
// TCRC32Calc::FCRC holds it: start from 0xFFFFFFFF, XOR the result with 0xFFFFFFFF.
//
//   Bytewise  one lookup in the 256-entry table per byte: the reference.
//   Slice16   slicing-by-16 over 16 constant tables: the portable fallback.
//   Pclmul    carry-less-multiply folding of 64-byte blocks (x86-64 PCLMULQDQ).
//   Vpclmul   the same over 256-byte blocks in 512-bit registers (AVX-512 VPCLMULQDQ).
//   Vpclmul256  the same over 128-byte blocks in 256-bit registers (VPCLMULQDQ with AVX2: the
//             processors that have it without AVX-512).
//
// TCRC32Calc::Update uses the active path: the fastest one that the processor offers, chosen
// at run time on first use, unless a test or benchmark set the path seam.
// Example: Update(0xFFFFFFFF, "123456789", 9) ^ 0xFFFFFFFF == 0xCBF43926 on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelvaro::crc32 {

inline constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7

// Entry n: n shifted right eight times, XOR-ing kPolynomial after each shift that drops a 1.
// Entry 1 = 0x77073096, entry 255 = 0x2D02EF8D.
extern const std::uint32_t kTable[256];

enum class TPath : int { Bytewise = 0, Slice16 = 1, Pclmul = 2, Vpclmul = 3, Vpclmul256 = 4 };
inline constexpr TPath kAllPaths[] = {TPath::Bytewise, TPath::Slice16, TPath::Pclmul,
                                      TPath::Vpclmul256, TPath::Vpclmul};

// "bytewise", "slice16", "pclmul", "vpclmul", "vpclmul256".
const char* PathName(TPath path) noexcept;
// Whether this build and this processor (and its operating system) can run `path`.
// Bytewise and Slice16 always can.
bool PathSupported(TPath path) noexcept;
// The fastest supported path.
TPath BestPath() noexcept;

// The path that Update uses now.
TPath ActivePath() noexcept;
// Test seam (platform/Seam.h) for tests and benchmarks: while set, Update takes the path it
// answers; an unsupported answer is passed over (BestPath() stays). Empty: BestPath().
using TPathSeam = std::function<TPath()>;
TPathSeam SetPathSeam(TPathSeam replacement);

// Feeds `len` bytes into the register `reg` with the active path and returns the new register.
std::uint32_t Update(std::uint32_t reg, const void* data, std::size_t len) noexcept;
// The same with a chosen path; an unsupported path falls back to Slice16.
std::uint32_t UpdateWith(TPath path, std::uint32_t reg, const void* data,
                         std::size_t len) noexcept;

// The register after `bytes` zero bytes, without going over them: reg * x^(8 * bytes) mod P.
// With it, a register R1 that went over bytes D from R0 gives what another register S0 would
// give over the same D: S1 = R1 ^ ShiftZeros(S0 ^ R0, |D|) (the CRC is linear), so that bytes
// fed into one register need not be fed into the other. Some dozen multiplications of 32 bits.
// Example: ShiftZeros(0, n) == 0; ShiftZeros(r, 0) == r.
std::uint32_t ShiftZeros(std::uint32_t reg, std::uint64_t bytes) noexcept;

// The paths themselves. The folding ones need PathSupported first.
std::uint32_t UpdateBytewise(std::uint32_t reg, const unsigned char* data,
                             std::size_t len) noexcept;
std::uint32_t UpdateSlice16(std::uint32_t reg, const unsigned char* data,
                            std::size_t len) noexcept;
std::uint32_t UpdatePclmul(std::uint32_t reg, const unsigned char* data,
                           std::size_t len) noexcept;
std::uint32_t UpdateVpclmul(std::uint32_t reg, const unsigned char* data,
                            std::size_t len) noexcept;
std::uint32_t UpdateVpclmul256(std::uint32_t reg, const unsigned char* data,
                               std::size_t len) noexcept;

}  // namespace kelvaro::crc32
