/*
 * Translates a message kind and a set of button bits into what a dialog shows and which code it
 * returns. One table ties each button's bit to its text and code; the button list is filtered from
 * it, and a command is checked against that list before the Enter and Escape rules apply. The
 * functions keep no state.
 */
#include "window/Messages.h"

namespace kelvaro::window {

namespace {
// The row order is the order on screen, since MessageButtons copies matching rows from first to
// last.
const TMessageButton kButtons[4] = {
    {mbYes, "&Ja", mrYes},
    {mbNo, "&Nein", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Abbrechen", mrCancel},
};
}  // namespace

std::string MessageCaption(TMsgKind kind, const std::string& appTitle) {
    switch (kind) {
    case TMsgKind::Warning: return "Warnung";
    case TMsgKind::Error: return "Fehler";
    case TMsgKind::Information: return "Informationen";
    case TMsgKind::Confirmation: return "Best\xC3\xA4tigen";
    default: return appTitle;
    }
}

std::vector<TMessageButton> MessageButtons(TMsgButtons buttons) {
    std::vector<TMessageButton> out;
    for (const TMessageButton& b : kButtons)
        if (buttons & b.Bit) out.push_back(b);
    return out;
}

std::int32_t EnterAnswer(TMsgButtons buttons) {
    if (buttons & mbOK) return mrOk;
    if (buttons & mbYes) return mrYes;
    return 0;
}

std::int32_t EscapeAnswer(TMsgButtons buttons) {
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    if (buttons & mbOK) return mrOk;
    // TWindowLogic::ShowMsg turns this zero into mrCancel while the session ends.
    return 0;
}

// The set's own buttons win. With Yes and No, mrCancel matches neither button and so answers mrNo
// through EscapeAnswer.
std::int32_t CommandAnswer(TMsgButtons buttons, int command) {
    for (const TMessageButton& b : MessageButtons(buttons))
        if (b.Code == command) return b.Code;
    if (command == mrOk) return EnterAnswer(buttons);
    if (command == mrCancel) return EscapeAnswer(buttons);
    return 0;
}

TMsgIcon MessageIcon(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning: return TMsgIcon::Warning;
    case TMsgKind::Error: return TMsgIcon::Error;
    case TMsgKind::Information: return TMsgIcon::Information;
    case TMsgKind::Confirmation: return TMsgIcon::Question;
    default: return TMsgIcon::None;
    }
}

TMsgSound MessageSound(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Error: return TMsgSound::Error;
    case TMsgKind::Information:
    case TMsgKind::Confirmation: return TMsgSound::Information;
    default: return TMsgSound::Warning;
    }
}

}  // namespace kelvaro::window
