// The recycle bin: the shell's file operation with "recycle on delete", the older
// SHFileOperation where that interface is missing.
#include "platform/fs/Trash.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <utility>

#include "platform/fs/DirEnum.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {
namespace {

// COM for this thread while the operation lasts; a thread that has it already keeps it.
class TComScope {
public:
    TComScope() : FOwn(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~TComScope() {
        if (FOwn) ::CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool FOwn;
};

template <class T>
class TComPtr {
public:
    TComPtr() = default;
    ~TComPtr() {
        if (FPtr) FPtr->Release();
    }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    T** Out() { return &FPtr; }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }

private:
    T* FPtr = nullptr;
};

constexpr DWORD kQuiet = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;

bool RecycleByFileOperation(const std::wstring& path) {
    TComPtr<IFileOperation> op;
    if (FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(op.Out())))) return false;
    if (FAILED(op->SetOperationFlags(kQuiet | FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE)))
        return false;
    TComPtr<IShellItem> item;
    if (FAILED(::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(item.Out())))) return false;
    if (FAILED(op->DeleteItem(item.Get(), nullptr))) return false;
    BOOL aborted = FALSE;
    return SUCCEEDED(op->PerformOperations()) && SUCCEEDED(op->GetAnyOperationsAborted(&aborted)) && !aborted;
}

bool RecycleByShFileOperation(const std::wstring& path) {
    std::wstring from = path;
    from.push_back(L'\0');  // the list of names ends in two zeros
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = static_cast<FILEOP_FLAGS>(kQuiet | FOF_ALLOWUNDO);
    return ::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

TTrashSeam& TrashSeam() {
    static TTrashSeam seam;
    return seam;
}

}  // namespace

TTrashSeam SetTrashSeam(TTrashSeam replacement) { return std::exchange(TrashSeam(), std::move(replacement)); }

// The shell decides what "no recycle bin" means: a drive without one (a network share, a
// removable drive on some systems) has the file deleted by the shell itself. Answers whether
// the file is gone.
bool MoveToTrash(const std::string& path) {
    if (TrashSeam()) return TrashSeam()(path);
    if (RegularFileSize(path) < 0) return false;
    const std::wstring full = win::Widen(FullPathName(path));
    TComScope com;
    if (!RecycleByFileOperation(full)) (void)RecycleByShFileOperation(full);
    return PathKindOf(path) == TPathKind::kMissing;
}

}  // namespace kelvaro::platform
