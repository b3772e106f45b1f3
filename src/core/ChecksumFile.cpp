/*
 * Reads and writes text lists of file checksums and computes the checksums they hold. Parsing cuts
 * the text into lines and tries each one as a BSD tag line, a GNU line and an SFV line, in that
 * order; the result holds entries, malformed lines with a reason, and a count of skipped lines.
 * The two line writers produce the GNU and SFV forms, and the SFV writer runs its own line through
 * the same parser before accepting it. Checksums travel as raw bytes and become hex only in the
 * text. TChecksum takes data piece by piece through Update until Finish hands out those bytes.
 */
#include "core/ChecksumFile.h"

#include <algorithm>

#include "core/CRC32Paths.h"

namespace kelvaro {
namespace {

// Changes ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass unchanged.
char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty string is refused, because all_of alone would answer true for it.
bool IsHex(std::string_view s) noexcept {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return HexValue(c) >= 0; });
}

// The caller must have checked the digits, since the -1 of HexValue would go into the sum
// unnoticed. "CB" gives 12 * 16 + 11 = 203, the byte 0xCB. An odd last digit would be dropped.
std::string BytesOfHex(std::string_view hex) {
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
    return out;
}

// Eight digits are left out on purpose of the form: a CRC-32 is recognised in a tag line or at the
// end of an SFV line, not at the start of a GNU line.
std::optional<TChecksumAlgorithm> AlgorithmOfHexLength(std::size_t n) noexcept {
    switch (n) {
    case 32: return TChecksumAlgorithm::Md5;
    case 40: return TChecksumAlgorithm::Sha1;
    case 64: return TChecksumAlgorithm::Sha256;
    case 128: return TChecksumAlgorithm::Sha512;
    default: return std::nullopt;
    }
}

// The tags of the BSD form, as the GNU tools write them with --tag.
std::optional<TChecksumAlgorithm> AlgorithmOfTag(std::string_view tag) noexcept {
    if (tag == "MD5") return TChecksumAlgorithm::Md5;
    if (tag == "SHA1") return TChecksumAlgorithm::Sha1;
    if (tag == "SHA256") return TChecksumAlgorithm::Sha256;
    if (tag == "SHA512") return TChecksumAlgorithm::Sha512;
    if (tag == "CRC32") return TChecksumAlgorithm::Crc32;
    return std::nullopt;
}

// Undoes the GNU escaping of a name: "\\", "\n", "\r"; false for any other escape.
bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the name has none
        // and makes the escape invalid.
        if (++i >= in.size()) return false;
        switch (in[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// The literal is split after \xBC because a hex escape takes in every hex digit that follows, and
// the "f" of "fsumme" is one.
const char* const kNoForm = "keine Pr\xC3\xBC" "fsummenzeile (weder SFV noch md5sum/sha*sum)";
const char* const kBadEscape = "ung\xC3\xBCltige Maskierung mit \\ im Namen";
const char* const kNoName = "kein Dateiname";
const char* const kNulByte = "Nullbyte in der Zeile";
const char* const kWrongLength = "Pr\xC3\xBC" "fsumme hat nicht die L\xC3\xA4nge des Verfahrens";

// One line without its end; an entry, or the reason it is none.
std::optional<TChecksumEntry> ParseLine(std::string_view line, std::string& reason) {
    if (line.find('\0') != std::string_view::npos) {
        reason = kNulByte;
        return std::nullopt;
    }
    // A leading backslash marks the whole line as escaped. The tag and GNU forms work on the body
    // behind it, the SFV form on the full line.
    const bool escaped = !line.empty() && line.front() == '\\';
    const std::string_view body = escaped ? line.substr(1) : line;
    TChecksumEntry e;
    // Stores the name, unescaped if the line is marked so. On false the reason is set and
    // ParseLine gives up at once, without trying the remaining forms.
    auto named = [&](std::string_view rawName) -> bool {
        if (rawName.empty()) {
            reason = kNoName;
            return false;
        }
        if (!escaped) {
            e.Name.assign(rawName);
            return true;
        }
        if (!Unescape(rawName, e.Name)) {
            reason = kBadEscape;
            return false;
        }
        return true;
    };

    // Remembers a tag line whose hex digits have the wrong count. It only selects the final
    // reason, once the GNU and SFV forms have failed as well.
    bool wrongLength = false;
    // BSD tag: "TAG (name) = hex", the name up to the last ") = ".
    if (const auto open = body.find(" ("); open != std::string_view::npos && open > 0) {
        if (const auto alg = AlgorithmOfTag(body.substr(0, open))) {
            // Searching from the end lets the name itself contain ") = ": in "MD5 (a) = b) = ..."
            // the name is "a) = b".
            const auto close = body.rfind(") = ");
            if (close != std::string_view::npos && close >= open + 2) {
                const std::string_view hex = body.substr(close + 4);
                if (IsHex(hex) && hex.size() != 2 * ChecksumSize(*alg)) {
                    wrongLength = true;  // unless another form takes the line
                } else if (IsHex(hex)) {
                    if (!named(body.substr(open + 2, close - open - 2))) return std::nullopt;
                    e.Algorithm = *alg;
                    e.Checksum = BytesOfHex(hex);
                    return e;
                }
            }
        }
    }
    // GNU: "hex  name" (text) or "hex *name" (binary).
    {
        // The count of leading hex digits picks the algorithm, so 32 digits mean MD5. The
        // separator must follow directly; a line that ends right after it passes this test and is
        // then refused for its empty name.
        std::size_t n = 0;
        while (n < body.size() && HexValue(body[n]) >= 0) ++n;
        if (const auto alg = AlgorithmOfHexLength(n);
            alg && n + 1 < body.size() && body[n] == ' ' && (body[n + 1] == ' ' || body[n + 1] == '*')) {
            if (!named(body.substr(n + 2))) return std::nullopt;
            e.Algorithm = *alg;
            e.Checksum = BytesOfHex(body.substr(0, n));
            return e;
        }
    }
    // SFV: "name CRC32", blanks between; never escaped.
    {
        std::string_view rest = line;
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
        // Splitting at the last blank allows blanks in the name: in "my file.bin CBF43926" the
        // blank is at 11, and 20 - 11 - 1 leaves the 8 digits required.
        const auto blank = rest.find_last_of(" \t");
        if (blank != std::string_view::npos && rest.size() - blank - 1 == 8 && IsHex(rest.substr(blank + 1))) {
            std::string_view name = rest.substr(0, blank);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            if (name.empty()) {
                reason = kNoName;
                return std::nullopt;
            }
            e.Name.assign(name);
            e.Algorithm = TChecksumAlgorithm::Crc32;
            e.Checksum = BytesOfHex(rest.substr(blank + 1));
            return e;
        }
    }
    reason = wrongLength ? kWrongLength : kNoForm;
    return std::nullopt;
}

}  // namespace

// These spellings are also matched as file extensions and, with "sum" or "sums" added, as file
// name stems in AlgorithmForFileName. Changing one changes which files are recognised.
const char* AlgorithmName(TChecksumAlgorithm algorithm) noexcept {
    switch (algorithm) {
    case TChecksumAlgorithm::Crc32: return "crc32";
    case TChecksumAlgorithm::Md5: return "md5";
    case TChecksumAlgorithm::Sha1: return "sha1";
    case TChecksumAlgorithm::Sha256: return "sha256";
    case TChecksumAlgorithm::Sha512: return "sha512";
    }
    return "";
}

std::optional<TChecksumAlgorithm> AlgorithmNamed(std::string_view name) noexcept {
    for (const auto a : {TChecksumAlgorithm::Crc32, TChecksumAlgorithm::Md5, TChecksumAlgorithm::Sha1,
                         TChecksumAlgorithm::Sha256, TChecksumAlgorithm::Sha512})
        if (name == AlgorithmName(a)) return a;
    return std::nullopt;
}

// Counts bytes, not hex digits; ParseLine doubles it to check a tag line.
std::size_t ChecksumSize(TChecksumAlgorithm algorithm) noexcept {
    switch (algorithm) {
    case TChecksumAlgorithm::Crc32: return 4;
    case TChecksumAlgorithm::Md5: return platform::DigestSize(platform::TDigestKind::Md5);
    case TChecksumAlgorithm::Sha1: return platform::DigestSize(platform::TDigestKind::Sha1);
    case TChecksumAlgorithm::Sha256: return platform::DigestSize(platform::TDigestKind::Sha256);
    case TChecksumAlgorithm::Sha512: return platform::DigestSize(platform::TDigestKind::Sha512);
    }
    return 0;
}

// Tries the extension first, then the stem, both without regard to case. "SHA256SUMS.txt" has no
// known extension, but its stem equals "sha256" + "sum" + "s".
std::optional<TChecksumAlgorithm> AlgorithmForFileName(std::string_view fileName) noexcept {
    const auto slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const auto dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view ext = fileName.substr(dot + 1);
        if (EqualsNoCase(ext, "sfv")) return TChecksumAlgorithm::Crc32;
        for (const auto a : {TChecksumAlgorithm::Md5, TChecksumAlgorithm::Sha1, TChecksumAlgorithm::Sha256,
                             TChecksumAlgorithm::Sha512})
            if (EqualsNoCase(ext, AlgorithmName(a))) return a;
    }
    // MD5SUMS, SHA256SUMS.txt, sha1sum: the stem before the first dot.
    const std::string_view stem = fileName.substr(0, fileName.find('.'));
    for (const auto a : {TChecksumAlgorithm::Md5, TChecksumAlgorithm::Sha1, TChecksumAlgorithm::Sha256,
                         TChecksumAlgorithm::Sha512}) {
        const std::string base = std::string(AlgorithmName(a)) + "sum";
        if (EqualsNoCase(stem, base) || EqualsNoCase(stem, base + "s")) return a;
    }
    return std::nullopt;
}

namespace {

// CRC-32 has no digest kind; the empty answer is what leaves FDigest unset and sends TChecksum to
// its own register.
std::optional<platform::TDigestKind> DigestKindOf(TChecksumAlgorithm a) noexcept {
    switch (a) {
    case TChecksumAlgorithm::Md5: return platform::TDigestKind::Md5;
    case TChecksumAlgorithm::Sha1: return platform::TDigestKind::Sha1;
    case TChecksumAlgorithm::Sha256: return platform::TDigestKind::Sha256;
    case TChecksumAlgorithm::Sha512: return platform::TDigestKind::Sha512;
    case TChecksumAlgorithm::Crc32: break;
    }
    return std::nullopt;
}

}  // namespace

TChecksum::TChecksum(TChecksumAlgorithm algorithm) noexcept : FAlgorithm(algorithm) {
    if (const auto kind = DigestKindOf(algorithm)) FDigest.emplace(*kind);
}

bool TChecksum::Ready() const noexcept { return !FDigest || FDigest->Ready(); }

// FCrc stays the raw register between calls, without the final XOR, so data fed in pieces gives
// the same CRC as data fed at once.
void TChecksum::Update(const void* data, std::size_t size) noexcept {
    if (FDigest)
        (void)FDigest->Update(data, size);
    else
        FCrc = crc32::Update(FCrc, data, size);
}

// An empty string means failure, including memory running out, which must not leave a noexcept
// method as an exception.
std::string TChecksum::Finish() noexcept {
    try {
        if (!FDigest) {
            // The final XOR turns the register into the CRC, and resetting it starts a new one.
            // The bytes go out highest first, the order BytesOfHex yields: "123456789" gives CB F4
            // 39 26.
            const std::uint32_t v = FCrc ^ 0xFFFFFFFFu;
            FCrc = 0xFFFFFFFFu;
            return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                    static_cast<char>(v)};
        }
        unsigned char out[platform::kMostDigestSize];
        if (!FDigest->Finish(out)) return {};
        return std::string(reinterpret_cast<const char*>(out), platform::DigestSize(FDigest->Kind()));
    } catch (...) {
        return {};
    }
}

std::string HexOf(std::string_view bytes, bool upper) {
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Without the cast, a byte from 0x80 up could be a negative char and index outside the
        // digits.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Each line starts with ";", so ParseChecksumFile skips all three. Neither argument may contain a
// line break, or its rest would be read as an entry.
std::string SfvHeader(std::string_view program, std::string_view date) {
    std::string h = "; ";
    h.append(program);
    h += "\n; ";
    h.append(date);
    h += "\n;\n";
    return h;
}

// Takes the checksum as raw bytes. An empty name or one with a null byte is refused, and `line`
// then keeps its old content.
bool GnuLine(std::string_view checksum, std::string_view name, bool backslashIsSeparator, std::string& line) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const bool escape = name.find_first_of(backslashIsSeparator ? "\n\r" : "\\\n\r") != std::string_view::npos;
    line.clear();
    if (escape) line += '\\';
    line += HexOf(checksum);
    line += "  ";
    for (const char c : name) {
        if (escape && c == '\\' && !backslashIsSeparator) line += "\\\\";
        else if (escape && c == '\n') line += "\\n";
        else if (escape && c == '\r') line += "\\r";
        else line += c;
    }
    line += '\n';
    return true;
}

bool SfvLine(std::string_view checksum, std::string_view name, bool backslashIsSeparator, std::string& line) {
    // The length 3 is given explicitly because the set begins with a null byte, which would
    // otherwise end the literal at once.
    if (name.empty() || name.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return false;
    if (name.front() == ';' || name.front() == ' ' || name.front() == '\t') return false;
    // On the first line a reader takes these bytes for the byte order mark.
    if (name.substr(0, 3) == "\xEF\xBB\xBF") return false;
    // ParseLine strips blanks before the checksum, so a name ending in one would come back
    // shorter.
    if (name.back() == ' ' || name.back() == '\t') return false;
    // The SFV form has no escaping, so a backslash that belongs to the name is refused rather than
    // written.
    if (!backslashIsSeparator && name.find('\\') != std::string_view::npos) return false;
    line.assign(name);
    line += ' ';
    line += HexOf(checksum, true);
    // A name that makes the line another form's (a tag line "CRC32 (x) = ...") is refused:
    // the line must read back as it was meant.
    std::string reason;
    // The name "CRC32 (x) =" would give a valid tag line for a file "x", which the name comparison
    // catches. A checksum that is not four bytes long fails here too.
    const auto back = ParseLine(line, reason);
    if (!back || back->Algorithm != TChecksumAlgorithm::Crc32 || back->Name != name) {
        line.clear();
        return false;
    }
    line += '\n';
    return true;
}

// Line numbers start at 1 and include skipped lines. A final line break adds no line: "a\nb\n" has
// two.
TChecksumFileContents ParseChecksumFile(std::string_view text) {
    TChecksumFileContents out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::int32_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line break, end is npos and end + 1 would wrap to 0, so the loop would never
        // finish; the whole rest is taken instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Leading blanks are passed over for this test only; ParseLine receives the line with
        // them.
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == ';' || line[first] == '#') {
            ++out.Skipped;
            continue;
        }
        std::string reason;
        if (auto e = ParseLine(line, reason)) {
            e->Line = lineNo;
            out.Entries.push_back(std::move(*e));
        } else {
            // A malformed line does not stop the parse; the lines after it are still read.
            out.Malformed.push_back({lineNo, std::move(reason)});
        }
    }
    return out;
}

}  // namespace kelvaro
