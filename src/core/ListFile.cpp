/*
 * Turns a checksum list into bytes and back, field by field in little-endian order. SerializeList
 * passes the list's entries to AppendEntry, which writes them through StoreLE; ParseList pulls the
 * same fields in the same order from a byte source, decodes them with LoadLE and hands each
 * finished entry to the sink. The two sides share only the constants, so a change of layout has to
 * be made in both.
 */
#include "core/ListFile.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/FileList.h"

namespace kelvaro::listfile {
namespace {

template <typename T>
T LoadLE(const unsigned char* p) noexcept {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    // Widening the byte to U before the shift keeps the upper half of a 64-bit value, and the
    // shifts make the result independent of the host's byte order. Bytes 49 B2 76 00 give
    // 0x0076B249.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<U>(U{p[i]} << (8 * i));
    return static_cast<T>(v);
}

template <typename T>
void StoreLE(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    const U v = static_cast<U>(value);
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(bytes, sizeof(T));
}

}  // namespace

std::size_t TMemorySource::Read(void* buffer, std::size_t count) {
    // FPos never passes the end, so the subtraction cannot wrap; at the end n is 0, which the
    // parser sees as a short read.
    const std::size_t n = std::min(count, FBytes.size() - FPos);
    if (n) std::memcpy(buffer, FBytes.data() + FPos, n);
    FPos += n;
    return n;
}

bool ParseList(TByteSource& source, std::int64_t size, const TEntrySink& sink) {
    std::int64_t position = 0;
    unsigned char head[kHeadBytes];
    unsigned char record[kRecordBytes];
    std::string name;
    while (position < size - 4) {
        if (source.Read(head, kHeadBytes) != kHeadBytes) return false;
        if (LoadLE<std::uint32_t>(head) != kMagic) return false;
        const std::int32_t length = LoadLE<std::int32_t>(head + 4);
        // Tested before the resize, where a negative length would turn into a huge size_t.
        if (length < 0 || length > kMaxNameLength) return false;
        name.resize(static_cast<std::size_t>(length));
        if (length > 0 && source.Read(name.data(), name.size()) != name.size()) return false;
        if (source.Read(record, kRecordBytes) != kRecordBytes) return false;
        TFileData data;
        data.Size = LoadLE<std::int64_t>(record);
        data.CRCHead = LoadLE<std::uint32_t>(record + 8);
        data.CRCMiddle = LoadLE<std::uint32_t>(record + 12);
        data.CRCTail = LoadLE<std::uint32_t>(record + 16);
        data.Status = LoadLE<std::int16_t>(record + 20);
        // Other flag bits are not known here and are not kept.
        data.HasCRCWhole = (LoadLE<std::uint16_t>(record + kFlagsOffset) & kFlagCRCWhole) != 0;
        data.CRCWhole = data.HasCRCWhole ? LoadLE<std::uint32_t>(record + kCRCWholeOffset) : 0;
        // A 5-byte name advances this by 8 + 32 + 5 = 45: with size 49 the loop then ends, with
        // size 50 it demands another entry.
        position += static_cast<std::int64_t>(kHeadBytes + kRecordBytes) + length;
        sink(std::move(name), data);
        // The sink may have moved the string away; clearing it gives it a known state for the next
        // resize.
        name.clear();
    }
    return true;
}

bool ParseList(std::string_view bytes, const TEntrySink& sink) {
    TMemorySource source(bytes);
    return ParseList(source, static_cast<std::int64_t>(bytes.size()), sink);
}

bool AppendEntry(std::string& out, std::string_view name, const TFileData& record) {
    if (!NameFits(name)) return false;
    StoreLE<std::uint32_t>(out, kMagic);
    StoreLE<std::int32_t>(out, static_cast<std::int32_t>(name.size()));
    out.append(name);
    StoreLE<std::int64_t>(out, record.Size);
    StoreLE<std::uint32_t>(out, record.CRCHead);
    StoreLE<std::uint32_t>(out, record.CRCMiddle);
    StoreLE<std::uint32_t>(out, record.CRCTail);
    StoreLE<std::int16_t>(out, record.Status);
    // Both branches add ten bytes (2 + 4 + 4, or 10) to the 22 already written, which keeps the
    // record at 32.
    if (record.HasCRCWhole) {
        StoreLE<std::uint16_t>(out, kFlagCRCWhole);
        StoreLE<std::uint32_t>(out, record.CRCWhole);
        out.append(4, '\0');
    } else {
        out.append(10, '\0');
    }
    return true;
}

std::string SerializeList(const TFileList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) (void)AppendEntry(out, list.Name(i), list.Record(i));
    return out;
}

}  // namespace kelvaro::listfile
