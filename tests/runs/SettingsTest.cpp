#include <gtest/gtest.h>

#include "runs/Settings.h"
#include "support/TempDir.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

constexpr std::int32_t MiB = 1048576;

struct TSettingsCase {
    const char* Ini;  // nullptr: no settings file
    std::int32_t BlockMiB;
    std::int32_t MiddleMiB;
    const char* What;
};

class SettingsFile : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(SettingsFile, DefaultsAndClamps) {
    const auto& c = GetParam();
    testsupport::TTempDir dir;
    const std::string path = c.Ini ? dir.WriteFile("kelvaro.ini", c.Ini) : dir / "kelvaro.ini";
    const TFingerprintSettings s = LoadFingerprintSettings(path);
    EXPECT_EQ(s.BlockSize, c.BlockMiB * MiB) << c.What;
    EXPECT_EQ(s.MiddleMinSize, c.MiddleMiB * MiB) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFile, ::testing::Values(
    TSettingsCase{nullptr, 2, 20, "no settings file"},
    TSettingsCase{"[WindowPos]\nX=1\n", 2, 20, "no MaxReadCRC section"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=0\n", 1, 20, "zero: lower bound"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=-1\n", 1, 20, "negative: lower bound"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=21\n", 20, 80, "21: upper bound, then M = 4 B"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=4096\n", 20, 80, "4096 MiB does not wrap in 32 bits"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=2147483647\n", 20, 80, "largest value"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=0x4\n", 4, 20, "hexadecimal"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=abc\n", 2, 20, "not a number: default"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=20\n", 20, 80, "M = 20 < 3 B: M = 4 B"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=2\nMinFileSize_MB=6\n", 2, 6, "M = 3 B is allowed"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=2\nMinFileSize_MB=5\n", 2, 8, "M < 3 B: M = 4 B"},
    TSettingsCase{"[MaxReadCRC]\nMinFileSize_MB=2000\n", 2, 900, "upper bound of M"},
    TSettingsCase{"[MaxReadCRC]\nMinFileSize_MB=-4\n", 2, 8, "negative M"},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=3\n", 1, 3, "the small test samples"},
    TSettingsCase{"[maxreadcrc]\n read_mb = 3 \n", 3, 20, "case and blanks"}),
    testsupport::TNamedBy<&TSettingsCase::What>());

// The read time limit: seconds, 0 for none; what cannot be a limit is the default.
struct TTimeoutCase {
    const char* Ini;
    std::int32_t Seconds;
};
class SettingsReadTimeout : public ::testing::TestWithParam<TTimeoutCase> {};

TEST_P(SettingsReadTimeout, SecondsWithDefaultAndBound) {
    testsupport::TTempDir dir;
    const auto& c = GetParam();
    const TFingerprintSettings s = LoadFingerprintSettings(dir.WriteFile("kelvaro.ini", c.Ini));
    EXPECT_EQ(s.ReadTimeoutSeconds, c.Seconds) << c.Ini;
    EXPECT_EQ(s.BlockSize, 2 * MiB) << c.Ini;  // the other keys keep their defaults
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsReadTimeout, ::testing::Values(
    TTimeoutCase{"[WindowPos]\nX=1\n", 60}, TTimeoutCase{"[MaxReadCRC]\nReadTimeout_s=0\n", 0},
    TTimeoutCase{"[MaxReadCRC]\nReadTimeout_s=5\n", 5}, TTimeoutCase{"[MaxReadCRC]\nReadTimeout_s=-1\n", 60},
    TTimeoutCase{"[MaxReadCRC]\nReadTimeout_s=abc\n", 60},
    TTimeoutCase{"[MaxReadCRC]\nReadTimeout_s=86401\n", 86400},
    TTimeoutCase{"[MaxReadCRC]\nReadTimeout_s=2147483647\n", 86400}),
    [](const ::testing::TestParamInfo<TTimeoutCase>& info) { return testsupport::IniName(info.param.Ini); });

TEST(SettingsClamp, ProductsEnterWithTheirFullValue) {
    const std::int64_t huge = std::int64_t{4096} * MiB;
    EXPECT_EQ(ClampFingerprintSettings(huge, huge).BlockSize, 20 * MiB);
    EXPECT_EQ(ClampFingerprintSettings(huge, huge).MiddleMinSize, 900 * MiB);
    EXPECT_EQ(ClampFingerprintSettings(-huge, -huge).BlockSize, 1 * MiB);
    EXPECT_EQ(ClampFingerprintSettings(-huge, -huge).MiddleMinSize, 4 * MiB);
    // The clamp of M follows the clamped B.
    EXPECT_EQ(ClampFingerprintSettings(huge, 50 * std::int64_t{MiB}).MiddleMinSize, 80 * MiB);
    EXPECT_EQ(ClampFingerprintSettings(huge, 70 * std::int64_t{MiB}).MiddleMinSize, 70 * MiB);
}

// ReadAll: every run reads every byte when it is a number other than 0.
struct TReadAllCase {
    const char* Ini;
    bool ReadAll;
};
class SettingsReadAll : public ::testing::TestWithParam<TReadAllCase> {};

TEST_P(SettingsReadAll, OnForAnyNumberButZero) {
    testsupport::TTempDir dir;
    const auto& c = GetParam();
    const TFingerprintSettings s = LoadFingerprintSettings(dir.WriteFile("kelvaro.ini", c.Ini));
    EXPECT_EQ(s.ReadAll, c.ReadAll) << c.Ini;
    EXPECT_EQ(s.ReadTimeoutSeconds, 60) << c.Ini;  // the other keys keep their defaults
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsReadAll, ::testing::Values(
    TReadAllCase{"[WindowPos]\nX=1\n", false}, TReadAllCase{"[MaxReadCRC]\nReadAll=0\n", false},
    TReadAllCase{"[MaxReadCRC]\nReadAll=1\n", true}, TReadAllCase{"[MaxReadCRC]\nReadAll=2\n", true},
    TReadAllCase{"[MaxReadCRC]\nReadAll=ja\n", false}, TReadAllCase{"[WindowPos]\nReadAll=1\n", false}),
    [](const ::testing::TestParamInfo<TReadAllCase>& info) { return testsupport::IniName(info.param.Ini); });

}  // namespace
}  // namespace kelvaro
