#include "platform/process/PickerComponent.h"

#include "kelvaro/dirChooserX.h"
#include "platform/process/DynamicLibrary.h"

namespace kelvaro::platform {

namespace {

void AddToList(void* context, const char* path, size_t length) {
    if (!context || !path) return;
    static_cast<std::vector<std::string>*>(context)->emplace_back(path, length);
}

}  // namespace

bool CallPickerComponent(const std::string& file, std::vector<std::string>& chosen, void* appWindow) {
    // The library object unloads the component on every path (try ... finally FreeLibrary);
    // it refuses a bare name, which the system would search for.
    TDynamicLibrary lib;
    if (!lib.Load(file)) return false;
    auto entry = reinterpret_cast<KelvaroChooseDirsXFn>(lib.Symbol(kPickerEntryPoint));
    if (!entry) return false;
    // Collected apart and appended afterwards, so the list keeps only complete additions.
    std::vector<std::string> collected;
    KelvaroDirList dirList{sizeof(KelvaroDirList), &collected, &AddToList};
    entry(&dirList, appWindow, 0);
    chosen.insert(chosen.end(), collected.begin(), collected.end());
    return true;
}

}  // namespace kelvaro::platform
