/*
 * Asks for one file name through the common dialogs and hands it back in UTF-8. Both functions
 * widen their texts into locals that live until the dialog returns, since OPENFILENAMEW holds bare
 * pointers to them. The dialog writes its answer into the same buffer that carried the proposed
 * name.
 */
#include "ui/win32/FileDialog.h"

#include <commdlg.h>

#include <algorithm>

#include "platform/text/WinText_win.h"

namespace kelvaro::ui::win32 {

using platform::win::Narrow;
using platform::win::Widen;

namespace {

// The filter string: label NUL patterns NUL ... NUL NUL, the patterns separated by ";".
std::wstring FilterOf(const std::vector<window::TFileType>& types) {
    // Label "Text" with patterns "*.txt *.log" becomes Text NUL *.txt;*.log NUL NUL. The last NUL
    // ends the whole list.
    std::wstring filter;
    for (const auto& t : types) {
        filter += Widen(t.Label);
        filter += L'\0';
        std::wstring patterns = Widen(t.Patterns);
        for (auto& c : patterns)
            if (c == L' ') c = L';';
        filter += patterns;
        filter += L'\0';
    }
    filter += L'\0';
    return filter;
}

// Long paths: room for 32767 characters.
constexpr DWORD kPathRoom = 32768;

}  // namespace

std::string ChooseFileToSave(HWND owner, const std::string& title, const std::string& folder, const std::string& name,
                             const std::vector<window::TFileType>& types, std::size_t& type) {
    std::wstring buffer(kPathRoom, L'\0');
    const std::wstring proposed = Widen(name);
    // A longer name is cut at 32767 characters, so the buffer keeps its terminating NUL.
    proposed.copy(buffer.data(), std::min<std::size_t>(proposed.size(), kPathRoom - 1));
    const std::wstring filter = FilterOf(types);
    const std::wstring wtitle = Widen(title);
    const std::wstring wfolder = Widen(folder);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    // The dialog counts filters from 1, the caller's list from 0: type 0 goes in as 1.
    ofn.nFilterIndex = static_cast<DWORD>(type + 1);
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kPathRoom;
    ofn.lpstrInitialDir = wfolder.c_str();
    ofn.lpstrTitle = wtitle.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
    // A failed dialog gives the same empty answer as a cancelled one, and type stays as it was.
    if (!::GetSaveFileNameW(&ofn)) return {};
    // An index outside the list, such as 0, leaves type unchanged.
    if (ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= types.size()) type = ofn.nFilterIndex - 1;
    return Narrow(buffer.c_str());
}

std::string ChooseFileToOpen(HWND owner, const std::string& title, const std::vector<window::TFileType>& types) {
    std::wstring buffer(kPathRoom, L'\0');
    const std::wstring filter = FilterOf(types);
    const std::wstring wtitle = Widen(title);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    // Starts on the first type; unlike when saving, the type finally chosen is not reported.
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kPathRoom;
    ofn.lpstrTitle = wtitle.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
    if (!::GetOpenFileNameW(&ofn)) return {};
    return Narrow(buffer.c_str());
}

}  // namespace kelvaro::ui::win32
