// The texts of the runs, in one place: the status line's prefixes, the questions and the
// messages that end a run, in UTF-8 with "\r" where the message breaks the line. The window's
// own texts (captions, hints, menus, help) are the window layer's; the command line's (usage,
// errors of its options, its rows) are its own.
#pragma once

namespace kelvaro::runtexts {

inline constexpr const char* kReadingPrefix = "Lese: ";
// The literal is split because a hex escape takes in every hex digit after it: without the break,
// the "f" would become part of \xBC. The same holds before any a to f or digit in the texts below.
inline constexpr const char* kCheckingPrefix = "Pr\xC3\xBC" "fe: ";
inline constexpr const char* kIdleDropLabel = "Bereit: Mehrere Dateien mit Drag && Drop hinzuf\xC3\xBCgen";
// Follows a count, hence the leading space. It ends its own line, so kUnreadableHint or kDiffHint
// can be appended directly.
inline constexpr const char* kUnreadableLine = " Dateien konnten nicht gelesen werden.\r";
inline constexpr const char* kUnreadableHint = "Fehler werden rot hervorgehoben.";
// Has no line break of its own: UnreadFoldersLine puts "\r" and the count in front, and
// EndRecording cuts that break off when nothing precedes it.
inline constexpr const char* kUnreadFoldersLine = " Ordner konnten nicht gelesen werden.";
// The number is fixed text, while listfile::NameFits decides which names are refused; the two have
// to be changed together.
inline constexpr const char* kNameTooLongLine =
    " Dateien wurden nicht aufgenommen: ihr Name ist l\xC3\xA4nger als 1.000 Bytes.";
// VerifyMedium puts either this or kListUnreadable before kGoOnWithoutList, so both must end as
// the first half of that question.
inline constexpr const char* kNoListFound = "Es wurde keine Vergleichsliste gefunden,\r";
inline constexpr const char* kListUnreadable = "Vergleichsliste konnte nicht gelesen werden,\r";
inline constexpr const char* kGoOnWithoutList = "ohne Vergleichsliste pr\xC3\xBC" "fen?";
inline constexpr const char* kNewFilesLine =
    " neue Dateien gefunden f\xC3\xBCr die keine CRC Informationen gespeichert waren.";
inline constexpr const char* kNothingFound = "Keine lesbaren Dateien gefunden. Datentr\xC3\xA4ger nicht bereit?";
inline constexpr const char* kNoDifferences = "Keine CRC Differenzen gefunden.\r";
// The count of differences stands between this and kDiffCount: "Bei 3 Dateien CRC Differenzen
// gefunden."
inline constexpr const char* kDiffHead = "Bei ";
inline constexpr const char* kDiffCount = " Dateien CRC Differenzen gefunden.\r";
inline constexpr const char* kDiffHint = "Alle Dateien mit Fehlern werden rot hervorgehoben.\r";
inline constexpr const char* kDiffAdvice =
    "Das Medium sollte mit einem geeignetem Programm auf Fehler \xC3\xBC" "berpr\xC3\xBC" "ft werden.";
inline constexpr const char* kCancelledByUser = "Abbruch durch User";
// The number of descriptors needed follows this piece, the number free follows
// kFewDescriptorsFree.
inline constexpr const char* kFewDescriptorsHead = "Zu wenige Dateideskriptoren: ein Lauf braucht ";
inline constexpr const char* kFewDescriptorsFree = " freie, es sind nur ";
inline constexpr const char* kFewDescriptorsTail =
    " frei (Grenze der offenen Dateien, ulimit -n).\rEs wurde nichts gelesen und nichts ge\xC3\xA4ndert.";
inline constexpr const char* kComparedInFullHead = "Alle Daten verglichen: ";
inline constexpr const char* kComparedInFullOf = " von ";
inline constexpr const char* kComparedInFullTail = " Dateien.";
inline constexpr const char* kMalformedLineHead = "Zeile ";
inline constexpr const char* kMalformedLineOf = " der Pr\xC3\xBC" "fsummendatei: ";
// Only the first ten malformed lines are named; with 13, this and the tail give "und 3 weitere
// fehlerhafte Zeilen."
inline constexpr const char* kMalformedMoreHead = "und ";
inline constexpr const char* kMalformedMoreTail = " weitere fehlerhafte Zeilen.";
inline constexpr const char* kWaitingPrefix = "Warte auf Datentr\xC3\xA4ger: ";
// Continues either with the number of silent files in a row and kMediumStalledCount, or with
// kMediumStalledStart, the folder and its tail. Both ways end in "\r", so the closing sentence
// starts a new line.
inline constexpr const char* kMediumStalledHead = "Der Datentr\xC3\xA4ger antwortet nicht mehr:\r";
inline constexpr const char* kMediumStalledCount = " Dateien oder Ordner nacheinander blieben ohne Antwort.\r";
inline constexpr const char* kMediumStalledStart = "Der Ordner ";
inline constexpr const char* kMediumStalledStartTail = " blieb ohne Antwort.\r";
inline constexpr const char* kMediumStalledVerify =
    "Die Pr\xC3\xBC" "fung wurde beendet. Fehler werden rot hervorgehoben.";
// Holds because EndRecording clears the list and returns before SaveList when the medium stalled.
inline constexpr const char* kMediumStalledRecord =
    "Die Aufnahme wurde beendet, die Vergleichsliste nicht gespeichert.";
inline constexpr const char* kSourceGoneRecord = "Die Quelle ist w\xC3\xA4hrend der Aufnahme verschwunden: ";
inline constexpr const char* kSourceGoneAdd = "Die Quelle ist w\xC3\xA4hrend des Hinzuf\xC3\xBCgens verschwunden: ";
inline constexpr const char* kSourceGoneTail = "\rDie Vergleichsliste wurde nicht ge\xC3\xA4ndert.";

// Follows the number of duplicates; any answer but yes discards the recorded list.
inline constexpr const char* kDuplicatesQuestion =
    " Dateien mit selben Namen und Gr\xC3\xB6\xC3\x9F" "e gefunden.\r"
    "Bei diesen Dateien kommt es beim CRC Vergleich zu fehlerhaften Informationen.\r"
    "Die Dateien k\xC3\xB6nnen auf dem Medium nicht sicher erkannt werden!\r"
    "Das Ergebnis dennoch speichern?";

// Brings its own leading "\r" and its count of 1, whereas SlowReadsLine adds both in front of
// kSlowReadsTail.
inline constexpr const char* kOneSlowRead =
    "\r1 Datei lie\xC3\x9F sich nur langsam lesen: der Datentr\xC3\xA4ger k\xC3\xB6nnte nachlassen. "
    "Daten jetzt sichern.";
inline constexpr const char* kSlowReadsTail =
    " Dateien lie\xC3\x9F" "en sich nur langsam lesen: der Datentr\xC3\xA4ger k\xC3\xB6nnte nachlassen. "
    "Daten jetzt sichern.";

}  // namespace kelvaro::runtexts
