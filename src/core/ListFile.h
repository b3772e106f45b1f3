// The byte layout of the checksum list file, apart from any file: entries of
//   magic 49 B2 76 00 | name length L (int32, 0..1000) | L name bytes | 32-byte record
// with the record's Size (int64), CRCHead, CRCMiddle, CRCTail (uint32), Status (int16) and
// 10 further bytes, all little-endian, unaligned; no header, count or trailer. Of those, bytes
// 22-23 of the record are a flag word and 24-27 the CRC-32 over the whole file, present when
// the flag word's bit 0 is set; 28-31 are zero. A record without that CRC has all ten zero,
// so a reader that ignores them reads every list the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/FileData.h"

namespace kelvaro {

class TFileList;

namespace listfile {

inline constexpr std::uint32_t kMagic = 0x0076B249;
inline constexpr std::int32_t kMaxNameLength = 1000;
inline constexpr std::size_t kHeadBytes = 8;     // magic and name length
inline constexpr std::size_t kRecordBytes = 32;
inline constexpr std::size_t kFlagsOffset = 22;     // within the record
inline constexpr std::size_t kCRCWholeOffset = 24;  // within the record
inline constexpr std::uint16_t kFlagCRCWhole = 1;   // bytes 24-27 hold the whole-file CRC

// Where the parser takes its bytes from. Read returns the number of bytes stored in `buffer`;
// fewer than asked means the data ended or could not be read.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
};

// A source over bytes in memory.
class TMemorySource : public TByteSource {
public:
    explicit TMemorySource(std::string_view bytes) : FBytes(bytes) {}
    std::size_t Read(void* buffer, std::size_t count) override;

private:
    std::string_view FBytes;
    std::size_t FPos = 0;
};

// Called once per entry read; may throw (then parsing ends with the exception).
using TEntrySink = std::function<void(std::string&& name, const TFileData& record)>;

// Reads entries while the position is below size - 4 (signed 64-bit): up to 4 bytes behind
// the last whole entry are ignored, 5 or more must form an entry. False on a short read, a
// wrong magic or a name length outside 0..1000; entries handed to `sink` before that stay
// handed. Allocates at most one name of 1000 bytes at a time, whatever the bytes claim.
// Example: 4 bytes "abcd" give true and no entry; 5 bytes "abcde" give false.
bool ParseList(TByteSource& source, std::int64_t size, const TEntrySink& sink);
bool ParseList(std::string_view bytes, const TEntrySink& sink);

// Whether a name can be stored: a longer one would make the whole file unreadable.
inline bool NameFits(std::string_view name) noexcept {
    return name.size() <= static_cast<std::size_t>(kMaxNameLength);
}

// Appends one entry's bytes to `out`; Path is not stored. Without a whole-file CRC the last ten
// bytes are zero, as in every list written before it existed. A name that does not fit
// (NameFits) appends nothing and gives false, so that no list is ever written that cannot be
// read back. Example: a name of 1,001 bytes gives false and leaves `out` as it was.
bool AppendEntry(std::string& out, std::string_view name, const TFileData& record);
// The whole file image of a list, in list order, without the entries whose names do not fit.
std::string SerializeList(const TFileList& list);

}  // namespace listfile
}  // namespace kelvaro
