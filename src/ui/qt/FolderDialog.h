// The folder dialog (BrowseForDirectory) on Qt. The optional picker component is called by
// the window logic (window::TWindowLogic::PickFoldersByPlugin).
#pragma once

#include <string>

namespace kelvaro::ui {

// A dialog that chooses one existing folder, titled `title`, opened at `start` or, when
// that is empty or no folder, at the user's home folder, with the root, home and the
// mounted media in its side bar, so that a medium is one click away. Answer: the folder's full
// path (raw file-name bytes) with exactly one final "/", e.g. "/media/u/DVD/" or "/home/u/Foto/"; empty when cancelled.
std::string BrowseForDirectory(const std::string& title, const std::string& start);

}  // namespace kelvaro::ui
