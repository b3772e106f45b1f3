/*
 * Fills in one WNDCLASSEXW from the caller's values and registers it, counting a name already
 * registered as success.
 */
#include "ui/win32/WindowClass.h"

namespace kelvaro::ui::win32 {

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background,
                         bool withIcon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A change of width or height repaints the whole client area, which a drawing laid out to the
    // client size needs.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = background;
    if (withIcon) {
        wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        // LoadIconW gives the standard large size only, so the small icon is loaded at the
        // system's small-icon size.
        wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                     ::GetSystemMetrics(SM_CXSMICON),
                                                     ::GetSystemMetrics(SM_CYSMICON), 0));
    }
    wc.lpszClassName = name;
    // A class already there is this one, registered by an earlier window of the process.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace kelvaro::ui::win32
