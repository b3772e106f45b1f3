// The picker component on Windows: a DLL loaded by its full path, its entry point found by
// name, unloaded afterwards; a missing file or entry point is no error box and no crash.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelvaro/dirChooserX.h"
#include "platform/process/DynamicLibrary.h"
#include "platform/process/PickerComponent.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {
namespace {

// The build gives Linux-style paths of the DLLs; wine sees them on drive Z:.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (auto& c : path)
        if (c == '/') c = '\\';
    return path;
}

void AddToList(void* context, const char* path, size_t length) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(path, length);
}

TEST(WinLibrary, PickerIsLoadedCalledAndUnloaded) {
    const std::string dll = WindowsPath(KELVARO_TEST_PICKER_FOUND_PATH);
    ::_putenv("KELVARO_TEST_PICKER_DIRS=D:\\Fotos\nE:\\Texte\\");
    std::vector<std::string> folders;
    {
        TDynamicLibrary library;
        ASSERT_TRUE(library.Load(dll)) << dll;
        auto choose = reinterpret_cast<KelvaroChooseDirsXFn>(library.Symbol("ChooseDirsX"));
        ASSERT_NE(choose, nullptr);
        KelvaroDirList list{sizeof(KelvaroDirList), &folders, &AddToList};
        choose(&list, nullptr, 0);
        EXPECT_NE(::GetModuleHandleW(win::Widen(dll).c_str()), nullptr);
    }
    EXPECT_EQ(::GetModuleHandleW(win::Widen(dll).c_str()), nullptr) << "still loaded";
    EXPECT_EQ(folders, (std::vector<std::string>{"D:\\Fotos", "E:\\Texte\\"}));
}

TEST(WinLibrary, MissingFileOrEntryPoint) {
    TDynamicLibrary library;
    EXPECT_FALSE(library.Load(WindowsPath(KELVARO_TEST_PICKER_FOUND_PATH) + ".missing"));
    EXPECT_FALSE(library.Load("dirChooserX.dll"));  // never searched along a path
    EXPECT_EQ(library.Symbol("ChooseDirsX"), nullptr);
    ASSERT_TRUE(library.Load(WindowsPath(KELVARO_TEST_PICKER_NOENTRY_PATH)));
    EXPECT_EQ(library.Symbol("ChooseDirsX"), nullptr);
    EXPECT_STREQ(kPickerFileName, "dirChooserX.dll");
}

}  // namespace
}  // namespace kelvaro::platform
