// ShowMsg's dialog on Windows (captions, buttons, keys, placement and text layout from
// the window logic's window/Messages.h, Geometry.h and MessageLayout.h): our own modal dialog rather than the system's message box,
// whose buttons would speak the system's language instead of "&Ja", "&Nein", "OK",
// "Abbrechen". German caption by kind, the system's icon of the kind, the buttons of the set
// left to right in bit order, Enter and Escape as window/Messages.h sets them, the close button
// answering 2; centred over the main window, moved into the work area, stay-on-top, with the
// kind's MessageBeep.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/RunHost.h"

namespace kelvaro::ui::win32 {

// The system icon of a kind (IDI_EXCLAMATION, IDI_HAND, IDI_ASTERISK, IDI_QUESTION); 0: none.
int MessageIconId(TMsgKind kind);
// MessageBeep's value: 0x30 for warning and custom, 0x10 for error, 0x40 for information and
// confirmation.
UINT MessageBeepOf(TMsgKind kind);

// Test seam (platform/Seam.h): called with the dialog once it is built and placed, before it
// runs modally; tests answer or inspect it through here (post a key, BM_CLICK a button, read
// its rectangle).
using TDialogShownSeam = std::function<void(HWND dialog)>;
TDialogShownSeam SetDialogShownSeam(TDialogShownSeam replacement);

// ShowMsg: `owner` is the main window (it may still be hidden, at start-up) or null.
// Answers the code of the pressed button; throws std::runtime_error when the dialog cannot
// be shown.
std::int32_t ShowMessageDialog(HWND owner, const std::string& text, TMsgKind kind,
                               TMsgButtons buttons, const std::string& appTitle);

}  // namespace kelvaro::ui::win32
