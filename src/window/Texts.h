// The status line's texts without a toolkit: MinimizeName with the text width measured by
// the front end, and the label markup of the idle texts. Texts are UTF-8 (file names as
// their raw bytes).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/RunHost.h"

namespace kelvaro::window {

// Width of a UTF-8 text in pixels, in the font it will be drawn in.
using TTextWidth = std::function<int(const std::string&)>;

// Splits `text` after its last "/" into a folder part D and a name part N and, while
// D + N is wider than maxWidth and D is not empty, cuts the first folder of D ("..."
// stands for what was cut). A colon is an ordinary character, so there is never a drive
// part. Example (each step one folder less, wide enough for the last):
// "Lese: /Daten/Foto/bild.jpg" -> ".../Daten/Foto/bild.jpg" -> ".../Foto/bild.jpg"
// -> ".../bild.jpg" -> "bild.jpg"; a name still too wide is returned whole.
// On Windows the folders end in "\", the split is after the last "\" or ":", and a drive
// "X:" at the front of D is a part V of its own: dropped when D is down to "\...\" (which
// becomes "...\"), or last, once D is empty. Example: "C:\Daten\bild.jpg" ->
// "C:\...\bild.jpg" -> "...\bild.jpg" -> "bild.jpg".
std::string MinimizeName(const std::string& text, const TTextWidth& textWidth, int maxWidth);

// One step of the rule: the folder part with its first folder cut.
std::string CutFirstDirectory(const std::string& dir);

// Label markup of the status line: "&&" shows as one "&", a single "&" marks the next
// character as the access key and is not shown.
std::string LabelMarkupToText(const std::string& markup);

// The status line of a verification that reads every byte: the path first, so that
// MinimizeName shortens its folders, then what is read of the whole walk and the time left.
// Example: "Lese alle Daten: /m/a.bin (1536 MB von 4096 MB, noch 3 min)"; sizes as the list's
// size column writes them. The time left, rounded up (the last seconds count 3, 2, 1 s, never
// "0 s" while bytes remain), in s below a minute, else in min or h and min; left out while
// not known and once everything is read.
std::string ReadAllStatusText(const TReadAllProgress& progress);

// A run's status line as the window shows it: the words before the path ("Lese: ",
// "Prüfe: ", "Lese alle Daten: ", "Warte auf Datenträger: ") and what follows it
// in brackets stay; only the path is shortened (MinimizeName) to fit maxWidth with them.
// A text without those words is shortened whole. Example at 28 characters:
// "Prüfe: /Daten/Foto/Urlaub/bild.jpg" -> "Prüfe: .../Urlaub/bild.jpg".
std::string ShortenStatusText(const std::string& text, const TTextWidth& textWidth, int maxWidth);

// Why a folder could not be read, in words, from the system's errno value: "keine
// Berechtigung" for EACCES and EPERM, the system's own text for a reason without words here.
std::string FolderErrorText(int error);
// The window's list of the folders a run could not read, after its summary: a head line, then
// one line per folder with its reason, at most `most` of them, then how many more. Lines are
// separated by carriage returns. Example: "Diese Ordner konnten nicht gelesen werden:\r
// /m/privat/ (keine Berechtigung)".
struct TUnreadFolderText {
    std::string Path;
    int Error = 0;
};
std::string UnreadFoldersText(const std::vector<TUnreadFolderText>& folders, std::size_t most = 20);
// The error box of a failed operation on the list file (error.Failed()): for a list that
// cannot be read "Kann CRCFileData.dat nicht lesen.", for one that cannot be saved "Kann
// Vergleichsliste nicht speichern." (with "\rDie Datei ist schreibgeschützt." when it is
// read-only), for one that another run holds "Vergleichsliste wird gerade von einem anderen
// Programm benutzt.\rEs wurde nichts geändert.".
std::string ListFileErrorText(const TListFileError& error);
// The progress bar's scale while bytes are followed, and the position for `progress`.
inline constexpr int kReadAllProgressMax = 1000;
int ReadAllProgressPosition(const TReadAllProgress& progress);

}  // namespace kelvaro::window
