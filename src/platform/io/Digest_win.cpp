#include <windows.h>
#include <bcrypt.h>

#include <new>

#include "platform/io/Digest.h"

namespace kelvaro::platform {

struct TDigest::TState {
    BCRYPT_HASH_HANDLE Hash = nullptr;
};

void TDigest::TStateFree::operator()(TState* s) const noexcept {
    if (!s) return;
    if (s->Hash) BCryptDestroyHash(s->Hash);
    delete s;
}

namespace {

// One provider per algorithm for the process, opened at first use and kept: opening one is
// costly, and CNG's providers may be shared between threads.
BCRYPT_ALG_HANDLE ProviderOf(TDigestKind kind) noexcept {
    static BCRYPT_ALG_HANDLE providers[4] = {};
    static INIT_ONCE once[4] = {INIT_ONCE_STATIC_INIT, INIT_ONCE_STATIC_INIT, INIT_ONCE_STATIC_INIT,
                                INIT_ONCE_STATIC_INIT};
    const auto i = static_cast<unsigned>(kind);
    if (i >= 4) return nullptr;
    BOOL pending = FALSE;
    if (!InitOnceBeginInitialize(&once[i], 0, &pending, nullptr)) return nullptr;
    if (pending) {
        static const wchar_t* const names[4] = {BCRYPT_MD5_ALGORITHM, BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM,
                                                BCRYPT_SHA512_ALGORITHM};
        BCRYPT_ALG_HANDLE h = nullptr;
        if (BCryptOpenAlgorithmProvider(&h, names[i], nullptr, 0) < 0) h = nullptr;
        providers[i] = h;
        InitOnceComplete(&once[i], 0, nullptr);
    }
    return providers[i];
}

}  // namespace

TDigest::TDigest(TDigestKind kind) noexcept : FKind(kind) {
    BCRYPT_ALG_HANDLE provider = ProviderOf(kind);
    if (!provider) return;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object's memory is the provider's to manage (Windows 7 and later).
    if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0) return;
    FState.reset(new (std::nothrow) TState{hash});
    if (!FState) BCryptDestroyHash(hash);
}

TDigest::~TDigest() = default;

bool TDigest::Update(const void* data, std::size_t size) noexcept {
    if (!FState || FFailed) return false;
    auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
    // BCryptHashData takes at most 4 GiB - 1 at once.
    while (size > 0) {
        const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (BCryptHashData(FState->Hash, p, n, 0) < 0) {
            FFailed = true;
            break;
        }
        p += n;
        size -= n;
    }
    return !FFailed;
}

bool TDigest::Finish(unsigned char* out) noexcept {
    if (!FState || FFailed) return false;
    FFailed = true;  // no more bytes after the end
    return BCryptFinishHash(FState->Hash, out, static_cast<ULONG>(DigestSize(FKind)), 0) >= 0;
}

}  // namespace kelvaro::platform
