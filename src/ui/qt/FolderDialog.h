// The folder dialog (BrowseForDirectory) on Qt. The optional picker component is called by
// the window logic (window::TWindowLogic::PickFoldersByPlugin).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "window/WindowView.h"

namespace kelvaro::ui {

// A dialog that chooses one existing folder, titled `title`, opened at `start` or, when
// that is empty or no folder, at the user's home folder, with the root, home and the
// mounted media in its side bar, so that a medium is one click away. Answer: the folder's full
// path (raw file-name bytes) with exactly one final "/", e.g. "/media/u/DVD/" or "/home/u/Foto/"; empty when cancelled.
std::string BrowseForDirectory(const std::string& title, const std::string& start);

// A file dialog with the types the window logic gives: saving in `folder` with `name` proposed
// (asks before replacing; `type` in and out: the type chosen), or opening one existing file.
// The path (raw file-name bytes), empty when cancelled.
std::string ChooseFileToSave(const std::string& title, const std::string& folder, const std::string& name,
                             const std::vector<window::TFileType>& types, std::size_t& type);
std::string ChooseFileToOpen(const std::string& title, const std::vector<window::TFileType>& types);

}  // namespace kelvaro::ui
