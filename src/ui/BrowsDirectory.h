// The two folder pickers: the folder dialog (BrowseForDirectory) and the
// optional picker component dirChooserX.so beside the executable (PickFoldersByPlugin).
#pragma once

#include <string>
#include <vector>

namespace kelvaro::ui {

// A dialog that chooses one existing folder, titled `title`, starting at `root` or, when
// root is empty, at the file-system root with the mounted media in its side bar (the
// "My Computer" of the design). Answer: the folder's full path (raw file-name bytes) with
// exactly one final "/", e.g. "/media/u/DVD/" or "/home/u/Foto/"; empty when cancelled.
std::string BrowseForDirectory(const std::string& title, const std::string& root);

// Loads exeDir + "dirChooserX.so" by its full path, looks up "ChooseDirsX" and calls it with
// the list, the application window handle (0 on Linux) and a 32-bit zero; unloads the
// library again on every path. True when the entry point was called (whatever it chose,
// possibly nothing); false when the library cannot be loaded or has no entry point, and the
// list is then untouched. Chosen folders are appended to `list` as full paths (copied, so
// they stay valid after the unloading).
bool PickFoldersByPlugin(std::vector<std::string>& list, const std::string& exeDir);
// The same with ExeDir().
bool PickFoldersByPlugin(std::vector<std::string>& list);

inline constexpr const char* kPickerFileName = "dirChooserX.so";
inline constexpr const char* kPickerEntryPoint = "ChooseDirsX";

}  // namespace kelvaro::ui
