/*
 * Lets the user pick a folder, first with IFileOpenDialog and, where that cannot be had, with the
 * older shell browser. PickFolder decides between the two from a three-way result, so that
 * cancelling the first dialog does not open the second. Both ways end in WithFinalBackslash, which
 * gives their answers the same form. Two small holders free shell item lists and release COM
 * interfaces on the many early returns.
 */
#include "ui/win32/FolderDialog.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/text/WinText_win.h"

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
    // For calls that fill in a pointer. It does not free a list already held, so use it on an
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
    // TRUE says that data is a path string; FALSE would make the shell read it as an item list.
    if (msg == BFFM_INITIALIZED && data)
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

// A COM interface, released on every path.
template <class T>
class TComRef {
public:
    TComRef() = default;
    ~TComRef() {
        if (FPtr) FPtr->Release();
    }
    TComRef(const TComRef&) = delete;
    TComRef& operator=(const TComRef&) = delete;
    // Overwrites without releasing, so pass it on while the holder is still empty.
    T** Out() { return &FPtr; }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }

private:
    T* FPtr = nullptr;
};

// Unavailable alone leads to the older dialog; Cancelled ends the request with an empty answer.
enum class TPicked { Chosen, Cancelled, Unavailable };

TPicked PickWithFileDialog(const std::string& title, const std::string& start, std::string& chosen) {
    TComRef<IFileOpenDialog> dialog;
    // Needs COM initialised on the calling thread; otherwise creation fails and the result is
    // Unavailable.
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.Out()))))
        return TPicked::Unavailable;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options))) return TPicked::Unavailable;
    // Adds to the options read above, so the dialog's own defaults stay set.
    if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR)))
        return TPicked::Unavailable;
    const std::wstring wtitle = Widen(title);
    dialog->SetTitle(wtitle.c_str());
    if (!start.empty()) {
        TComRef<IShellItem> folder;
        // A start folder that does not parse is skipped, and the dialog opens where the system
        // chooses.
        if (SUCCEEDED(::SHCreateItemFromParsingName(Widen(start).c_str(), nullptr, IID_PPV_ARGS(folder.Out()))))
            dialog->SetFolder(folder.Get());
    }
    const HRESULT shown = dialog->Show(::GetActiveWindow());
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return TPicked::Cancelled;
    if (FAILED(shown)) return TPicked::Unavailable;
    TComRef<IShellItem> result;
    // From here on the user has already answered a dialog, so a failure counts as Cancelled rather
    // than asking a second time.
    if (FAILED(dialog->GetResult(result.Out()))) return TPicked::Cancelled;
    PWSTR path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return TPicked::Cancelled;
    chosen = WithFinalBackslash(Narrow(path));
    ::CoTaskMemFree(path);
    return TPicked::Chosen;
}

}  // namespace

std::string PickFolder(const std::string& title, const std::string& start) {
    std::string chosen;
    switch (PickWithFileDialog(title, start, chosen)) {
    case TPicked::Chosen: return chosen;
    case TPicked::Cancelled: return {};
    case TPicked::Unavailable: break;
    }
    return BrowseForDirectory(title, "", start);
}

std::string WithFinalBackslash(std::string path) {
    // The empty test must come first: back() on an empty string is undefined.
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
        if (SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, wroot.data(), nullptr, &parsed,
                                                nullptr)))
            rootItem.Reset(reinterpret_cast<PIDLIST_ABSOLUTE>(parsed));
        desktop->Release();
    }
    // Reached with an empty root as well as with one that did not parse; both then start at My
    // Computer.
    if (!rootItem.Get() && FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, rootItem.Out())))
        return {};  // no My Computer: no dialog

    // BROWSEINFOW expects room for MAX_PATH characters here. The display name written first is
    // later overwritten by the path.
    std::wstring buffer(MAX_PATH, L'\0');
    const std::wstring wtitle = Widen(title);
    BROWSEINFOW info{};
    info.hwndOwner = ::GetActiveWindow();
    info.pidlRoot = rootItem.Get();
    info.pszDisplayName = buffer.data();
    info.lpszTitle = wtitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    const std::wstring wstart = Widen(start);
    if (!wstart.empty()) {
        info.lpfn = SelectStart;
        // A bare pointer that the callback reads while the dialog is up, so wstart must outlive
        // SHBrowseForFolderW.
        info.lParam = reinterpret_cast<LPARAM>(wstart.c_str());
    }
    TItemList chosen;
    chosen.Reset(::SHBrowseForFolderW(&info));
    if (!chosen.Get()) return {};
    if (!::SHGetPathFromIDListW(chosen.Get(), buffer.data())) return {};
    // Cuts the unused NULs off. Otherwise back() would see a NUL and "D:\" would get a second
    // backslash behind the padding.
    buffer.resize(::lstrlenW(buffer.c_str()));
    return WithFinalBackslash(Narrow(buffer));
}

}  // namespace kelvaro::ui::win32
