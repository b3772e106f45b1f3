// libFuzzer target over the checksum-file reader: whatever the bytes, reading must end
// without a crash or a hang; every entry holds a checksum of its algorithm's size and a name,
// in the order of its lines; and every entry that the writer of its form can hold is read
// back from the written line as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ChecksumFile.h"

namespace {

using namespace kelvaro;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TChecksumFileContents contents = ParseChecksumFile(text);
    std::int32_t lastLine = 0;
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    Check(contents.Entries.size() + contents.Malformed.size() + static_cast<std::size_t>(contents.Skipped) <= lines);
    for (const TChecksumEntry& e : contents.Entries) {
        Check(e.Checksum.size() == ChecksumSize(e.Algorithm));
        Check(!e.Name.empty());
        Check(e.Line > lastLine && static_cast<std::size_t>(e.Line) <= lines);
        lastLine = e.Line;
        std::string line;
        const bool fits = e.Algorithm == TChecksumAlgorithm::Crc32 ? SfvLine(e.Checksum, e.Name, false, line)
                                                                   : GnuLine(e.Checksum, e.Name, false, line);
        if (!fits) continue;
        const TChecksumFileContents again = ParseChecksumFile(line);
        Check(again.Entries.size() == 1);
        Check(again.Entries[0].Name == e.Name);
        Check(again.Entries[0].Checksum == e.Checksum);
        Check(again.Entries[0].Algorithm == e.Algorithm);
    }
    for (const TMalformedLine& m : contents.Malformed) Check(m.Line >= 1 && !m.Reason.empty());
    return 0;
}
