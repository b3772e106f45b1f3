#include "platform/PickerComponent.h"

#include <dlfcn.h>

#include "kelvaro/dirChooserX.h"

namespace kelvaro::platform {

namespace {

void AddToList(void* context, const char* path, size_t length) {
    if (!context || !path) return;
    static_cast<std::vector<std::string>*>(context)->emplace_back(path, length);
}

// Unloads the component on every path (try ... finally FreeLibrary).
class TLibrary {
public:
    explicit TLibrary(void* handle) : FHandle(handle) {}
    ~TLibrary() {
        if (FHandle) ::dlclose(FHandle);
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;
    void* Handle() const { return FHandle; }

private:
    void* FHandle;
};

}  // namespace

bool CallPickerComponent(const std::string& file, std::vector<std::string>& chosen, void* appWindow) {
    // Only a full path: a name without a "/" would make dlopen search the library path.
    if (file.find('/') == std::string::npos) return false;
    TLibrary lib(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!lib.Handle()) return false;
    auto entry = reinterpret_cast<KelvaroChooseDirsXFn>(::dlsym(lib.Handle(), kPickerEntryPoint));
    if (!entry) return false;
    // Collected apart and appended afterwards, so the list keeps only complete additions.
    std::vector<std::string> collected;
    KelvaroDirList dirList{sizeof(KelvaroDirList), &collected, &AddToList};
    entry(&dirList, appWindow, 0);
    chosen.insert(chosen.end(), collected.begin(), collected.end());
    return true;
}

}  // namespace kelvaro::platform
