// Checksum files: the digests against their published vectors, the line forms as the GNU tools
// and SFV writers produce them, and the reader over every form, line end and malformed line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ChecksumFile.h"

namespace kelvaro {
namespace {

// Gives the whole text to a single Update and returns the digest as hex. The length comes from
// data.size(), not from a terminator. The readiness check is an EXPECT because gtest's ASSERT
// macros return without a value and so cannot stand in a function that returns a string.
std::string Sum(TChecksumAlgorithm a, const std::string& data) {
    TChecksum c(a);
    EXPECT_TRUE(c.Ready());
    c.Update(data.data(), data.size());
    return HexOf(c.Finish());
}

// Data is a plain C string and becomes a std::string in the call to Sum, so a vector that contains
// a NUL byte would be cut off there. Hex has to be lower case, as HexOf writes it.
struct TVector {
    TChecksumAlgorithm Algorithm;
    const char* Data;
    const char* Hex;
};

// FIPS 180 / RFC 1321 test vectors, and the CRC-32 check value.
const TVector kVectors[] = {
    {TChecksumAlgorithm::Crc32, "123456789", "cbf43926"},
    {TChecksumAlgorithm::Crc32, "", "00000000"},
    {TChecksumAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {TChecksumAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {TChecksumAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {TChecksumAlgorithm::Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {TChecksumAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {TChecksumAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {TChecksumAlgorithm::Sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
};

TEST(Checksums, KnownVectors) {
    // EXPECT lets the loop go on after a wrong digest, so one run shows which algorithms are off.
    for (const auto& v : kVectors)
        EXPECT_EQ(Sum(v.Algorithm, v.Data), v.Hex) << AlgorithmName(v.Algorithm) << " of \"" << v.Data << '"';
}

// A million 'a' fed in uneven pieces, as the reader feeds chunks: the published value.
TEST(Checksums, PiecesGiveTheSameAsOneRun) {
    const std::string million(1000000, 'a');
    struct TCase {
        TChecksumAlgorithm Algorithm;
        const char* Hex;
    } cases[] = {
        {TChecksumAlgorithm::Sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {TChecksumAlgorithm::Sha1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {TChecksumAlgorithm::Md5, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        TChecksum sum(c.Algorithm);
        std::size_t at = 0;
        // The pieces are 1, 4, 13, 40, 121 and so on, each three times the last plus one. They end
        // away from the 64-byte blocks of these three algorithms: after four pieces 58 bytes are
        // in, and the fifth has to complete that block before it goes on.
        for (std::size_t piece = 1; at < million.size(); piece = piece * 3 + 1) {
            // Cuts the last piece to what is left: after twelve pieces 398574 bytes are in, the
            // next would be 797161 long, and only 601426 remain.
            const std::size_t n = std::min(piece, million.size() - at);
            sum.Update(million.data() + at, n);
            at += n;
        }
        EXPECT_EQ(HexOf(sum.Finish()), c.Hex) << AlgorithmName(c.Algorithm);
    }
}

TEST(Checksums, AlgorithmByFileName) {
    // The last path component alone decides, whatever its case: "dir/x.sfv/SHA1SUMS" is SHA-1
    // although its folder looks like an SFV file. A known sums name may be followed by further
    // extensions, but not by more letters, so "SHA256SUMSX" gives nothing. A bare "md5" is neither
    // an extension nor a sums name.
    struct TCase {
        const char* Name;
        std::optional<TChecksumAlgorithm> Expected;
    } cases[] = {
        {"disc.sfv", TChecksumAlgorithm::Crc32},   {"DISC.SFV", TChecksumAlgorithm::Crc32},
        {"a.md5", TChecksumAlgorithm::Md5},        {"a.sha1", TChecksumAlgorithm::Sha1},
        {"a.SHA256", TChecksumAlgorithm::Sha256},  {"a.sha512", TChecksumAlgorithm::Sha512},
        {"SHA256SUMS", TChecksumAlgorithm::Sha256}, {"MD5SUMS", TChecksumAlgorithm::Md5},
        {"sha1sum.txt", TChecksumAlgorithm::Sha1}, {"SHA512SUMS.asc.txt", TChecksumAlgorithm::Sha512},
        {"dir/x.sfv/SHA1SUMS", TChecksumAlgorithm::Sha1},
        {"sums.txt", std::nullopt},                {"SHA256SUMSX", std::nullopt},
        {"md5", std::nullopt},                     {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AlgorithmForFileName(c.Name), c.Expected) << c.Name;
}

// The lines as sha256sum (coreutils 9) and rhash --sfv write them.
TEST(ChecksumLines, WrittenAsTheToolsWriteThem) {
    // Two raw bytes are enough here, since GnuLine writes the bytes it gets as lower-case hex
    // without asking for a full digest length.
    const std::string sum = std::string("\x01\xab", 2);
    // The length is given because the value starts with NUL bytes; built from the literal alone
    // the string would be empty. SfvLine writes the four bytes as eight upper-case digits,
    // 000001AB.
    const std::string crc = std::string("\0\0\x01\xab", 4);
    struct TCase {
        bool Sfv;
        const char* Name;
        // Tells whether a backslash in Name parts folders or belongs to the name itself. As a
        // separator it is written as it stands. As part of the name it is doubled in a GNU line,
        // which then starts with a backslash, and it makes SfvLine refuse the name.
        bool BackslashIsSeparator;
        // False for names the form cannot carry. SFV has no escapes, so a line break, a leading
        // ";" or a blank at either end leaves no line that would read back as the same name.
        bool Fits;
        const char* Line;
    } cases[] = {
        {false, "a b", false, true, "01ab  a b\n"},
        {false, "sub/\xC3\x84.txt", false, true, "01ab  sub/\xC3\x84.txt\n"},
        {false, "x\\y", false, true, "\\01ab  x\\\\y\n"},
        {false, "nl\nx", false, true, "\\01ab  nl\\nx\n"},
        {false, "cr\rx", false, true, "\\01ab  cr\\rx\n"},
        {false, "sub\\a b", true, true, "01ab  sub\\a b\n"},
        {false, "sub\\n\nx", true, true, "\\01ab  sub\\n\\nx\n"},
        {false, "", false, false, ""},
        {true, "a b", false, true, "a b 000001AB\n"},
        {true, "sub/\xC3\x84.txt", false, true, "sub/\xC3\x84.txt 000001AB\n"},
        {true, "sub\\a", true, true, "sub\\a 000001AB\n"},
        {true, "x\\y", false, false, ""},
        {true, "nl\nx", false, false, ""},
        {true, ";comment", false, false, ""},
        {true, " lead", false, false, ""},
        {true, "trail ", false, false, ""},
        {true, "\xEF\xBB\xBF" "bom", false, false, ""},
        {true, "MD5 (x) =", false, true, "MD5 (x) = 000001AB\n"},
        {true, "CRC32 (x) =", false, false, ""},  // would read as a tag line of "x"
    };
    for (const auto& c : cases) {
        std::string line;
        const bool fits = c.Sfv ? SfvLine(crc, c.Name, c.BackslashIsSeparator, line)
                                : GnuLine(sum, c.Name, c.BackslashIsSeparator, line);
        EXPECT_EQ(fits, c.Fits) << c.Name;
        // The text is compared only for names that fit; what a refused call leaves in the string
        // is not laid down here.
        if (fits) {
            EXPECT_EQ(line, c.Line) << c.Name;
        }
    }
    std::string line;
    // Stands outside the table because the table's names are C strings, which would end at the
    // NUL. GNU escapes cover the backslash, line feed and carriage return, so a NUL byte leaves no
    // line to write.
    EXPECT_FALSE(GnuLine(sum, std::string("a\0b", 3), false, line));
}

TEST(ChecksumLines, SfvHeaderIsComments) {
    const std::string h = SfvHeader("Erstellt mit Kelvaro 1.0", "2027-01-02 06:00:00 UTC");
    EXPECT_EQ(h, "; Erstellt mit Kelvaro 1.0\n; 2027-01-02 06:00:00 UTC\n;\n");
    const auto parsed = ParseChecksumFile(h + "a 0000000A\n");
    EXPECT_EQ(parsed.Skipped, 3);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    EXPECT_EQ(parsed.Entries[0].Line, 4);
}

// Every name written is read back as it was, in each form.
TEST(ChecksumLines, ReadBackAsWritten) {
    // The BOM literal is split in two because "b" is a hex digit and would otherwise be taken into
    // the escape before it. The last names resemble the start of a BSD tag line or its separator,
    // to check that the reader does not mistake them for one.
    const std::vector<std::string> names = {"a b", "x\\y", "nl\nx", "cr\rx", "\xC3\x84/\xC3\xB6 .txt", "*star", "\xEF\xBB\xBF" "bom",
                                            " lead", "tail ", "\\", "h(1) = x", "MD5 (x) =", "CRC32 (x) ="};
    for (const auto a : {TChecksumAlgorithm::Md5, TChecksumAlgorithm::Sha1, TChecksumAlgorithm::Sha256,
                         TChecksumAlgorithm::Sha512, TChecksumAlgorithm::Crc32}) {
        // A checksum of the full size is needed, since a GNU line does not name its algorithm and
        // the reader has to tell it from the number of digits: 16 bytes give 32 digits, hence MD5.
        const std::string sum(ChecksumSize(a), '\x5a');
        for (const auto& name : names) {
            std::string line;
            const bool fits = a == TChecksumAlgorithm::Crc32 ? SfvLine(sum, name, false, line)
                                                             : GnuLine(sum, name, false, line);
            // A refused name has nothing to read back. Which names are refused is settled in
            // WrittenAsTheToolsWriteThem.
            if (!fits) continue;
            const auto parsed = ParseChecksumFile(line);
            ASSERT_EQ(parsed.Entries.size(), 1u) << line;
            EXPECT_EQ(parsed.Entries[0].Name, name) << line;
            EXPECT_EQ(parsed.Entries[0].Algorithm, a) << line;
            EXPECT_EQ(parsed.Entries[0].Checksum, sum) << line;
        }
    }
}

// Both are digests of "abc", held as std::string so that the cases below can join them to literals
// with "+".
const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";

// A Text must yield exactly one entry, with this Algorithm and Name, and no malformed line.
struct TReadCase {
    const char* What;
    std::string Text;
    TChecksumAlgorithm Algorithm;
    std::string Name;
};

TEST(ChecksumReader, EveryForm) {
    // The separator of a GNU line is exactly two characters, a blank and then a blank or "*". Four
    // blanks before "two" therefore give the name "  two". A single blank before the last eight
    // digits makes it an SFV line, even if the name is itself 64 hex digits. In a tag line the
    // last ") = " ends the name.
    const std::vector<TReadCase> cases = {
        {"GNU text", kSha256Abc + "  a b\n", TChecksumAlgorithm::Sha256, "a b"},
        {"GNU binary", kSha256Abc + " *a b\n", TChecksumAlgorithm::Sha256, "a b"},
        {"GNU upper-case hex", "900150983CD24FB0D6963F7D28E17F72  m\n", TChecksumAlgorithm::Md5, "m"},
        {"GNU escaped", "\\" + kSha256Abc + "  x\\\\y\\nz\\r\n", TChecksumAlgorithm::Sha256, "x\\y\nz\r"},
        {"GNU without line end", kMd5Abc + "  last", TChecksumAlgorithm::Md5, "last"},
        {"GNU CRLF", kMd5Abc + "  win\r\n", TChecksumAlgorithm::Md5, "win"},
        {"GNU with BOM", "\xEF\xBB\xBF" + kMd5Abc + "  bom\n", TChecksumAlgorithm::Md5, "bom"},
        {"GNU name of two blanks", kMd5Abc + "    two\n", TChecksumAlgorithm::Md5, "  two"},
        {"BSD tag", "SHA256 (a (1).txt) = " + kSha256Abc + "\n", TChecksumAlgorithm::Sha256, "a (1).txt"},
        {"BSD tag MD5", "MD5 (x) = " + kMd5Abc + "\r\n", TChecksumAlgorithm::Md5, "x"},
        {"BSD tag escaped", "\\SHA256 (n\\nl) = " + kSha256Abc + "\n", TChecksumAlgorithm::Sha256, "n\nl"},
        {"BSD tag name with ) = ", "SHA256 (a) = b) = " + kSha256Abc + "\n", TChecksumAlgorithm::Sha256,
         "a) = b"},
        {"SFV", "disc 1/track.flac CBF43926\n", TChecksumAlgorithm::Crc32, "disc 1/track.flac"},
        {"SFV lower case, blanks", "name   cbf43926  \r\n", TChecksumAlgorithm::Crc32, "name"},
        {"SFV after comments", "; made by\n;\n\nfile CBF43926\n", TChecksumAlgorithm::Crc32, "file"},
        {"SFV name of 64 hex digits", kSha256Abc + " CBF43926\n", TChecksumAlgorithm::Crc32, kSha256Abc},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseChecksumFile(c.Text);
        ASSERT_EQ(parsed.Entries.size(), 1u) << c.What;
        // gtest evaluates the message only if the check fails, so Malformed[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(parsed.Malformed.empty()) << c.What << ": " << parsed.Malformed[0].Reason;
        EXPECT_EQ(parsed.Entries[0].Algorithm, c.Algorithm) << c.What;
        EXPECT_EQ(parsed.Entries[0].Name, c.Name) << c.What;
        // The size is counted in raw bytes, half the number of hex digits in the text.
        EXPECT_EQ(parsed.Entries[0].Checksum.size(), ChecksumSize(c.Algorithm)) << c.What;
    }
    // The table compares only sizes; this case also compares the decoded value.
    const auto abc = ParseChecksumFile(kSha256Abc + "  abc\n");
    ASSERT_EQ(abc.Entries.size(), 1u);
    EXPECT_EQ(HexOf(abc.Entries[0].Checksum), kSha256Abc);
}

// Malformed lines are told with their numbers; the good lines around them are kept.
TEST(ChecksumReader, MalformedLinesAreNumbered) {
    const std::string text = kMd5Abc + "  good1\n"                  // 1
                             "just some words\n"                    // 2
                             + kMd5Abc.substr(1) + "  short\n"      // 3: 31 hex digits
                             + "\\" + kMd5Abc + "  bad\\q\n"        // 4: unknown escape
                             + "SHA256 (x) = " + kMd5Abc + "\n"     // 5: wrong length for the tag
                             + kMd5Abc + "  \n"                     // 6: no name
                             + std::string("a\0b CBF43926\n", 13)   // 7: NUL
                             + "  CBF43926\n"                       // 8: no name
                             + kMd5Abc + "  good2\r\n";             // 9
    const auto parsed = ParseChecksumFile(text);
    ASSERT_EQ(parsed.Entries.size(), 2u);
    EXPECT_EQ(parsed.Entries[0].Line, 1);
    EXPECT_EQ(parsed.Entries[1].Line, 9);
    std::vector<int> lines;
    for (const auto& m : parsed.Malformed) {
        lines.push_back(m.Line);
        EXPECT_FALSE(m.Reason.empty());
    }
    // Compares the whole vector, so each bad line has to be reported once and in file order.
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    // Two good entries are enough for the file to count as a checksum file, although seven of its
    // nine lines are malformed.
    EXPECT_TRUE(parsed.Recognized());
}

TEST(ChecksumReader, ForeignFilesAreNotRecognized) {
    // The ELF text needs its length of 8 because it ends in NUL bytes, and its literal is split
    // because "E" is a hex digit. Comments and blank lines are well formed but hold no entry, so
    // they do not make a file recognized.
    const std::vector<std::string> texts = {"", "\xEF\xBB\xBF", "; only a comment\n", "\n\r\n  \n",
                                            "[MaxReadCRC]\nRead_MB=2\n", std::string("\x7f" "ELF\x02\x01\0\0", 8),
                                            "<html><body>hello</body></html>\n"};
    for (const auto& t : texts) EXPECT_FALSE(ParseChecksumFile(t).Recognized()) << t;
}

}  // namespace
}  // namespace kelvaro
