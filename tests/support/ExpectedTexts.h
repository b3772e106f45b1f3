// The texts the program shows, as the tests expect them, written once. The window's messages
// break lines with "\r"; the command line prints them with "\n".
#pragma once

#include <string>

namespace kelvaro::testsupport {

inline const std::string kCannotReadList = "Kann CRCFileData.dat nicht lesen.";
inline const std::string kCannotSaveList = "Kann Vergleichsliste nicht speichern.";
inline const std::string kListInUseFirst = "Vergleichsliste wird gerade von einem anderen Programm benutzt.";
inline const std::string kListInUseSecond = "Es wurde nichts ge\xC3\xA4ndert.";
// The status line when idle after a run: as set ("&&" stands for "&") and as shown.
inline const std::string kIdleDropLabel = "Bereit: Mehrere Dateien mit Drag && Drop hinzuf\xC3\xBCgen";
inline const std::string kIdleDropShown = "Bereit: Mehrere Dateien mit Drag & Drop hinzuf\xC3\xBCgen";

// The end of a run's report: the advice, the line of new files after its count, the line of
// unread files after its count.
inline const std::string kAdvice =
    "Das Medium sollte mit einem geeignetem Programm auf Fehler \xC3\xBC" "berpr\xC3\xBC" "ft werden.";
inline const std::string kNewLineTail =
    " neue Dateien gefunden f\xC3\xBCr die keine CRC Informationen gespeichert waren.";
inline const std::string kUnreadTail = " Dateien konnten nicht gelesen werden.\rFehler werden rot hervorgehoben.";

// The report of a verification that found differences or unread files, as the window shows it.
inline std::string DiffReport(int diffs, int unread, const std::string& newFilesLine) {
    std::string t = "Bei " + std::to_string(diffs) + " Dateien CRC Differenzen gefunden.\r";
    if (unread > 0) t += std::to_string(unread) + " Dateien konnten nicht gelesen werden.\r";
    return t + "Alle Dateien mit Fehlern werden rot hervorgehoben.\r" + newFilesLine + "\r" + kAdvice;
}

// A count as the messages write it, groups of three digits apart by ".": 1.500.
inline std::string GroupedDigits(long long n) {
    const std::string d = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0) out += '.';
        out += d[i];
    }
    return out;
}

// What a verification that read every byte adds behind its report: of how many of the files
// found every byte was compared with a whole-file CRC of the list (counts as written: 1.234).
inline std::string ComparedInFull(const std::string& compared, const std::string& found) {
    return "\rAlle Daten verglichen: " + compared + " von " + found + " Dateien.";
}

}  // namespace kelvaro::testsupport
