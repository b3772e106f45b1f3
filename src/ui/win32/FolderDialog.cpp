/*
 * Runs the shell's modal folder dialog and turns the chosen item into a UTF-8 path.
 * BrowseForDirectory settles the root item first, then opens the dialog, which calls SelectStart
 * back to mark the start folder, and converts the answer last. Item lists sit in TItemList
 * holders, so the early returns free them too.
 */
#include "ui/win32/FolderDialog.h"

#include <objbase.h>
#include <shlobj.h>

#include "platform/WinText_win.h"

namespace kelvaro::ui::win32 {

using platform::win::Widen;
using platform::win::Narrow;

namespace {

// An item list from the shell, freed on every path.
class TItemList {
public:
    TItemList() = default;
    ~TItemList() {
        if (FItem) ::CoTaskMemFree(FItem);
    }
    TItemList(const TItemList&) = delete;
    TItemList& operator=(const TItemList&) = delete;
    // The shell writes through this address without freeing what is there, so it is meant for an
    // empty holder.
    PIDLIST_ABSOLUTE* Out() { return &FItem; }
    PIDLIST_ABSOLUTE Get() const { return FItem; }
    void Reset(PIDLIST_ABSOLUTE item) {
        if (FItem) ::CoTaskMemFree(FItem);
        FItem = item;
    }

private:
    PIDLIST_ABSOLUTE FItem = nullptr;
};

// Selects the start folder once the dialog is up.
int CALLBACK SelectStart(HWND dialog, UINT msg, LPARAM, LPARAM data) {
    // TRUE tells the dialog that data points to a path string and not to an item list.
    if (msg == BFFM_INITIALIZED && data)
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

}  // namespace

std::string WithFinalBackslash(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

std::string BrowseForDirectory(const std::string& title, const std::string& root,
                               const std::string& start) {
    TItemList rootItem;
    if (!root.empty()) {
        IShellFolder* desktop = nullptr;
        if (FAILED(::SHGetDesktopFolder(&desktop)) || !desktop) return {};
        std::wstring wroot = Widen(root);
        PIDLIST_RELATIVE parsed = nullptr;
        // Parsed relative to the desktop, the top of the shell's namespace, so the result also
        // serves as an absolute item list.
        if (SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, wroot.data(), nullptr, &parsed,
                                                nullptr)))
            rootItem.Reset(reinterpret_cast<PIDLIST_ABSOLUTE>(parsed));
        desktop->Release();
    }
    if (!rootItem.Get() && FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, rootItem.Out())))
        return {};  // no My Computer: no dialog

    // Used twice: the dialog puts the display name here, then SHGetPathFromIDListW overwrites it
    // with the path. Both expect room for MAX_PATH characters.
    std::wstring buffer(MAX_PATH, L'\0');
    const std::wstring wtitle = Widen(title);
    BROWSEINFOW info{};
    info.hwndOwner = ::GetActiveWindow();
    info.pidlRoot = rootItem.Get();
    info.pszDisplayName = buffer.data();
    info.lpszTitle = wtitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // Must outlive the dialog, since lParam carries only a pointer into it.
    const std::wstring wstart = Widen(start);
    if (!wstart.empty()) {
        info.lpfn = SelectStart;
        info.lParam = reinterpret_cast<LPARAM>(wstart.c_str());
    }
    TItemList chosen;
    chosen.Reset(::SHBrowseForFolderW(&info));
    if (!chosen.Get()) return {};
    if (!::SHGetPathFromIDListW(chosen.Get(), buffer.data())) return {};
    buffer.resize(::lstrlenW(buffer.c_str()));
    return WithFinalBackslash(Narrow(buffer));
}

}  // namespace kelvaro::ui::win32
