// Memory for the sample buffers of reads queued ahead: one block, aligned to a page, asked
// for with huge pages where the system offers them, since the first write to each 4 KiB page
// of a buffer of many MiB costs a page fault of its own (and inside a virtual machine a costly
// one). Released by the destructor.
#pragma once

#include <cstddef>
#include <functional>

namespace kelvaro::platform {

class TSampleBuffer {
public:
    TSampleBuffer() = default;
    ~TSampleBuffer() { Release(); }
    // Releases any memory held, then takes `size` bytes; false (and Data() null) when the
    // memory cannot be had.
    bool Allocate(std::size_t size) noexcept;
    void Release() noexcept;
    TSampleBuffer(const TSampleBuffer&) = delete;
    TSampleBuffer& operator=(const TSampleBuffer&) = delete;

    unsigned char* Data() const noexcept { return FData; }
    std::size_t Size() const noexcept { return FData ? FSize : 0; }

    // Test seam (Seam.h): while set, Allocate asks it with the bytes wanted; true refuses
    // them as if the memory could not be had. Process-wide.
    using TAllocationSeam = std::function<bool(std::size_t bytes)>;
    static TAllocationSeam SetAllocationSeam(TAllocationSeam replacement);

private:
    static bool Refused(std::size_t size) noexcept;

    unsigned char* FData = nullptr;
    std::size_t FSize = 0;
    void* FMap = nullptr;
    std::size_t FMapSize = 0;
};

}  // namespace kelvaro::platform
