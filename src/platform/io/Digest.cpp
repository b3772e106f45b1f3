/*
 * Gives the byte length of each digest kind, and 0 for a value outside the enum.
 */
#include "platform/io/Digest.h"

namespace kelvaro::platform {

std::size_t DigestSize(TDigestKind kind) noexcept {
    switch (kind) {
    case TDigestKind::Md5: return 16;
    case TDigestKind::Sha1: return 20;
    case TDigestKind::Sha256: return 32;
    case TDigestKind::Sha512: return 64;
    }
    return 0;
}

}  // namespace kelvaro::platform
