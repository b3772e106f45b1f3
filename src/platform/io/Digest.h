// Message digests (MD5, SHA-1, SHA-256, SHA-512) from the system's crypto library: OpenSSL's
// libcrypto (EVP) on Linux, CNG (BCrypt) on Windows; both use the processor's SHA
// instructions where there are some. Nothing throws; a digest that could not be set up
// answers Ready() false and every call does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelvaro::platform {

enum class TDigestKind : std::uint8_t { Md5, Sha1, Sha256, Sha512 };

// Bytes of the finished digest: 16, 20, 32, 64.
std::size_t DigestSize(TDigestKind kind) noexcept;
inline constexpr std::size_t kMostDigestSize = 64;

class TDigest {
public:
    explicit TDigest(TDigestKind kind) noexcept;
    ~TDigest();
    TDigest(const TDigest&) = delete;
    TDigest& operator=(const TDigest&) = delete;

    bool Ready() const noexcept { return FState != nullptr; }
    TDigestKind Kind() const noexcept { return FKind; }
    // False once any step failed; the digest is then worth nothing.
    bool Update(const void* data, std::size_t size) noexcept;
    // Writes DigestSize(Kind()) bytes to `out`; afterwards the object takes no more bytes.
    bool Finish(unsigned char* out) noexcept;

private:
    struct TState;
    struct TStateFree {
        void operator()(TState* s) const noexcept;
    };
    TDigestKind FKind;
    std::unique_ptr<TState, TStateFree> FState;
    bool FFailed = false;
};

}  // namespace kelvaro::platform
