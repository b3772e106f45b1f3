// The main of the test programs: GoogleTest's, with its printer told to show no "[  SKIPPED ]"
// in a run that failed. CTest takes that mark for a skipped case whatever the exit status
// (gtest_discover_tests sets it as SKIP_REGULAR_EXPRESSION), and GoogleTest marks every case of
// a suite whose SetUpTestSuite failed as skipped: the failure would be counted as a skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/fs/MountPoint.h"
#include "platform/fs/Trash.h"

namespace {

class TNoSkipsInAFailedRun : public ::testing::EmptyTestEventListener {
public:
    explicit TNoSkipsInAFailedRun(::testing::TestEventListener* printer) : FPrinter(printer) {}

    void OnTestProgramStart(const ::testing::UnitTest& u) override { FPrinter->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { FPrinter->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { FPrinter->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { FPrinter->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { FPrinter->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { FPrinter->OnTestStart(t); }
    void OnTestDisabled(const ::testing::TestInfo& t) override { FPrinter->OnTestDisabled(t); }
    void OnTestPartResult(const ::testing::TestPartResult& r) override { FPrinter->OnTestPartResult(r); }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        if (t.result()->Skipped() && ::testing::UnitTest::GetInstance()->Failed()) {
            std::printf("[  NOT RUN ] %s.%s (after a failure)\n", t.test_suite_name(), t.name());
            return;
        }
        FPrinter->OnTestEnd(t);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { FPrinter->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override {
        FPrinter->OnEnvironmentsTearDownStart(u);
    }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { FPrinter->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override {
        if (!u.Failed() || u.skipped_test_count() == 0) {
            FPrinter->OnTestIterationEnd(u, i);
            return;
        }
        std::printf("[==========] %d tests from %d test suites ran.\n", u.test_to_run_count(),
                    u.test_suite_to_run_count());
        std::printf("[  PASSED  ] %d tests.\n", u.successful_test_count());
        std::printf("[  NOT RUN ] %d tests, skipped after a failure.\n", u.skipped_test_count());
        for (int s = 0; s < u.total_test_suite_count(); ++s) {
            const ::testing::TestSuite& suite = *u.GetTestSuite(s);
            if (suite.ad_hoc_test_result().Failed())
                std::printf("[  FAILED  ] %s: SetUpTestSuite or TearDownTestSuite\n", suite.name());
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const ::testing::TestInfo& test = *suite.GetTestInfo(t);
                if (test.should_run() && test.result()->Failed())
                    std::printf("[  FAILED  ] %s.%s\n", suite.name(), test.name());
            }
        }
        if (u.ad_hoc_test_result().Failed()) std::printf("[  FAILED  ] the global set-up or tear-down\n");
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { FPrinter->OnTestProgramEnd(u); }

private:
    std::unique_ptr<::testing::TestEventListener> FPrinter;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The tests' temporary folders lie on this machine's system disk: no verification there
    // asks about it or warns, unless a test of that sets the seam itself.
    kelvaro::platform::SetSystemDiskSeam([](const std::string&) { return false; });
    // Nor does a test fill the user's trash: there is none, unless a test of it puts the real
    // one back (an empty seam) with a trash folder of its own.
    kelvaro::platform::SetTrashSeam([](const std::string&) { return false; });
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    if (::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer()))
        listeners.Append(new TNoSkipsInAFailedRun(printer));
    return RUN_ALL_TESTS();
}
