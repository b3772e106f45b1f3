// The main of the test programs: GoogleTest's, and one line for CTest to take as "skipped"
// (SKIP_REGULAR_EXPRESSION, tests/CMakeLists.txt) when every case that ran was skipped and
// nothing failed. GoogleTest's own "[  SKIPPED ]" cannot serve: it shows as well when a suite's
// set-up failed (its cases are then skipped), so a failure would be counted as a skip.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
        std::printf("kelvaro-test-skipped: every case that ran was skipped\n");
    return result;
}
