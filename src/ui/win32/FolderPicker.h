// The two folder pickers on Windows: the shell's folder dialog (SHBrowseForFolder) and the
// optional picker component dirChooserX.dll beside the executable.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvaro::ui::win32 {

inline constexpr const char* kPickerFileName = "dirChooserX.dll";
inline constexpr const char* kPickerEntryPoint = "ChooseDirsX";

// The shell's folder dialog, modal to the active window, titled `title`, rooted at `root` or,
// when root is empty or does not parse, at My Computer; file-system folders only. Answer: the
// chosen folder with exactly one final "\" ("D:\" stays "D:\", "D:\Foto" gives "D:\Foto\"),
// in UTF-8; empty when cancelled, when the item has no file-system path or when My Computer
// cannot be located.
std::string BrowseForDirectory(const std::string& title, const std::string& root);

// The final "\" of BrowseForDirectory's answer: added unless empty or already there.
std::string WithFinalBackslash(std::string path);

// Loads exeDir + "dirChooserX.dll" by that full path, looks up "ChooseDirsX" and calls it with
// the list, `appWindow` and a 32-bit zero; unloads it again on every path. True when the entry
// point was called (whatever it chose); false when the library or its entry point is missing,
// and the list is then untouched.
bool PickFoldersByPlugin(std::vector<std::string>& list, const std::string& exeDir, HWND appWindow);

}  // namespace kelvaro::ui::win32
