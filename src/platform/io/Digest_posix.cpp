/*
 * Computes digests through OpenSSL's EVP interface. The constructor stores a state only once its
 * context is initialised, so a null FState stands for every setup failure and makes Update and
 * Finish answer false. A failed Update and any Finish set the same flag, which ends the object's
 * use.
 */
#include <openssl/evp.h>

#include <new>

#include "platform/io/Digest.h"

namespace kelvaro::platform {

struct TDigest::TState {
    EVP_MD_CTX* Ctx = nullptr;
};

void TDigest::TStateFree::operator()(TState* s) const noexcept {
    if (!s) return;
    EVP_MD_CTX_free(s->Ctx);
    delete s;
}

namespace {

const EVP_MD* MethodOf(TDigestKind kind) noexcept {
    switch (kind) {
    case TDigestKind::Md5: return EVP_md5();
    case TDigestKind::Sha1: return EVP_sha1();
    case TDigestKind::Sha256: return EVP_sha256();
    case TDigestKind::Sha512: return EVP_sha512();
    }
    return nullptr;
}

}  // namespace

TDigest::TDigest(TDigestKind kind) noexcept : FKind(kind) {
    const EVP_MD* md = MethodOf(kind);
    EVP_MD_CTX* ctx = md ? EVP_MD_CTX_new() : nullptr;
    if (!ctx) return;
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return;
    }
    FState.reset(new (std::nothrow) TState{ctx});
    // No TState took the context over, so it has to be freed here.
    if (!FState) EVP_MD_CTX_free(ctx);
}

TDigest::~TDigest() = default;

bool TDigest::Update(const void* data, std::size_t size) noexcept {
    if (!FState || FFailed) return false;
    // An empty chunk succeeds without reaching OpenSSL, so data may be null then.
    if (size > 0 && EVP_DigestUpdate(FState->Ctx, data, size) != 1) FFailed = true;
    return !FFailed;
}

bool TDigest::Finish(unsigned char* out) noexcept {
    if (!FState || FFailed) return false;
    unsigned int n = 0;
    FFailed = true;  // no more bytes after the end
    return EVP_DigestFinal_ex(FState->Ctx, out, &n) == 1 && n == DigestSize(FKind);
}

}  // namespace kelvaro::platform
