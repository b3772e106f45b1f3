/*
 * Builds the German texts that explain a row, the program and the system disk question. EntryTip
 * joins the folder with the line NoteLine picks from the entry's note, and WithReason adds the
 * system's error text where there is one. The functions keep no state and show nothing themselves;
 * callers display the strings.
 */
#include "window/Explain.h"

#include "core/FileData.h"
#include "window/ListRows.h"
#include "window/Texts.h"

namespace kelvaro::window {
namespace {

// Zero means that no reason is known: the head then stands alone, without a colon.
std::string WithReason(const char* head, std::int32_t error) {
    return error != 0 ? std::string(head) + ": " + FolderErrorText(error) : std::string(head);
}

// NoteValue changes its meaning with the note: seconds for TimedOut, an error code for ReadFailed
// and OpenFailed. A note takes precedence over the empty-file text, which is reached only without
// one.
std::string NoteLine(const TFileData& entry) {
    switch (entry.Note) {
    case TEntryNote::NotFound: return kTipNotFound;
    case TEntryNote::OtherSize: return kTipOtherSize + entry.NoteFolder;
    case TEntryNote::TimedOut: return kTipNoAnswerHead + std::to_string(entry.NoteValue) + " s";
    case TEntryNote::ReadFailed: return WithReason(kTipReadFailed, entry.NoteValue);
    case TEntryNote::OpenFailed: return WithReason(kTipOpenFailed, entry.NoteValue);
    case TEntryNote::None: break;
    }
    // An empty file has no samples: "nicht lesbar" at recording, though it verifies as OK.
    if (entry.Status == stUnreadable && entry.Size == 0) return kTipEmpty;
    return {};
}

}  // namespace

std::string EntryTip(const TFileData& entry) {
    const std::string note = NoteLine(entry);
    // The line break is added only between two non-empty parts, so a tip never starts or ends with
    // a blank line.
    if (entry.Path.empty()) return note;
    if (note.empty()) return entry.Path;
    return entry.Path + "\n" + note;
}

std::string HelpText(std::int32_t blockSize, std::int32_t middleMinSize, const std::string& listFile) {
    // SizeText rounds down, so a block size of 1536 bytes would read as "1 KB".
    const std::string b = SizeText(blockSize);
    const std::string m = SizeText(middleMinSize);
    // Literals are split after an escape where a letter from a to f follows: a hex escape takes in
    // every hex digit after it, so "\xBC" and "ft" in one piece would be read as a single number.
    return "Kelvaro pr\xC3\xBC" "ft, ob die Dateien auf einem Datentr\xC3\xA4ger unver\xC3\xA4ndert gelesen werden.\r"
           "\"Ordner \xC3\xB6" "ffnen...\" nimmt die Dateien vor dem Brennen auf, \"Vergleichen\" pr\xC3\xBC" "ft danach "
           "den ganzen Datentr\xC3\xA4ger.\r"
           "\r"
           "gelesen (schwarz): aufgenommen.\r"
           "OK (gr\xC3\xBCn): Gr\xC3\xB6\xC3\x9F" "e und Pr\xC3\xBC" "fsummen stimmen.\r"
           "lesbar (blau): neu auf dem Datentr\xC3\xA4ger, nicht in der Liste.\r"
           "CRC Fehler (rot): der Inhalt ist anders als bei der Aufnahme.\r"
           "Fehler (rot): Lesefehler, oder der Datentr\xC3\xA4ger antwortete nicht.\r"
           "nicht lesbar (rot): nicht gefunden, nicht zu \xC3\xB6" "ffnen, oder bei der Aufnahme leer;\r"
           "der Tipp der Zeile sagt, was zutrifft.\r"
           "\r"
           "Gepr\xC3\xBC" "ft werden drei Stichproben je Datei (CRC-32 \xC3\xBC" "ber h\xC3\xB6" "chstens " + b +
           " am Anfang, in der Mitte bei Dateien \xC3\xBC" "ber " + m + ", am Ende); "
           "was dazwischen liegt, bleibt ungepr\xC3\xBC" "ft.\r"
           "Mit \"alle Daten lesen\" (Kontextmen\xC3\xBC oder Umschalt+Klick) wird jedes Byte gelesen: Lesefehler "
           "\xC3\xBC" "berall werden gefunden, und nach einer Aufnahme mit allen Daten wird jedes Byte verglichen.\r"
           "\r"
           "Die Liste: " + listFile + "\r"
           "\"Leeren\" legt sie in den Papierkorb.";
}

// The meanings of Yes, No and Cancel must stay in step with TWindowLogic::VerifyFolder, which acts
// on the answer.
std::string SystemDiskQuestion(const std::string& folder) {
    return "Der Ordner " + folder +
           " liegt auf dem Laufwerk des Systems. Das ganze Laufwerk zu pr\xC3\xBC" "fen kann Stunden dauern.\r"
           "\r"
           "Nur diesen Ordner pr\xC3\xBC" "fen?\r"
           "Ja: nur den Ordner, Nein: das ganze Laufwerk, Abbrechen: nichts pr\xC3\xBC" "fen.";
}

}  // namespace kelvaro::window
