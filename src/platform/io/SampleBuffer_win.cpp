#include "platform/io/SampleBuffer.h"

#include <windows.h>

namespace kelvaro::platform {

// Committed pages of the system's own allocation: page-aligned, as unbuffered reads need.
bool TSampleBuffer::Allocate(std::size_t size) noexcept {
    Release();
    if (size == 0 || Refused(size)) return false;
    void* map = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!map) return false;
    FMap = map;
    FMapSize = size;
    FData = static_cast<unsigned char*>(map);
    FSize = size;
    return true;
}

void TSampleBuffer::Release() noexcept {
    if (FMap) ::VirtualFree(FMap, 0, MEM_RELEASE);
    FMap = nullptr;
    FMapSize = 0;
    FData = nullptr;
    FSize = 0;
}

}  // namespace kelvaro::platform
