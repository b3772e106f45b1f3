/*
 * Checks the byte format of list files in both directions: AppendEntry and SerializeList turn
 * entries into a byte image, and ParseList hands the entries of an image to a sink. An entry is a
 * 4-byte magic, a 4-byte name length, the name and a 32-byte record, so it takes 40 bytes plus the
 * name. The tests compare images with hand-built bytes, or cut, extend and alter good images and
 * look at the parser's answer and the entries it delivered. Small helpers build the records and
 * images and collect what the sink receives. The last tests run the parser over the seed files of
 * the fuzzer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/FileList.h"
#include "core/ListFile.h"
#include "platform/text/Collation.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

struct TEntry {
    std::string Name;
    TFileData Data;
};

// Entries holds what the sink received even when Ok is false, which the fuzz corpus test relies
// on.
struct TParsed {
    bool Ok;
    std::vector<TEntry> Entries;
};

// Moves each name out of the parser's hands and copies the record. Entries delivered before a
// failure are kept.
TParsed Parse(std::string_view bytes) {
    TParsed parsed{false, {}};
    parsed.Ok = listfile::ParseList(bytes, [&](std::string&& name, const TFileData& record) {
        parsed.Entries.push_back({std::move(name), record});
    });
    return parsed;
}

// Leaves Path and the whole-file CRC fields at their defaults. The status is 16 bits wide, as it
// is stored.
TFileData Data(std::int64_t size, std::uint32_t head, std::uint32_t middle, std::uint32_t tail,
               std::int16_t status) {
    TFileData d;
    d.Size = size;
    d.CRCHead = head;
    d.CRCMiddle = middle;
    d.CRCTail = tail;
    d.Status = status;
    return d;
}

// Takes ints so that values above 0x7F can be listed without a narrowing error, and zero bytes
// count like the others, which they would not in a plain C string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Does not look at AppendEntry's answer, so names must be at most 1000 bytes. A longer one would
// be left out, and offsets worked out from the entries would no longer fit the image.
std::string Image(const std::vector<TEntry>& entries) {
    std::string out;
    for (const auto& e : entries) listfile::AppendEntry(out, e.Name, e.Data);
    return out;
}

// Compares the stored fields except the whole-file CRC, which has tests of its own. Path must come
// back empty because it is not part of the format.
void ExpectSameEntries(const std::vector<TEntry>& got, const std::vector<TEntry>& want) {
    // Guards the indexing below. It leaves only this helper, so the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Name, want[i].Name) << i;
        EXPECT_EQ(got[i].Data.Size, want[i].Data.Size) << i;
        EXPECT_EQ(got[i].Data.CRCHead, want[i].Data.CRCHead) << i;
        EXPECT_EQ(got[i].Data.CRCMiddle, want[i].Data.CRCMiddle) << i;
        EXPECT_EQ(got[i].Data.CRCTail, want[i].Data.CRCTail) << i;
        EXPECT_EQ(got[i].Data.Status, want[i].Data.Status) << i;
        EXPECT_EQ(got[i].Data.Path, "") << i;
    }
}

// A list with every status, sizes beyond 32 bits, an empty name, 1000-byte names and bytes
// that are no UTF-8.
std::vector<TEntry> Sample() {
    // Odd values are there on purpose: negative sizes and a status of 12345 must come through
    // unchanged, since the parser passes them on without judging them.
    return {
        {"Foto.JPG", Data(12345, 0x11111111, 0x22222222, 0x33333333, stRecorded)},
        {"", Data(0, 1, 1, 1, stMatch)},
        {"big.iso", Data(std::int64_t{5} << 30, 0xFFFFFFFF, 0x80000000, 7, stNewFile)},
        {std::string(1000, 'n'), Data(INT64_MAX, 4, 5, 6, stCRCError)},
        {std::string(999, '\xE4') + "x", Data(INT64_MIN, 0, 0, 0, stReadError)},
        {"\xFF\xFE\x80 \xC3\x28.bin", Data(-1, 9, 8, 7, stUnreadable)},
        {"odd status", Data(1, 2, 3, 4, 12345)},
    };
}

TEST(ListFileBytes, SmallListMatchesHandBuiltBytes) {
    const std::vector<TEntry> entries{
        {"a.txt", Data(0x0000000123456789, 0xAABBCCDD, 0x01020304, 0xFFFFFFFF, stCRCError)},
        {"", Data(-1, 0, 0, 0, stUnreadable)},
    };
    TFileData withPath = entries[0].Data;
    withPath.Path = "/media/cd/";  // never stored
    std::string image;
    listfile::AppendEntry(image, entries[0].Name, withPath);
    listfile::AppendEntry(image, entries[1].Name, entries[1].Data);
    // Numbers are stored with the low byte first, so size 0x123456789 becomes 89 67 45 23 01 and
    // three zeros. The record is 8 bytes of size, 12 of CRCs, 2 of status and 10 that are zero
    // here.
    const std::string expected =
        Bytes({0x49, 0xB2, 0x76, 0x00, 5, 0, 0, 0}) + "a.txt" +
        Bytes({0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0,  // Size
               0xDD, 0xCC, 0xBB, 0xAA, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
               0xFF, 0xFF,  // Status -1
               0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
        Bytes({0x49, 0xB2, 0x76, 0x00, 0, 0, 0, 0,
               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0xFD, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(image, expected);
    // 4 + 4 + 5 + 32 = 45 for the name a.txt, and 40 for the empty name.
    EXPECT_EQ(image.size(), 45u + 40u);
}

TEST(ListFileBytes, RoundTripKeepsEverything) {
    const auto entries = Sample();
    const std::string image = Image(entries);
    const TParsed parsed = Parse(image);
    EXPECT_TRUE(parsed.Ok);
    ExpectSameEntries(parsed.Entries, entries);
}

// The entries go in as b, a and must come out as a, b. The differing sizes show that each record
// stayed with its name.
TEST(ListFileBytes, SerializeListWritesListOrder) {
    const platform::TCollation collation("de_DE.UTF-8");
    TFileList list(collation);
    list.Add("b", Data(2, 0, 0, 0, 0));
    list.Add("a", Data(1, 0, 0, 0, 0));
    EXPECT_EQ(listfile::SerializeList(list), Image({{"a", Data(1, 0, 0, 0, 0)}, {"b", Data(2, 0, 0, 0, 0)}}));
}

TEST(ListFileBytes, ReservedBytesAreIgnored) {
    const auto entries = Sample();
    std::string image = Image(entries);
    std::size_t offset = 0;
    for (const auto& e : entries) {
        // The ten bytes start after the 8-byte header, the name and the first 22 bytes of the
        // record. For Foto.JPG that is 0 + 8 + 8 + 22 = 38, and the next entry starts at 48.
        const std::size_t reserved = offset + 8 + e.Name.size() + 22;
        // The first byte becomes 0xA5, which has bit 0 set, so the flag word announces a
        // whole-file CRC as well. ExpectSameEntries does not compare that CRC; what counts here is
        // that the other fields are unaffected.
        for (std::size_t i = 0; i < 10; ++i) image[reserved + i] = static_cast<char>(0xA5 + i);
        offset += 40 + e.Name.size();
    }
    const TParsed parsed = Parse(image);
    EXPECT_TRUE(parsed.Ok);
    ExpectSameEntries(parsed.Entries, entries);
}

// A record with a whole-file CRC: the flag word 1 at bytes 22-23, the CRC at 24-27, zeros
// at 28-31; read back with it. Everything before byte 22 is as without one.
TEST(ListFileBytes, WholeFileCRCStandsInTheReservedBytes) {
    TFileData d = Data(0x0000000123456789, 0xAABBCCDD, 0x01020304, 0xFFFFFFFF, stMatch);
    std::string without;
    listfile::AppendEntry(without, "a.txt", d);
    d.HasCRCWhole = true;
    d.CRCWhole = 0xCAFEF00D;
    std::string with;
    listfile::AppendEntry(with, "a.txt", d);
    ASSERT_EQ(with.size(), without.size());
    EXPECT_EQ(with.substr(0, 8 + 5 + 22), without.substr(0, 8 + 5 + 22));
    EXPECT_EQ(with.substr(8 + 5 + 22), Bytes({0x01, 0x00, 0x0D, 0xF0, 0xFE, 0xCA, 0, 0, 0, 0}));
    // The entry without a CRC comes second, so a value left over from the first record would be
    // noticed.
    const TParsed parsed = Parse(with + without);
    ASSERT_TRUE(parsed.Ok);
    ASSERT_EQ(parsed.Entries.size(), 2u);
    EXPECT_TRUE(parsed.Entries[0].Data.HasCRCWhole);
    EXPECT_EQ(parsed.Entries[0].Data.CRCWhole, 0xCAFEF00Du);
    EXPECT_FALSE(parsed.Entries[1].Data.HasCRCWhole);
    EXPECT_EQ(parsed.Entries[1].Data.CRCWhole, 0u);
}

// Only bit 0 of the flag word tells of a whole-file CRC: bytes 24-27 without it are not one,
// and other bits are not kept when the entry is written again.
struct TFlagCase {
    const char* Name;
    std::uint16_t Flags;
    bool Has;
};
class ListFileFlags : public ::testing::TestWithParam<TFlagCase> {};

TEST_P(ListFileFlags, OnlyBitZeroCarriesTheWholeFileCRC) {
    std::string image = Image({{"x", Data(7, 1, 2, 3, stRecorded)}});
    // Start of the record: 8 header bytes and the one-byte name.
    const std::size_t record = 8 + 1;
    image[record + 22] = static_cast<char>(GetParam().Flags & 0xFF);
    image[record + 23] = static_cast<char>(GetParam().Flags >> 8);
    // Writes 11 22 33 44, which reads as 0x44332211 with the low byte first.
    for (int i = 0; i < 4; ++i) image[record + 24 + i] = static_cast<char>(0x11 * (i + 1));
    // The last reserved byte must not survive the rewrite below, whatever the flags say.
    image[record + 31] = '\x7F';
    const TParsed parsed = Parse(image);
    ASSERT_TRUE(parsed.Ok);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TFileData& d = parsed.Entries[0].Data;
    EXPECT_EQ(d.HasCRCWhole, GetParam().Has);
    EXPECT_EQ(d.CRCWhole, GetParam().Has ? 0x44332211u : 0u);
    std::string again;
    listfile::AppendEntry(again, "x", d);
    // With flags 0xFFFF the entry is written back with a flag word of just 1; without bit 0 all
    // ten bytes become zero, the CRC bytes included.
    const std::string tail = GetParam().Has ? Bytes({1, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}) : std::string(10, '\0');
    EXPECT_EQ(again.substr(record + 22), tail);
}

INSTANTIATE_TEST_SUITE_P(Flags, ListFileFlags, ::testing::Values(
    TFlagCase{"None", 0x0000, false}, TFlagCase{"BitZero", 0x0001, true},
    TFlagCase{"OtherBitsOnly", 0xFFFE, false}, TFlagCase{"EveryBit", 0xFFFF, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ListFileBytes, ShortFilesAreEmptyLists) {
    for (std::size_t n = 0; n <= 4; ++n) {
        // The length is given explicitly because the magic ends in a zero byte, which would
        // otherwise end the string.
        const TParsed parsed = Parse(std::string("\x49\xB2\x76\x00", n));
        EXPECT_TRUE(parsed.Ok) << n;
        EXPECT_TRUE(parsed.Entries.empty()) << n;
    }
    // A fifth byte counts as the start of an entry, and this one cannot be completed.
    EXPECT_FALSE(Parse(std::string("\x49\xB2\x76\x00\x00", 5)).Ok);
}

// Cut anywhere: readable exactly when at most 4 bytes stand behind the last whole entry.
TEST(ListFileBytes, CutAtEveryOffset) {
    const auto entries = Sample();
    const std::string image = Image(entries);
    // End offset of each entry, led by 0 for the state before the first one.
    std::vector<std::size_t> ends{0};
    for (const auto& e : entries) ends.push_back(ends.back() + 40 + e.Name.size());
    for (std::size_t cut = 0; cut <= image.size(); ++cut) {
        // Counts the entries that lie wholly before the cut. The first entry is 48 bytes long, so
        // cuts at 48 to 52 are readable with one entry, 53 to 87 are not, and 88 is readable with
        // two.
        std::size_t whole = 0;
        while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
        const bool readable = cut - ends[whole] <= 4;
        const TParsed parsed = Parse(std::string_view(image).substr(0, cut));
        ASSERT_EQ(parsed.Ok, readable) << "cut at " << cut;
        if (readable) {
            ASSERT_EQ(parsed.Entries.size(), whole) << "cut at " << cut;
        }
    }
}

struct TTailCase {
    std::string Tail;
    bool Ok;
    const char* What;
};

class TListFileTail : public ::testing::TestWithParam<TTailCase> {};

TEST_P(TListFileTail, BehindTheLastEntry) {
    const auto entries = Sample();
    const TParsed parsed = Parse(Image(entries) + GetParam().Tail);
    EXPECT_EQ(parsed.Ok, GetParam().Ok) << GetParam().What;
    if (GetParam().Ok) {
        ExpectSameEntries(parsed.Entries, entries);
    }
}

// The length of the tail decides, not its content: up to 4 bytes are ignored even when they are a
// valid magic, and from 5 on they must form a whole entry. The last case has 8 + 31 = 39 bytes
// where an empty name needs 40.
INSTANTIATE_TEST_SUITE_P(Tails, TListFileTail, ::testing::Values(
    TTailCase{std::string(1, '\0'), true, "1 byte ignored"},
    TTailCase{"xy", true, "2 bytes ignored"},
    TTailCase{std::string("\x49\xB2\x76", 3), true, "3 bytes of a magic ignored"},
    TTailCase{std::string("\x49\xB2\x76\x00", 4), true, "a whole magic ignored"},
    TTailCase{std::string(5, '\0'), false, "5 zero bytes start an entry"},
    TTailCase{std::string("\x49\xB2\x76\x00\x00", 5), false, "5 bytes of a valid start"},
    TTailCase{std::string("\x49\xB2\x76\x00\x00\x00\x00\x00", 8) + std::string(31, '\0'), false,
              "an entry one byte short"}),
    testsupport::TNamedBy<&TTailCase::What>());

struct TLengthCase {
    std::int32_t Length;
    bool Ok;
};

class TListFileNameLength : public ::testing::TestWithParam<TLengthCase> {};

TEST_P(TListFileNameLength, OnlyZeroToThousand) {
    const std::int32_t length = GetParam().Length;
    std::string image = Bytes({0x49, 0xB2, 0x76, 0x00});
    // Goes through an unsigned value so that a negative length is shifted out as its two's
    // complement bytes; -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>((static_cast<std::uint32_t>(length) >> (8 * i)) & 0xFF));
    // The cap keeps INT32_MAX from building a 2 GiB string. A length of 1001 stays below it and
    // gets its full name and record, so that case must fail on the limit and not for lack of
    // bytes.
    const std::size_t nameBytes = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), 2000) : 0;
    image += std::string(nameBytes, 'q') + std::string(32, '\0');
    const TParsed parsed = Parse(image);
    EXPECT_EQ(parsed.Ok, GetParam().Ok) << length;
    if (GetParam().Ok) {
        ASSERT_EQ(parsed.Entries.size(), 1u);
        EXPECT_EQ(parsed.Entries[0].Name, std::string(nameBytes, 'q'));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TListFileNameLength, ::testing::Values(
    TLengthCase{0, true}, TLengthCase{1, true}, TLengthCase{1000, true}, TLengthCase{1001, false},
    TLengthCase{-1, false}, TLengthCase{INT32_MIN, false}, TLengthCase{INT32_MAX, false}),
    [](const ::testing::TestParamInfo<TLengthCase>& info) {
        // A minus sign is not allowed in a test name, so it is spelled out. The value is widened
        // before negation because -INT32_MIN does not fit in 32 bits.
        const std::int32_t l = info.param.Length;
        return (l < 0 ? "minus" : "") + std::to_string(l < 0 ? -static_cast<std::int64_t>(l) : l);
    });

// What is written is what can be read: a name of 1,000 bytes is written and read back, one
// of 1,001 is not written at all, so that the entries around it stay readable.
TEST(ListFileBytes, ANameThatDoesNotFitIsNeverWritten) {
    std::string image;
    TFileData d;
    d.Size = 5;
    EXPECT_TRUE(listfile::AppendEntry(image, std::string(1000, 'a'), d));
    const std::string before = image;
    EXPECT_FALSE(listfile::AppendEntry(image, std::string(1001, 'b'), d));
    // A refused entry must not leave half of itself behind, such as a magic or a length.
    EXPECT_EQ(image, before);
    TFileList list;
    list.Add("eins", d);
    list.Add(std::string(1001, 'z'), d);
    list.Add("zwei", d);
    // SerializeList leaves out the name that is too long and still writes the entries on both
    // sides of it.
    const TParsed parsed = Parse(listfile::SerializeList(list));
    ASSERT_TRUE(parsed.Ok);
    ASSERT_EQ(parsed.Entries.size(), 2u);
    EXPECT_EQ(parsed.Entries[0].Name, "eins");
    EXPECT_EQ(parsed.Entries[1].Name, "zwei");
}

TEST(ListFileBytes, WrongMagicInLastEntryFailsTheWholeFile) {
    std::vector<TEntry> entries;
    for (int i = 0; i < 2000; ++i) entries.push_back({"f" + std::to_string(i), Data(i, 1, 2, 3, 0)});
    std::string image = Image(entries);
    // Counted back from the end of the image: the last name is f1999, so its entry takes the final
    // 45 bytes.
    const std::size_t last = image.size() - (40 + entries.back().Name.size());
    // Changes the fourth magic byte from 0x00 to 0x01. The 1,999 good entries before it do not
    // make the answer true.
    image[last + 3] = 0x01;
    EXPECT_FALSE(Parse(image).Ok);
}

// However large the file claims to be or whatever a length field says, the parser never
// asks for more than one longest name at a time.
class TStingySource : public listfile::TByteSource {
public:
    explicit TStingySource(std::string_view bytes) : FInner(bytes) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        // Notes the size of the request, not of the result, so an oversized request shows even
        // when few bytes are there to return.
        MaxAsked = std::max(MaxAsked, count);
        return FInner.Read(buffer, count);
    }
    std::size_t MaxAsked = 0;

private:
    listfile::TMemorySource FInner;
};

TEST(ListFileBytes, AsksForNoMoreThanOneName) {
    // The length field says 0x03E8 = 1000, which is allowed, but only 5 name bytes follow. With a
    // claimed size of 2^62 the size gives no hint of that, so the parser has to notice the short
    // read itself.
    const std::string image = Bytes({0x49, 0xB2, 0x76, 0x00, 0xE8, 0x03, 0x00, 0x00}) + "short";
    TStingySource source(image);
    int entries = 0;
    EXPECT_FALSE(listfile::ParseList(source, std::int64_t{1} << 62,
                                     [&](std::string&&, const TFileData&) { ++entries; }));
    EXPECT_EQ(entries, 0);
    EXPECT_LE(source.MaxAsked, 1000u);
}

TEST(ListFileBytes, SinkExceptionEndsParsing) {
    const std::string image = Image(Sample());
    int seen = 0;
    // The exception must pass through ParseList unchanged, and the sink must not be called again;
    // a third call would raise the count to 3.
    EXPECT_THROW(listfile::ParseList(image,
                                     [&](std::string&&, const TFileData&) {
                                         if (++seen == 2) throw std::bad_alloc();
                                     }),
                 std::bad_alloc);
    EXPECT_EQ(seen, 2);
}

// Every seed of the fuzzer and every input it ever found: parsing ends with the answer the
// loop rule gives, and what was read writes back as the bytes it came from.
TEST(ListFileBytes, FuzzCorpusAndFindings) {
    const std::filesystem::path root = std::filesystem::path(KELVARO_SOURCE_DIR) / "fuzz";
    int files = 0;
    for (const char* dir : {"corpus/listfile", "regressions/listfile"}) {
        // A directory that does not exist is skipped; the count at the end catches a corpus that
        // is missing altogether.
        if (!std::filesystem::exists(root / dir)) continue;
        for (const auto& item : std::filesystem::directory_iterator(root / dir)) {
            std::ifstream in(item.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const TParsed parsed = Parse(bytes);
            std::size_t offset = 0;
            for (const auto& e : parsed.Entries) {
                std::string one;
                listfile::AppendEntry(one, e.Name, e.Data);
                // Also keeps the subtraction after the loop from wrapping around, as both values
                // are unsigned.
                ASSERT_LE(offset + one.size(), bytes.size()) << item.path();
                // The last 10 bytes are left out because reserved bytes are not all kept when an
                // entry is written again.
                EXPECT_EQ(one.substr(0, one.size() - 10), bytes.substr(offset, one.size() - 10)) << item.path();
                offset += one.size();
            }
            // Applies to failed files too, since the offset stops behind the last entry delivered.
            // A 45-byte entry followed by 3 bytes gives 48 - 45 = 3 and must be readable; with 5
            // bytes behind it, it must not.
            EXPECT_EQ(parsed.Ok, bytes.size() - offset <= 4) << item.path();
            ++files;
        }
    }
    EXPECT_GE(files, 6);
}

struct TSeedCase {
    const char* File;
    bool Ok;
    std::size_t Entries;
};

class TFuzzSeeds : public ::testing::TestWithParam<TSeedCase> {};

TEST_P(TFuzzSeeds, ReadAsExpected) {
    const auto path = std::filesystem::path(KELVARO_SOURCE_DIR) / "fuzz/corpus/listfile" / GetParam().File;
    std::ifstream in(path, std::ios::binary);
    // Without this a missing seed would read as zero bytes, which parse as a valid empty list, and
    // the seed named empty would pass without its file.
    ASSERT_TRUE(in) << path;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TParsed parsed = Parse(bytes);
    EXPECT_EQ(parsed.Ok, GetParam().Ok);
    EXPECT_EQ(parsed.Entries.size(), GetParam().Entries);
}

// The file names double as test names, so a new seed needs a name of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Seeds, TFuzzSeeds, ::testing::Values(
    TSeedCase{"empty", true, 0}, TSeedCase{"one_entry", true, 1},
    TSeedCase{"five_gib_non_utf8", true, 1}, TSeedCase{"name_1000", true, 1},
    TSeedCase{"name_1001", false, 0}, TSeedCase{"length_minus_1", false, 0}),
    [](const ::testing::TestParamInfo<TSeedCase>& info) { return std::string(info.param.File); });

}  // namespace
}  // namespace kelvaro
