// The picker component dirChooserX.dll beside the program, as the window offers it: loaded
// by its full path, called with the list and a zero, and unloaded again on every path.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "platform/process/PickerComponent.h"
#include "ui/win32/FolderDialog.h"
#include "window/MainWindow.h"
#include "platform/text/WinText_win.h"

namespace kelvaro {
namespace {

using testsupport::TTempDir;
using namespace ui::win32;
using platform::win::Widen;

// The path the build gave a component, with Windows separators.
std::string Native(std::string path) {
    for (auto& c : path)
        if (c == '/') c = '\\';
    return path;
}

class TPicker : public ::testing::Test {
protected:
    TTempDir Dir;
    // Puts the built component beside the "program" in Dir under the name the program uses.
    void Install(const char* builtPath) {
        ASSERT_TRUE(::CopyFileW(Widen(Native(builtPath)).c_str(), Widen(Dir / platform::kPickerFileName).c_str(), FALSE));
    }
    bool Loaded() const { return ::GetModuleHandleW(Widen(Dir / platform::kPickerFileName).c_str()) != nullptr; }
};

TEST_F(TPicker, WithoutTheComponentAnswersFalseAndLeavesTheList) {
    std::vector<std::string> list{"vorher"};
    EXPECT_FALSE(window::PickFoldersByPlugin(list, Dir.Path()));
    EXPECT_EQ(list, std::vector<std::string>{"vorher"});
}

TEST_F(TPicker, AComponentWithoutTheEntryPointAnswersFalseAndIsUnloaded) {
    Install(KELVARO_TEST_PICKER_NOENTRY_PATH);
    std::vector<std::string> list;
    EXPECT_FALSE(window::PickFoldersByPlugin(list, Dir.Path()));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(Loaded());
    EXPECT_TRUE(::DeleteFileW(Widen(Dir / platform::kPickerFileName).c_str()));  // not held open
}

TEST_F(TPicker, AComponentThatChoosesNothingAnswersTrueWithAnEmptyList) {
    Install(KELVARO_TEST_PICKER_EMPTY_PATH);
    std::vector<std::string> list;
    EXPECT_TRUE(window::PickFoldersByPlugin(list, Dir.Path()));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(Loaded());
}

TEST_F(TPicker, ChosenFoldersOutliveTheComponentAndTheArgumentsKeepTheirOrder) {
    Install(KELVARO_TEST_PICKER_FOUND_PATH);
    const std::string log = Dir / "picker.log";
    _putenv_s("KELVARO_TEST_PICKER_LOG", log.c_str());
    _putenv_s("KELVARO_TEST_PICKER_DIRS", "D:\\Fotos\nE:\\Musik\\Alben\\\n");
    std::vector<std::string> list;
    EXPECT_TRUE(window::PickFoldersByPlugin(list, Dir.Path()));
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(list, (std::vector<std::string>{"D:\\Fotos", "E:\\Musik\\Alben\\"}));
    const std::string called = testsupport::ReadWholeFile(log);
    EXPECT_EQ(called.rfind("called size=1 ", 0), 0u) << called;
    EXPECT_NE(called.find("reserved=0"), std::string::npos) << called;
    _putenv_s("KELVARO_TEST_PICKER_DIRS", "");
}

TEST(FolderDialogAnswer, EndsInExactlyOneBackslash) {
    EXPECT_EQ(WithFinalBackslash("D:\\"), "D:\\");
    EXPECT_EQ(WithFinalBackslash("D:\\Foto"), "D:\\Foto\\");
    EXPECT_EQ(WithFinalBackslash(""), "");
}

}  // namespace
}  // namespace kelvaro
