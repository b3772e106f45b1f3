// The fixture of the runs' tests on a medium whose calls hang (StallingMedium.h): the medium
// with the files a test file names, a folder for the list and the settings (small samples),
// and the runs set up for a depth and a read time limit. Skips where no FUSE medium can be
// mounted, saying why.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/RecordingHost.h"
#include "support/RunFixture.h"
#include "support/RunsTestHelpers.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"

namespace kelvaro::testsupport {

using TClock = std::chrono::steady_clock;

inline double MsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

class TStalledMediumTest : public ::testing::Test {
protected:
    explicit TStalledMediumTest(std::vector<TStallingMedium::TFile> files) : Files(std::move(files)) {}

    void SetUp() override {
        if (!Medium.SkipReason().empty()) GTEST_SKIP() << Medium.SkipReason();
        ASSERT_TRUE(Medium.Failure().empty()) << Medium.Failure();
    }

    // The settings file's fingerprint settings, the medium's depth and limit.
    void Apply(TCheckRuns& runs) const { runs.Configure({LoadFingerprintSettings(IniPath)}); }
    // As Apply, with `depth` reads in flight (0: by the medium) and a read time limit of
    // `readTimeoutSeconds` (0: none).
    void Apply(TCheckRuns& runs, int depth, int readTimeoutSeconds) const {
        TRunSettings settings{LoadFingerprintSettings(IniPath), depth};
        settings.Fingerprint.ReadTimeoutSeconds = readTimeoutSeconds;
        runs.Configure(settings);
    }

    // Records the whole medium into the list, before anything on it hangs.
    void RecordList() {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs);
        runs.RecordFolders({Medium.Mount()});
        ASSERT_EQ(runs.List().FFileList.Count(), static_cast<int>(Files.size()));
    }

    const std::vector<TStallingMedium::TFile> Files;
    TStallingMedium Medium{Files};
    TTempDir Dir;
    std::string ListPath = Dir / "CRCFileData.dat";
    std::string IniPath = Dir.WriteFile("kelvaro.ini", kSmallSamplesIni);
};

}  // namespace kelvaro::testsupport
