/*
 * Offers two ways to choose folders: the shell's dialog, which answers with one path, and a
 * component loaded at run time, which can report several. The component hands each path to
 * AddToList, which gathers them in a local vector that PickFoldersByPlugin appends to the caller's
 * list once the call has returned. Small holder classes free the item lists and unload the
 * component on whatever path a function is left.
 */
#include "ui/win32/FolderPicker.h"

#include <objbase.h>
#include <shlobj.h>

#include "kelvaro/dirChooserX.h"
#include "ui/win32/Utf16.h"

namespace kelvaro::ui::win32 {

namespace {

// An item list from the shell, freed on every path.
class TItemList {
public:
    TItemList() = default;
    ~TItemList() {
        if (FItem) ::CoTaskMemFree(FItem);
    }
    // A copy would free the same item list a second time.
    TItemList(const TItemList&) = delete;
    TItemList& operator=(const TItemList&) = delete;
    PIDLIST_ABSOLUTE* Out() { return &FItem; }
    PIDLIST_ABSOLUTE Get() const { return FItem; }
    void Reset(PIDLIST_ABSOLUTE item) {
        if (FItem) ::CoTaskMemFree(FItem);
        FItem = item;
    }

private:
    PIDLIST_ABSOLUTE FItem = nullptr;
};

// Unloads the component on every path (try ... finally FreeLibrary).
class TLibrary {
public:
    explicit TLibrary(HMODULE module) : FModule(module) {}
    ~TLibrary() {
        if (FModule) ::FreeLibrary(FModule);
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;
    HMODULE Get() const { return FModule; }

private:
    HMODULE FModule;
};

// Called by the component for each folder. The context is the vector given in dirList, and the
// bytes are copied by length, so the path needs no final zero and may be released after the call.
void AddToList(void* context, const char* path, size_t length) {
    if (!context || !path) return;
    static_cast<std::vector<std::string>*>(context)->emplace_back(path, length);
}

}  // namespace

std::string WithFinalBackslash(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

std::string BrowseForDirectory(const std::string& title, const std::string& root) {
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
    // The desktop parse above leaves the holder empty on failure, so one test covers both an empty
    // root and one that did not parse.
    if (!rootItem.Get() && FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, rootItem.Out())))
        return {};  // no My Computer: no dialog

    std::wstring buffer(MAX_PATH, L'\0');
    const std::wstring wtitle = Widen(title);
    BROWSEINFOW info{};
    info.hwndOwner = ::GetActiveWindow();
    info.pidlRoot = rootItem.Get();
    info.pszDisplayName = buffer.data();
    info.lpszTitle = wtitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    TItemList chosen;
    chosen.Reset(::SHBrowseForFolderW(&info));
    if (!chosen.Get()) return {};
    if (!::SHGetPathFromIDListW(chosen.Get(), buffer.data())) return {};
    // Cuts the buffer at the terminating zero: "D:\Foto" keeps 7 of the 260 characters, and the
    // final backslash then lands right behind them.
    buffer.resize(::lstrlenW(buffer.c_str()));
    return WithFinalBackslash(Narrow(buffer));
}

bool PickFoldersByPlugin(std::vector<std::string>& list, const std::string& exeDir, HWND appWindow) {
    // exeDir must bring its own separator: "D:\App\" gives "D:\App\dirChooserX.dll", while an
    // empty exeDir leaves the bare name, which the next test refuses.
    const std::string file = exeDir + kPickerFileName;
    // Only this full path: a bare name would make LoadLibrary search the system's folders.
    if (file.find('\\') == std::string::npos && file.find('/') == std::string::npos) return false;
    // Has to stay in scope until entry has returned, because unloading the library makes that
    // pointer invalid.
    TLibrary lib(::LoadLibraryW(Widen(file).c_str()));
    if (!lib.Get()) return false;
    auto entry = reinterpret_cast<KelvaroChooseDirsXFn>(
        reinterpret_cast<void*>(::GetProcAddress(lib.Get(), kPickerEntryPoint)));
    if (!entry) return false;
    // Collected apart and appended afterwards, so the list keeps only complete additions.
    std::vector<std::string> chosen;
    KelvaroDirList dirList{sizeof(KelvaroDirList), &chosen, &AddToList};
    entry(&dirList, appWindow, 0);
    // Earlier entries stay in front, and duplicates are kept.
    list.insert(list.end(), chosen.begin(), chosen.end());
    return true;
}

}  // namespace kelvaro::ui::win32
