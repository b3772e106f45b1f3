// Registering the window classes of the front end: the same class data for each, but for the
// name, the procedure, the background and whether it carries the program's icon.
#pragma once

#include <windows.h>

namespace kelvaro::ui::win32 {

// Registers class `name` once per process (again: true, nothing changes). `withIcon`: the
// program's icon (resource 1), large and small. False when the system refuses it.
bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background,
                         bool withIcon);

}  // namespace kelvaro::ui::win32
