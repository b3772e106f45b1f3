// The optional folder-picker component (beside a portable program, in the package's library
// folder when installed: AppPaths().PickerFile): loaded by its full path when it may be trusted
// (ComponentRefusal), its entry point ChooseDirsX called once, and unloaded again on every path.
#pragma once

#include <string>
#include <vector>

namespace kelvaro::platform {

// The component's file name in ExeDir and its entry point.
#if defined(_WIN32)
inline constexpr const char* kPickerFileName = "dirChooserX.dll";
#else
inline constexpr const char* kPickerFileName = "dirChooserX.so";
#endif
inline constexpr const char* kPickerEntryPoint = "ChooseDirsX";

// Loads `file` (a full path: a bare name is refused rather than searched for), looks up
// ChooseDirsX and calls it with a list, the application window handle `appWindow` (null
// where there is none) and a 32-bit zero. True when the entry point was called, whatever
// it chose; false when the library cannot be loaded or lacks the entry point, and `chosen`
// is then untouched. The chosen folders are appended to `chosen` as copies, so they stay
// valid after the library is unloaded.
bool CallPickerComponent(const std::string& file, std::vector<std::string>& chosen,
                         void* appWindow = nullptr);

}  // namespace kelvaro::platform
