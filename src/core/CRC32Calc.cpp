#include "core/CRC32Calc.h"

#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "core/CRC32Paths.h"

namespace kelvaro {

namespace {

TCRC32Calc::TAllocationSeam GAllocationSeam;
constexpr std::int64_t kSmallestSampleLength = 1048576;

}  // namespace

TCRC32Calc::TAllocationSeam TCRC32Calc::SetAllocationSeam(TAllocationSeam replacement) {
    return std::exchange(GAllocationSeam, std::move(replacement));
}

TCRC32Calc::TCRC32Calc() noexcept : FCRC(0xFFFFFFFFu), FFileSize(0) {}

TCRC32Calc::~TCRC32Calc() { CloseFile(); }

void TCRC32Calc::Reset() noexcept { FCRC = 0xFFFFFFFFu; }

/*
 * Update: feeds `len` bytes, first to last, into the register. `len` 0 (or, defensively, a
 * negative `len`) leaves it unchanged. The result equals the reference byte loop,
 *     FCRC := T[(FCRC xor b) and $FF] xor (FCRC shr 8),
 * computed by the fastest path the processor offers (CRC32Paths.h).
 * Example: Reset; Update("123456789", 9); GetCRC -> 0xCBF43926.
 */
void TCRC32Calc::Update(const void* data, std::int32_t len) noexcept {
    if (len <= 0 || data == nullptr) return;
    FCRC = crc32::Update(FCRC, data, static_cast<std::size_t>(len));
}

std::uint32_t TCRC32Calc::GetCRC() const noexcept { return FCRC ^ 0xFFFFFFFFu; }

/*
 * OpenFile: closes any open file, then opens `name` for reading (only a regular
 * file opens, and opening never blocks). On success the size is taken from the file system and
 * the random-access hint given when asked for; on failure no file is open and FFileSize is 0.
 * Example: OpenFile("/no/such/file", true) -> false, IsOpen() false, FileSize() 0.
 */
bool TCRC32Calc::OpenFile(const std::string& name, bool randomAccess) noexcept {
    platform::TFileHandle opened;
    (void)opened.OpenRead(name);
    return OpenFile(std::move(opened), randomAccess);
}

// The same for a file that the caller has opened already (a walk opens a file through its
// open folder); a handle that is not open gives false.
bool TCRC32Calc::OpenFile(platform::TFileHandle&& opened, bool randomAccess) noexcept {
    CloseFile();
    FFileSize = 0;
    FPosition = 0;
    FReadError = 0;
    if (!opened.IsOpen()) return false;
    FHandle = std::move(opened);
    FFileSize = FHandle.Size();
    // The hint only stops read-ahead between samples. A file no larger than the smallest
    // sample length (1 MiB) is read whole by one read from offset 0, where it changes
    // nothing, so those files, most of a typical tree, are spared the system call.
    if (randomAccess && FFileSize > kSmallestSampleLength) FHandle.AdviseRandom();
    return true;
}

void TCRC32Calc::CloseFile() noexcept {
    FHandle.Close();
    FPosition = 0;
}

platform::TFileHandle TCRC32Calc::TakeFile() noexcept {
    FPosition = 0;
    return std::move(FHandle);
}

/*
 * SeekTo: sets the position for the next ReadBlock to `offset` bytes from the start. Needs an
 * open file. A position beyond the end is accepted (the read that follows comes up short); a
 * negative one is refused, as SetFilePointer refuses it.
 * Example: a 10-byte file: SeekTo(20) -> true, then ReadBlock(buf, 1) -> false.
 */
bool TCRC32Calc::SeekTo(std::int64_t offset) noexcept {
    if (!FHandle.IsOpen() || offset < 0) return false;
    FPosition = offset;
    return true;
}

/*
 * ReadBlock: reads `count` bytes at the current position. True only if exactly `count` bytes
 * arrived; then, and only then, they are fed to Update. The position moves past the bytes
 * that did arrive. A negative count reads nothing and gives false; count 0 gives true when a
 * file is open.
 * Example: a 10-byte file at position 6: ReadBlock(buf, 4) -> true; ReadBlock(buf, 5) -> false
 * and the register keeps its value.
 */
bool TCRC32Calc::ReadBlock(void* buffer, std::int32_t count) noexcept {
    if (!FHandle.IsOpen() || count < 0) return false;
    std::size_t delivered = 0;
    errno = 0;
    const bool complete =
        FHandle.ReadAt(buffer, static_cast<std::size_t>(count), FPosition, &delivered);
    FPosition += static_cast<std::int64_t>(delivered);
    if (!complete) {
        if (FReadError == 0) FReadError = errno;
        return false;
    }
    Update(buffer, count);
    return true;
}

/*
 * BlockCRC: the CRC-32 of the `count` bytes at `offset` of the open file; 0 on any failure:
 * no open file, a refused seek, a failed allocation, a short read or a read error. Count 0 at a
 * valid offset gives the CRC of no bytes, 0; a negative count reads nothing and gives 0.
 * The file stays open. Example: a file holding "123456789": BlockCRC(9, 0) -> 0xCBF43926,
 * BlockCRC(10, 0) -> 0, BlockCRC(4, 5) -> CRC-32 of "6789".
 */
std::uint32_t TCRC32Calc::BlockCRC(std::int32_t count, std::int64_t offset) noexcept {
    if (!FHandle.IsOpen()) return 0;
    if (!SeekTo(offset)) return 0;
    Reset();
    if (count > 0 && GAllocationSeam && GAllocationSeam(static_cast<std::size_t>(count))) return 0;
    if (count > 0 && static_cast<std::size_t>(count) > FBufferSize) {
        FBuffer.reset();
        FBufferSize = 0;
        FBuffer.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(count)]);
        if (!FBuffer) return 0;  // out of memory: the failure stays here
        FBufferSize = static_cast<std::size_t>(count);
    }
    if (!ReadBlock(FBuffer.get(), count)) return 0;
    return GetCRC();
}

void TCRC32Calc::DropCachedPages() noexcept { FHandle.DropCache(); }

}  // namespace kelvaro
