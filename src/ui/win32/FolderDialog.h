// The shell's folder dialog on Windows (BrowseForDirectory). The optional picker component
// dirChooserX.dll is the platform layer's (platform/process/PickerComponent.h).
#pragma once

#include <windows.h>

#include <string>

namespace kelvaro::ui::win32 {

// The shell's folder dialog, modal to the active window, titled `title`, rooted at `root` or,
// when root is empty or does not parse, at My Computer; file-system folders only. Answer: the
// chosen folder with exactly one final "\" ("D:\" stays "D:\", "D:\Foto" gives "D:\Foto\"),
// in UTF-8; empty when cancelled, when the item has no file-system path or when My Computer
// cannot be located. `start`, when not empty, is the folder shown selected at first.
std::string BrowseForDirectory(const std::string& title, const std::string& root,
                               const std::string& start = {});

// The system's current folder dialog (IFileOpenDialog picking folders), modal to the active
// window, titled `title`, opened in `start` (when it exists), with a field to type a path into;
// the classic one above (BrowseForDirectory) only where the current one cannot be had. Answer
// as BrowseForDirectory's.
std::string PickFolder(const std::string& title, const std::string& start);

// The final "\" of BrowseForDirectory's answer: added unless empty or already there.
std::string WithFinalBackslash(std::string path);

}  // namespace kelvaro::ui::win32
