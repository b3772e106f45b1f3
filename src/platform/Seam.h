// Test seams: the one way a test replaces a dependency of the product.
//
// The layer that owns a dependency offers a named setter, `TXxxSeam SetXxxSeam(TXxxSeam)`,
// taking a std::function (captures allowed) and answering the one it replaces; an empty
// function puts the real dependency back. The product pays one empty check on its path and
// never sets a seam. Seams of an object (the window's) are set on that object; process-wide
// ones are set around a test with TScopedSeam, which puts the previous one back when the
// scope ends, also when a check fails early. Not thread-safe: set a process-wide seam while
// nothing that reads it is running.
// Example:
//     TScopedSeam failing(&platform::SetPreadSeam, [](int, void*, std::size_t, off_t) -> ssize_t {
//         errno = EIO;
//         return -1;
//     });
#pragma once

#include <type_traits>
#include <utility>

namespace kelvaro {

template <class TFunction>
class TScopedSeam {
public:
    using TSetter = TFunction (*)(TFunction);

    TScopedSeam(TSetter set, std::type_identity_t<TFunction> replacement)
        : FSet(set), FPrevious(set(std::move(replacement))) {}
    ~TScopedSeam() { FSet(std::move(FPrevious)); }
    TScopedSeam(const TScopedSeam&) = delete;
    TScopedSeam& operator=(const TScopedSeam&) = delete;

private:
    TSetter FSet;
    TFunction FPrevious;
};

template <class TFunction>
TScopedSeam(TFunction (*)(TFunction), std::type_identity_t<TFunction>) -> TScopedSeam<TFunction>;

}  // namespace kelvaro
