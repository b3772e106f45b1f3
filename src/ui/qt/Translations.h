// German for everything Qt shows by itself (the folder dialog's own buttons, tips and
// messages, the standard context menus): Qt's German translations, loaded once.
#pragma once

#include <string>

namespace kelvaro::ui {

// Installs Qt's German translations into the application. They are looked for in
// exeDir + "translations/" (a package that ships them beside the program) and then in
// Qt's own translations folder (Debian: qt6-translations-l10n). True when they were
// found and installed; without them Qt's own texts stay English and nothing fails.
bool InstallGermanTranslations(const std::string& exeDir);

}  // namespace kelvaro::ui
