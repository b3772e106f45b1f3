// Standard checksum files beside the data: SFV ("name CRC32", ';' comments) and the GNU
// formats of md5sum/sha1sum/sha256sum/sha512sum (text "hex  name", binary "hex *name", and the
// BSD tag form "SHA256 (name) = hex"). Parsing and line forms only, no file access, so that any
// bytes can be given (the fuzz target does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/Digest.h"

namespace kelvaro {

enum class TChecksumAlgorithm : std::uint8_t { Crc32, Md5, Sha1, Sha256, Sha512 };

// "crc32", "md5", "sha1", "sha256", "sha512".
const char* AlgorithmName(TChecksumAlgorithm algorithm) noexcept;
std::optional<TChecksumAlgorithm> AlgorithmNamed(std::string_view name) noexcept;
// Bytes of the checksum: 4, 16, 20, 32, 64.
std::size_t ChecksumSize(TChecksumAlgorithm algorithm) noexcept;
// The algorithm a checksum file's name asks for: ".sfv" CRC-32, ".md5", ".sha1", ".sha256",
// ".sha512" (any case), or a name whose stem is one of MD5SUMS, SHA1SUMS, SHA256SUMS,
// SHA512SUMS (also with "SUM" and an extension, as "SHA256SUMS.txt"); nothing otherwise.
std::optional<TChecksumAlgorithm> AlgorithmForFileName(std::string_view fileName) noexcept;

// The checksum of a byte stream, fed in order: CRC-32 by our own code, the digests through the
// system's library (platform/io/Digest.h). Nothing throws.
class TChecksum {
public:
    explicit TChecksum(TChecksumAlgorithm algorithm) noexcept;
    TChecksum(const TChecksum&) = delete;
    TChecksum& operator=(const TChecksum&) = delete;

    TChecksumAlgorithm Algorithm() const noexcept { return FAlgorithm; }
    bool Ready() const noexcept;
    void Update(const void* data, std::size_t size) noexcept;
    // The checksum's bytes (CRC-32 big-endian, as SFV writes it); empty when it failed.
    std::string Finish() noexcept;

private:
    TChecksumAlgorithm FAlgorithm;
    std::uint32_t FCrc = 0xFFFFFFFFu;
    std::optional<platform::TDigest> FDigest;
};

// Lower-case hexadecimal of `bytes` (upper-case with `upper`).
std::string HexOf(std::string_view bytes, bool upper = false);

// ---- Writing ----------------------------------------------------------------------------------

// The header of an SFV file: comment lines naming the program and the date (given, as
// "YYYY-MM-DD HH:MM:SS").
std::string SfvHeader(std::string_view program, std::string_view date);
// One line, LF-terminated, as the tools of the format write it: GNU text mode "hex  name", a
// name holding "\", a line feed or a carriage return escaped with "\" and the line then led by
// "\" (`backslashIsSeparator`: the name's "\" are folder separators, as on Windows, and stay
// as they are). False for a name the format cannot hold: empty, or with a NUL byte; for SFV
// also a line break, a leading ';' or blank (a comment, or lost when read), a leading byte order
// mark (lost on the first line), and a "\" that is not a separator (SFV readers take it for one).
bool GnuLine(std::string_view checksum, std::string_view name, bool backslashIsSeparator, std::string& line);
bool SfvLine(std::string_view checksum, std::string_view name, bool backslashIsSeparator, std::string& line);

// ---- Reading ----------------------------------------------------------------------------------

struct TChecksumEntry {
    std::string Name;  // as the line names it, unescaped: relative to the file's folder, or absolute
    TChecksumAlgorithm Algorithm = TChecksumAlgorithm::Sha256;
    std::string Checksum;  // its bytes
    std::int32_t Line = 0;  // 1-based
};

struct TMalformedLine {
    std::int32_t Line = 0;
    std::string Reason;  // German, for the message
};

struct TChecksumFileContents {
    std::vector<TChecksumEntry> Entries;
    std::vector<TMalformedLine> Malformed;
    // Lines that were blank or comments.
    std::int32_t Skipped = 0;
    // False when not one line is a checksum line of a known form: not a checksum file.
    bool Recognized() const noexcept { return !Entries.empty(); }
};

// Reads every line of `text`: LF or CRLF, an optional UTF-8 byte order mark, ';' and '#'
// comments, blank lines skipped; the form and the algorithm from each line itself (the hex
// length, or the tag). A line led by "\" is GNU-escaped ("\\", "\n", "\r"). Never throws
// but std::bad_alloc.
TChecksumFileContents ParseChecksumFile(std::string_view text);

}  // namespace kelvaro
