#include "platform/io/SampleBuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace kelvaro::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

bool TSampleBuffer::Allocate(std::size_t size) noexcept {
    Release();
    if (size == 0 || Refused(size)) return false;
    // Rounded up to whole huge pages, with one more to align the start to one.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* map = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return false;
    FMap = map;
    FMapSize = rounded + kHugePage;
    const auto start = (reinterpret_cast<std::uintptr_t>(map) + kHugePage - 1) & ~(kHugePage - 1);
    FData = reinterpret_cast<unsigned char*>(start);
    FSize = size;
    ::madvise(FData, rounded, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
    return true;
}

void TSampleBuffer::Release() noexcept {
    if (FMap) ::munmap(FMap, FMapSize);
    FMap = nullptr;
    FMapSize = 0;
    FData = nullptr;
    FSize = 0;
}

}  // namespace kelvaro::platform
