// Independent expectations for the run tests: a plain bitwise CRC-32, the sample geometry,
// and a reader of the list file format, none of them sharing code with what they check.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kelvaro::testsupport {

inline std::uint32_t PlainCrc32(const std::string& data, std::int64_t offset, std::int64_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::int64_t i = offset; i < offset + length; ++i) {
        crc ^= static_cast<unsigned char>(data[static_cast<size_t>(i)]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

struct TExpectedPrint {
    std::uint32_t Head, Middle, Tail;
};

// Head [0, B), middle around S/2 for S > M, tail [S-B, S); short files one sample.
inline TExpectedPrint ExpectedPrint(const std::string& content, std::int64_t b, std::int64_t m) {
    const auto s = static_cast<std::int64_t>(content.size());
    if (s <= b) {
        const std::uint32_t h = s == 0 ? 0 : PlainCrc32(content, 0, s);
        return {h, h, h};
    }
    const std::uint32_t h = PlainCrc32(content, 0, b);
    const std::uint32_t mid = s > m ? PlainCrc32(content, s / 2 - b / 2, b) : h;
    return {h, mid, PlainCrc32(content, s - b, b)};
}

struct TStoredEntry {
    std::string Name;
    std::int64_t Size = 0;
    std::uint32_t Head = 0, Middle = 0, Tail = 0;
    std::int16_t Status = 0;
    std::string Last10;  // the record's bytes 22-31, as stored
};

// Parses the list file: per entry magic 0x0076B249, name length, name, 32-byte record.
// Sets ok to false on anything malformed, and on any of the last ten record bytes not zero
// unless `reservedIgnored` (then it reads as a reader that ignores them does).
inline std::vector<TStoredEntry> ReadListFile(const std::string& path, bool& ok, bool reservedIgnored = false) {
    const std::string bytes = ReadWholeFile(path);
    std::vector<TStoredEntry> entries;
    ok = true;
    std::size_t pos = 0;
    auto take = [&](void* dst, std::size_t n) {
        if (pos + n > bytes.size()) return false;
        std::memcpy(dst, bytes.data() + pos, n);
        pos += n;
        return true;
    };
    while (pos < bytes.size()) {
        std::uint32_t magic = 0;
        std::int32_t len = 0;
        TStoredEntry e;
        if (!take(&magic, 4) || magic != 0x0076B249u || !take(&len, 4) || len < 0 || len > 1000) {
            ok = false;
            break;
        }
        e.Name.resize(static_cast<std::size_t>(len));
        char rec[32];
        if (!take(e.Name.data(), e.Name.size()) || !take(rec, 32)) {
            ok = false;
            break;
        }
        std::memcpy(&e.Size, rec, 8);
        std::memcpy(&e.Head, rec + 8, 4);
        std::memcpy(&e.Middle, rec + 12, 4);
        std::memcpy(&e.Tail, rec + 16, 4);
        std::memcpy(&e.Status, rec + 20, 2);
        e.Last10.assign(rec + 22, 10);
        for (int i = 22; i < 32 && !reservedIgnored; ++i)
            if (rec[i] != 0) ok = false;  // reserved bytes are written as zeros
        entries.push_back(e);
    }
    return entries;
}

// B = 1 MiB and M = 3 MiB, so that a file of a few MiB gets a middle sample.
inline const char* const kSmallSamplesIni = "[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=3\n";
inline constexpr std::int64_t kSmallB = 1048576;
inline constexpr std::int64_t kSmallM = 3 * 1048576;

}  // namespace kelvaro::testsupport
