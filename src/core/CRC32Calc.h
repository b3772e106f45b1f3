// Reads byte blocks of one open file at 64-bit offsets and computes the standard CRC-32
// (CRC-32/ISO-HDLC) of each. Every failure is answered by false or the CRC value 0; nothing
// here throws or shows anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/io/FileHandle.h"

namespace kelvaro {

class TCRC32Calc {
public:
    TCRC32Calc() noexcept;
    ~TCRC32Calc();
    TCRC32Calc(const TCRC32Calc&) = delete;
    TCRC32Calc& operator=(const TCRC32Calc&) = delete;

    void Reset() noexcept;                                  // FCRC := 0xFFFFFFFF
    void Update(const void* data, std::int32_t len) noexcept;
    std::uint32_t GetCRC() const noexcept;                  // FCRC xor 0xFFFFFFFF

    // Opens an existing regular file for reading (never blocks); closes any open file first.
    bool OpenFile(const std::string& name, bool randomAccess) noexcept;
    // The same for a regular file opened by the caller (TFileHandle::OpenRead*); takes it over.
    bool OpenFile(platform::TFileHandle&& opened, bool randomAccess) noexcept;
    void CloseFile() noexcept;
    // Hands the open file over (to be closed elsewhere); the reader is left without one.
    platform::TFileHandle TakeFile() noexcept;
    bool SeekTo(std::int64_t offset) noexcept;
    bool ReadBlock(void* buffer, std::int32_t count) noexcept;
    // CRC-32 of `count` bytes at `offset` of the open file; 0 on any failure.
    std::uint32_t BlockCRC(std::int32_t count, std::int64_t offset) noexcept;

    // Writes back the open file's pending pages and drops its cached ones, so that the
    // reads that follow come from the device (verification only). Errors are ignored.
    void DropCachedPages() noexcept;

    std::int64_t FileSize() const noexcept { return FFileSize; }
    // Why the first read of the open file that failed did (errno); 0 while none did, and for
    // a read cut short by the end of the file.
    std::int32_t ReadError() const noexcept { return FReadError; }
    bool IsOpen() const noexcept { return FHandle.IsOpen(); }

    // Test seam (platform/Seam.h): while set, BlockCRC asks it before each sample buffer
    // allocation with the bytes wanted; true fails the allocation as if memory were
    // exhausted (BlockCRC then answers 0). Process-wide.
    using TAllocationSeam = std::function<bool(std::size_t bytes)>;
    static TAllocationSeam SetAllocationSeam(TAllocationSeam replacement);

private:
    std::uint32_t FCRC;
    std::int64_t FFileSize;
    platform::TFileHandle FHandle;
    std::int64_t FPosition = 0;
    std::int32_t FReadError = 0;
    // One sample buffer, grown to the largest count asked for and kept for the next call:
    // bounded by one sample (at most 20 MiB), and a recording of many files does not fault
    // fresh pages in for every sample.
    std::unique_ptr<unsigned char[]> FBuffer;
    std::size_t FBufferSize = 0;
};

}  // namespace kelvaro
