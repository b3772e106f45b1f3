// The fixture of the run tests: a temporary tree, a host that records every call, and a run
// on the tree's list file with B = 1 MiB and M = 3 MiB; helpers that start runs as the window
// does and read what they left in the list. A test derives its suite from it and adds only
// what is its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/RecordingHost.h"
#include "support/RunsTestHelpers.h"
#include "support/TempDir.h"

namespace kelvaro::testsupport {

// The window's folder recording: running state, progress maximum 10, then the run.
inline void RecordLikeWindow(TCheckRuns& runs, TRecordingHost& host, const std::vector<std::string>& folders) {
    host.SetRunning(true);
    host.ProgressSetMax(10);
    runs.RecordFolders(folders);
    host.SetRunning(false);
}

// The window's verification: running state, the run, idle.
inline void VerifyLikeWindow(TCheckRuns& runs, TRecordingHost& host, const std::string& root) {
    host.SetRunning(true);
    runs.VerifyMedium(root);
    host.SetRunning(false);
}

// The names of the list's entries, in list order.
inline std::vector<std::string> EntryNames(const TCheckRuns& runs) {
    std::vector<std::string> names;
    const TFileList& list = runs.List().FFileList;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Name(i));
    return names;
}

// The status of the first entry named `name`; 99 (no status) when there is none.
inline std::int16_t StatusOf(const TCheckRuns& runs, const std::string& name) {
    const TFileList& list = runs.List().FFileList;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Name(i) == name) return list.Record(i).Status;
    return 99;
}

class TRunFixture : public ::testing::Test {
protected:
    TTempDir Dir;
    TRecordingHost Host;
    std::string ListPath = Dir / "CRCFileData.dat";
    TCheckRuns Runs{Host, ListPath};

    TRunFixture() { UseSmallSamples(Runs); }

    // B and M of kSmallSamplesIni, read from a settings file as the programs read theirs, so
    // that a file of a few MiB gets a middle sample; the run's other options stay.
    void UseSmallSamples(TCheckRuns& runs) {
        const TFingerprintSettings s = LoadFingerprintSettings(Dir.WriteFile("kelvaro.ini", kSmallSamplesIni));
        Reconfigure(runs, [&](TRunSettings& r) {
            r.Fingerprint.BlockSize = s.BlockSize;
            r.Fingerprint.MiddleMinSize = s.MiddleMinSize;
        });
    }

    void RecordLikeWindow(const std::vector<std::string>& folders) { testsupport::RecordLikeWindow(Runs, Host, folders); }
    std::vector<std::string> Names() const { return EntryNames(Runs); }
};

}  // namespace kelvaro::testsupport
