// ShowMsg's dialog without a toolkit: the caption of each kind, the buttons of a set in
// bit order with their texts and answers, and what Enter and Escape answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/RunHost.h"

namespace kelvaro::window {

// The dialog's caption for a kind; kind 4 (custom) gives appTitle. UTF-8.
std::string MessageCaption(TMsgKind kind, const std::string& appTitle);

struct TMessageButton {
    TMsgButtons Bit;
    const char* Text;  // UTF-8, "&" marks the access key
    std::int32_t Code;
};

// The buttons of a set, left to right in bit order: "&Ja", "&Nein", "OK", "Abbrechen".
std::vector<TMessageButton> MessageButtons(TMsgButtons buttons);
// What Enter answers: OK, else Yes; 0 when the set has neither.
std::int32_t EnterAnswer(TMsgButtons buttons);
// What Escape answers: Cancel, else No, else OK; 0 when the set has none of them.
std::int32_t EscapeAnswer(TMsgButtons buttons);
// What a command of the dialog answers: one of its buttons, or Enter (IDOK, 1) and Escape
// (IDCANCEL, 2) as above; 0 for anything else. The close button answers 2 on its own.
std::int32_t CommandAnswer(TMsgButtons buttons, int command);

// The icon and the sound of a kind: the custom kind shows no icon and sounds as a warning.
enum class TMsgIcon { None, Warning, Error, Information, Question };
enum class TMsgSound { Warning, Error, Information };
TMsgIcon MessageIcon(TMsgKind kind);
TMsgSound MessageSound(TMsgKind kind);

}  // namespace kelvaro::window
