// What the window explains: the row's tip beyond the folder, the short help (F1, "Hilfe"),
// and the question before a verification of the system's own disk.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileList.h"

namespace kelvaro::window {

inline constexpr const char* kTipNotFound = "Nicht auf dem Datentr\xC3\xA4ger gefunden";
inline constexpr const char* kTipOtherSize = "Auf dem Datentr\xC3\xA4ger mit anderer Gr\xC3\xB6\xC3\x9F" "e gefunden: ";
inline constexpr const char* kTipNoAnswerHead = "Keine Antwort vom Datentr\xC3\xA4ger nach ";
inline constexpr const char* kTipReadFailed = "Lesefehler";
inline constexpr const char* kTipOpenFailed = "Konnte nicht ge\xC3\xB6" "ffnet werden";
inline constexpr const char* kTipEmpty =
    "Bei der Aufnahme leer (0 Byte): ohne Pr\xC3\xBC" "fsummen; beim Vergleichen OK, solange sie leer ist";

// The row's tip: the folder where the last verification found the file, then on a line of its
// own what is known of why the entry ended as it did (not found, found with another size, no
// answer within the time limit, the system's reason for a failed read or open, empty when
// recorded). Empty: no tip. Example: an entry not found gives "Nicht auf dem Datenträger
// gefunden"; one that timed out after 60 s in /media/u/CD/a/ gives "/media/u/CD/a/\nKeine
// Antwort vom Datenträger nach 60 s".
std::string EntryTip(const TFileData& entry);

// The context menu item that shows the help, as F1 does.
inline constexpr const char* kHelpItem = "Hilfe";

// The short help: what each status and colour means, what the samples cover (`blockSize`
// bytes at most each, a middle one above `middleMinSize` bytes) and what reading all data
// adds, and where the list file lives (`listFile`).
std::string HelpText(std::int32_t blockSize, std::int32_t middleMinSize, const std::string& listFile);

// The question before "Vergleichen" walks a drive that holds the system: Yes checks only the
// chosen folder, No the whole drive, Cancel nothing.
std::string SystemDiskQuestion(const std::string& folder);

}  // namespace kelvaro::window
