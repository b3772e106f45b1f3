// The depth of queued reads by what a Windows drive tells of itself.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/fs/MediumKind.h"
#include "platform/fs/MediumKind_win.h"

namespace kelvaro {
namespace {

using platform::kDeepQueue;
using platform::kModerateQueue;

struct TDriveCase {
    const char* Name;
    unsigned DriveType;
    int SeekPenalty;  // 1 yes, 0 no, -1 not answered
    bool Usb;
    int Depth;
};

class WinQueueDepth : public ::testing::TestWithParam<TDriveCase> {};

TEST_P(WinQueueDepth, FromTheDriveTypeTheSeekPenaltyAndTheBus) {
    const TDriveCase c = GetParam();
    EXPECT_EQ(platform::QueueDepthForDrive(c.DriveType, c.SeekPenalty, c.Usb), c.Depth);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, WinQueueDepth,
    ::testing::Values(
        TDriveCase{"OpticalDrive", DRIVE_CDROM, -1, false, 1},
        TDriveCase{"OpticalDriveBehindUsb", DRIVE_CDROM, 1, true, 1},
        TDriveCase{"SpinningDisk", DRIVE_FIXED, 1, false, 1},
        TDriveCase{"SpinningDiskBehindUsb", DRIVE_FIXED, 1, true, kModerateQueue},
        TDriveCase{"StickThatClaimsASeekPenalty", DRIVE_REMOVABLE, 1, true, kModerateQueue},
        TDriveCase{"SolidStateDisk", DRIVE_FIXED, 0, false, kDeepQueue},
        TDriveCase{"FlashStick", DRIVE_REMOVABLE, 0, true, kDeepQueue},
        TDriveCase{"DiskThatDoesNotAnswer", DRIVE_FIXED, -1, false, kModerateQueue},
        TDriveCase{"NetworkShare", DRIVE_REMOTE, -1, false, kModerateQueue},
        TDriveCase{"RamDisk", DRIVE_RAMDISK, -1, false, kModerateQueue},
        TDriveCase{"UnknownDrive", DRIVE_UNKNOWN, 1, false, kModerateQueue}),
    [](const ::testing::TestParamInfo<TDriveCase>& info) { return std::string(info.param.Name); });

// A test that sets the depth is answered by its seam; without it the medium is asked, and a
// folder under wine (whose drives answer no storage query) gets the moderate depth.
TEST(WinQueueDepthSeam, TheSeamAnswersForEveryMediumWhileSet) {
    char temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathA(MAX_PATH, temp), 0u);
    const int asked = platform::QueueDepthForMedium(temp);
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, kDeepQueue);
    auto kept = platform::SetQueueDepthSeam([](const std::string&) { return 3; });
    EXPECT_EQ(platform::QueueDepthForMedium(temp), 3);
    EXPECT_EQ(platform::QueueDepthForMedium("\\\\server\\share\\"), 3);
    platform::SetQueueDepthSeam(std::move(kept));
    EXPECT_EQ(platform::QueueDepthForMedium(temp), asked);
}

}  // namespace
}  // namespace kelvaro
