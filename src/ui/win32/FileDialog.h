// The common file dialogs on Windows (GetSaveFileName, GetOpenFileName) for the types the
// window logic gives.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "window/WindowView.h"

namespace kelvaro::ui::win32 {

// Saving in `folder` with `name` proposed; asks before replacing a file. `type` in and out:
// the type chosen. The path in UTF-8, empty when cancelled.
std::string ChooseFileToSave(HWND owner, const std::string& title, const std::string& folder, const std::string& name,
                             const std::vector<window::TFileType>& types, std::size_t& type);
// One existing file. The path in UTF-8, empty when cancelled.
std::string ChooseFileToOpen(HWND owner, const std::string& title, const std::vector<window::TFileType>& types);

}  // namespace kelvaro::ui::win32
