#include "cli/Cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/ConsoleHost.h"
#include "cli/OutputWriter.h"
#include "core/ChecksumFile.h"
#include "core/FileData.h"
#include "platform/text/Console.h"
#include "platform/process/DynamicLibrary.h"
#include "platform/process/ExePath.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/MountPoint.h"
#include "platform/io/MediumCall.h"
#include "runs/ChecksumFiles.h"
#include "runs/DropIntake.h"
#include "runs/ReadWait.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "scan/FileUtils.h"
#include "scan/StringList.h"
#include "window/Report.h"
#include "window/Texts.h"

#ifndef KELVARO_VERSION
// Used when the build defines no version, so that the --version branch still compiles.
#define KELVARO_VERSION "0.0.0"
#endif

namespace kelvaro::cli {
namespace {

const char* const kUsage =
    "Aufruf: kelvaro-cli [Optionen] BEFEHL [PFAD...]\n"
    "\n"
    "Befehle:\n"
    "  record ORDNER...     alle Dateien unter den Ordnern aufnehmen; ersetzt die Liste\n"
    "  add PFAD...          Dateien und Ordner zur gespeicherten Liste hinzufügen\n"
    "                       (beide mit --read-all: jedes Byte lesen und je Datei eine CRC\n"
    "                       über die ganze Datei speichern)\n"
    "  verify [--tree] [--read-all] PFAD\n"
    "                       den Datenträger prüfen, auf dem PFAD liegt (auf dem\n"
    "                       Laufwerk des Systems mit einer Warnung auf stderr)\n"
    "                       (mit --tree nur den Baum unter PFAD; mit --read-all zudem\n"
    "                       jedes Byte jeder Datei lesen: ein Lesefehler irgendwo in der\n"
    "                       Datei ergibt \"Fehler\"; trägt der Eintrag eine CRC über die\n"
    "                       ganze Datei, ist die Datei nur \"OK\", wenn auch sie gleich ist,\n"
    "                       sonst \"CRC Fehler\"; die Meldung endet mit \"Alle Daten\n"
    "                       verglichen: N von M Dateien.\", vor der Zeile der nicht\n"
    "                       lesbaren Ordner)\n"
    "  show                 die gespeicherte Liste ausgeben\n"
    "  record --read-all --checksum-file DATEI [--algorithm VERFAHREN] ORDNER...\n"
    "                       zudem eine Prüfsummendatei schreiben (als Ganzes, UTF-8, LF):\n"
    "                       Namen relativ zu ihrem Ordner, in dem alle ORDNER liegen müssen\n"
    "                       (sonst Ende 2, bevor gelesen wird), in der Reihenfolge des\n"
    "                       Durchlaufs, sie selbst nie; crc32 als SFV (\"Name CRC32\", Kopf mit\n"
    "                       \";\"), md5/sha1/sha256/sha512 wie md5sum/sha1sum/sha256sum/sha512sum\n"
    "                       (\"hex  Name\", Namen mit \\ oder Zeilenumbruch maskiert, die Zeile\n"
    "                       dann mit \\ davor). VERFAHREN: crc32, md5, sha1, sha256, sha512;\n"
    "                       Vorgabe nach dem Namen (.sfv, .md5, .sha1, .sha256, .sha512,\n"
    "                       MD5SUMS, SHA1SUMS, SHA256SUMS, SHA512SUMS), sonst sha256. Nicht\n"
    "                       lesbare Dateien fehlen darin; Namen, die SFV nicht fassen kann\n"
    "                       (\\, Zeilenumbruch, \";\" oder Leerzeichen am Anfang), fehlen mit\n"
    "                       Hinweis (Ende 1)\n"
    "  check [--new] DATEI...\n"
    "                       Prüfsummendateien prüfen: SFV, md5sum/sha1sum/sha256sum/sha512sum\n"
    "                       (Text und Binär \"*Name\"), BSD-Form (\"SHA256 (Name) = hex\"),\n"
    "                       LF oder CRLF, mit oder ohne BOM; das Verfahren nach der Zeile.\n"
    "                       Jede genannte Datei (relativ zum Ordner der Prüfsummendatei) wird\n"
    "                       ganz gelesen: \"OK\", \"CRC Fehler\" (Prüfsumme anders), \"Fehler\"\n"
    "                       (Lesefehler, Zeitgrenze), \"nicht lesbar\" (fehlt, nicht zu öffnen);\n"
    "                       Zeilen und Meldung wie bei verify, die Vergleichsliste bleibt\n"
    "                       unberührt. Fehlerhafte Zeilen: mit Nummer gemeldet, der Rest\n"
    "                       geprüft (Ende 1). Keine Prüfsummendatei: Ende 2. Mit --new sind\n"
    "                       die Dateien unter ihrem Ordner, die sie nicht nennt, neu\n"
    "\n"
    "Optionen:\n"
    "  --list DATEI         Vergleichsliste (Vorgabe: siehe Dateien unten); record und add\n"
    "                       prüfen vor dem Lesen, dass sie geschrieben werden kann (ihr Ordner\n"
    "                       besteht und ist beschreibbar, sie ist von keinem Lauf gesperrt)\n"
    "  --settings DATEI     Einstellungen Read_MB/MinFileSize_MB/ReadTimeout_s/ReadAll/\n"
    "                       SlowRead_s\n"
    "                       (Vorgabe: siehe unten); die Datei muss bestehen\n"
    "  -y, --yes            Fragen mit Ja beantworten (nicht die, ob ohne Vergleichsliste\n"
    "                       geprüft wird)\n"
    "  --no-list            verify: ohne Vergleichsliste prüfen, wenn keine gefunden wird oder\n"
    "                       sie nicht lesbar ist (jede Datei ist dann neu); sonst ist das ein\n"
    "                       Fehler (Ende 2)\n"
    "  --format FORMAT      Ausgabe als tsv (Vorgabe), csv oder json (siehe Ausgabe unten)\n"
    "  -q, --quiet          nur die Einträge, die nicht OK sind (neue nur mit\n"
    "                       --new-is-failure), dann die Meldung\n"
    "  --status             nichts auf die Standardausgabe, nur der Endestatus\n"
    "  --stream             jede Zeile, sobald der Status des Eintrags feststeht (eine Datei\n"
    "                       gefunden und verglichen; nicht gefundene nach dem Durchlauf; die\n"
    "                       Meldung zuletzt), Zeile für Zeile geschrieben\n"
    "  --new-is-failure     verify, check: neue Dateien ergeben Ende 1 (wie Differenzen)\n"
    "  --queue-depth N      so viele Lesezugriffe gleichzeitig (1 bis 256; 1: einer nach dem\n"
    "                       anderen; Vorgabe: nach Art des Datenträgers)\n"
    "  --read-timeout S     höchstens S Sekunden auf die Proben einer Datei warten, danach\n"
    "                       gilt sie als Lesefehler (0: ohne Grenze; Vorgabe 60 oder\n"
    "                       ReadTimeout_s in den Einstellungen); ebenso lange auf einen\n"
    "                       Ordner, das Öffnen einer Datei, die genannten Pfade\n"
#ifdef _WIN32
    "  -h, --help, -?, /?   diese Hilfe\n"
#else
    "  -h, --help, -?       diese Hilfe\n"
#endif
    "  --report DATEI       verify, record, show: danach das Ergebnis als Bericht in DATEI\n"
    "                       schreiben (als Ganzes ersetzt): CSV, wenn der Name auf .csv\n"
    "                       endet (UTF-8 mit BOM, durch \";\" getrennt, eine Kopfzeile),\n"
    "                       sonst eine HTML-Seite; Einträge, die nicht OK sind, zuerst;\n"
    "                       nicht schreibbar: Ende 2 (der Ordner wird vor dem Lauf geprüft)\n"
    "  --version            Version und die benutzten Dateien\n"
    "  --                   alles Weitere ist ein Befehl oder Pfad\n"
    "Werte gehen als eigenes Argument oder mit \"=\" (--list=DATEI); ein leerer Wert ist ein\n"
    "Fehler.\n"
    "\n"
    "Einstellung ReadAll=1 im Abschnitt [MaxReadCRC]: record, add und verify lesen immer\n"
    "jedes Byte, als wäre --read-all angegeben (fehlt sie oder ist sie 0: nur mit --read-all).\n"
    "Langsam gelesen: braucht das Lesen einer Datei, die sich lesen ließ, insgesamt länger als\n"
    "SlowRead_s Sekunden (Vorgabe 2; 0: nie), gilt sie als schwach: ihr Status bleibt, die\n"
    "Sekunden stehen in ihrer Zeile (siehe Ausgabe), die Meldung endet mit \"N Dateien ließen\n"
    "sich nur langsam lesen: ...\".\n"
    "\n"
    "Ausgabe (tsv): je Eintrag eine Zeile, durch Tabulatoren getrennt: Statuscode, Status,\n"
    "Größe, CRC Anfang, Mitte, Ende (hexadezimal), Name, Ordner; bei show als neuntes Feld\n"
    "die CRC über die ganze Datei (acht Hexziffern; leer, wenn der Eintrag ohne --read-all\n"
    "aufgenommen wurde). Eine langsam gelesene Datei hat ein weiteres letztes Feld: die\n"
    "Sekunden, die ihr Lesen brauchte (z. B. 12.4); die anderen Zeilen bleiben ohne es.\n"
    "Danach die Meldung des Laufs.\n"
    "Steuerzeichen in Namen, Ordnern und Meldungen stehen maskiert: Tabulator als \\t,\n"
    "Zeilenvorschub als \\n, Wagenrücklauf als \\r, jedes andere Byte 0x00-0x1F und 0x7F als\n"
    "\\xHH (zwei kleine Hexziffern, z. B. Escape als \\x1b), ebenso Bytes 0x80-0x9F außerhalb\n"
    "von gültigem UTF-8 und die Zeichen U+0080-U+009F, U+2028, U+2029, U+202A-U+202E und\n"
    "U+2066-U+2069, Byte für Byte ihrer UTF-8-Form (U+009B als \\xc2\\x9b).\n"
    "Der Backslash selbst steht unter Linux als \\\\ (dort kann er Teil eines Namens sein),\n"
    "unter Windows unverändert (dort trennt er nur die Ordner eines Pfads).\n"
    "\n"
    "Ausgabe (csv): RFC 4180, UTF-8, Zeilenende CRLF, zuerst die Kopfzeile\n"
    "code,status,size,crc_head,crc_middle,crc_tail,crc_file,name,folder,reason,slow_read_s\n"
    "(crc_file: CRC der ganzen Datei, leer, wo es keine gibt; reason: warum, wo bekannt;\n"
    "slow_read_s: Sekunden des Lesens einer langsam gelesenen Datei, sonst leer).\n"
    "Texte maskiert wie bei tsv, dazu jedes Byte außerhalb von gültigem UTF-8 als \\xHH;\n"
    "Felder mit Komma oder Anführungszeichen stehen in \"...\". Die Meldung des Laufs steht\n"
    "auf der Standardfehlerausgabe.\n"
    "\n"
    "Ausgabe (json): JSON Lines, ein Objekt je Zeile. Je Eintrag: \"type\":\"entry\", \"code\"\n"
    "(Zahl), \"status\", \"size\" (Zahl), \"crc_head\", \"crc_middle\", \"crc_tail\" (8 Hexziffern),\n"
    "\"crc_file\" (nur wo es eine CRC der ganzen Datei gibt), \"name\", \"folder\", \"reason\" (nur\n"
    "wo bekannt), \"slow_read_s\" (Zahl, nur bei einer langsam gelesenen Datei). Ein Name\n"
    "oder Ordner, der kein gültiges UTF-8 ist, steht mit U+FFFD für\n"
    "jedes ungültige Byte und zudem verlustfrei als \"name_bytes\"/\"folder_bytes\" (jedes Byte\n"
    "als zwei kleine Hexziffern). Zuletzt \"type\":\"summary\" mit \"outcome\" (completed,\n"
    "cancelled, declined, no_list, list_in_use, medium_stalled, source_vanished, error),\n"
    "\"exit\" (Endestatus),\n"
    "\"entries\", \"checked\", \"new\", \"differences\", \"unreadable\", \"unreadable_folders\"\n"
    "(Zahlen) und \"summary\" (die Meldung des Laufs, Zeilen durch \\n getrennt).\n"
    "\n"
    "Ein Ordner, der nicht gelesen werden konnte, hat eine Zeile mit dem Code -10: tsv\n"
    "\"-10<TAB>Ordner nicht lesbar: GRUND\" mit leerer Größe, leeren CRCs und leerem Namen,\n"
    "der Ordner im achten Feld; csv code -10, folder und reason; json \"type\":\"folder\",\n"
    "\"code\":-10, \"status\", \"folder\" (ggf. \"folder_bytes\") und \"reason\". Die Meldung\n"
    "des Laufs endet dann mit \"N Ordner konnten nicht gelesen werden.\", das Ende ist 1.\n"
    "\n"
    "Statuscodes: 0 gelesen, 1 OK, 2 lesbar (neu), -1 CRC Fehler, -2 Fehler, -3 nicht lesbar,\n"
    "-4 Name zu lang (record, add: der Name ist länger als 1.000 Bytes; die Datei wird nicht\n"
    "gespeichert, Ende 1), -10 Ordner nicht lesbar.\n"
    "Ende: 0 ohne Befund, 1 mit Differenzen oder nicht lesbaren Dateien (auch wenn der\n"
    "Datenträger nicht mehr antwortet, oder mit nicht lesbaren Ordnern; mit --new-is-failure\n"
    "auch mit neuen Dateien; record und add auch, wenn die Quelle während des Laufs\n"
    "verschwindet: dann bleibt die Vergleichsliste unverändert), 2 bei\n"
    "falschem Aufruf oder Vergleichsliste nicht lesbar/schreibbar/schreibgeschützt/nicht\n"
    "gefunden oder zu wenigen freien Dateideskriptoren (ulimit -n) (check: Prüfsummendatei\n"
    "nicht lesbar oder keine; record: nicht schreibbar), 3 bei Abbruch (Strg+C) oder\n"
    "Antwort Nein.\n";

struct TOptions {
    std::string Command;
    std::vector<std::string> Operands;
    std::string ListFile;
    std::string SettingsFile;
    bool AssumeYes = false;
    bool TreeOnly = false;
    bool ReadAll = false;
    int QueueDepth = 0;  // 0: chosen by the medium
    int ReadTimeout = -1;  // -1: from the settings
    bool NoList = false;        // verify may go on without a list
    TOutputFormat Format = TOutputFormat::Tsv;
    bool Quiet = false;         // only the entries that are not OK
    bool StatusOnly = false;    // nothing on standard output
    bool Stream = false;        // each row when its entry is decided
    bool NewIsFailure = false;  // new files count as findings
    std::string ReportFile;     // the report to write after the run
    bool ReportNew = false;     // check: the files the checksum file does not name are new
    std::string ChecksumFile;   // record: a checksum file written besides
    std::optional<TChecksumAlgorithm> Algorithm;  // its algorithm; unset: by its name
    // Help or Version makes ParseArgs skip the checks of command and operands, so both work
    // without a command.
    bool Help = false;
    bool Version = false;
};

// A queue depth given on the command line: 1 to 256, decimal digits only; 0 for anything else.
int ParseQueueDepth(const std::string& text) {
    // Three digits keep n at 999 or below, so the range needs testing only once, at the end. "016"
    // gives 16, while "0256" is refused for its length.
    if (text.empty() || text.size() > 3) return 0;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 256 ? n : 0;
}

// A read time limit given on the command line: 0 to kMostReadTimeoutSeconds, decimal digits
// only; -1 for anything else.
int ParseReadTimeout(const std::string& text) {
    // Six digits keep n at 999999 or below, which fits an int, before it is compared with the
    // limit.
    if (text.empty() || text.size() > 6) return -1;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= kMostReadTimeoutSeconds ? n : -1;
}

// The value of the option `name` at args[i], given as "name=VALUE" or as the next argument
// (then `i` moves on to it); false when none follows.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                     std::string& value) {
    // The caller has matched either the bare name or the name followed by '=', so a longer
    // argument has its '=' at name.size(). For "--queue-depth=8" the name takes 13 characters and
    // the value starts at index 14. Nothing after the '=' gives an empty value, which the number
    // parsers refuse.
    if (args[i].size() > name.size()) {
        value = args[i].substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) return false;
    // Moving i here keeps the loop in ParseArgs from reading the value again as a command or path.
    value = args[++i];
    return true;
}

// Fills `opt`; an error text when the arguments are not a valid call.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, TOptions& opt) {
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
#ifdef _WIN32
        if (!optionsDone && a == "/?") {
            opt.Help = true;
            continue;
        }
#endif
        if (!optionsDone && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                optionsDone = true;
            } else if (a == "--help" || a == "-h" || a == "-?") {
                opt.Help = true;
            } else if (a == "--version") {
                opt.Version = true;
            } else if (a == "--yes" || a == "-y") {
                opt.AssumeYes = true;
            } else if (a == "--tree") {
                opt.TreeOnly = true;
            } else if (a == "--read-all") {
                opt.ReadAll = true;
            } else if (a == "--no-list") {
                opt.NoList = true;
            } else if (a == "--quiet" || a == "-q") {
                opt.Quiet = true;
            } else if (a == "--status") {
                opt.StatusOnly = true;
            } else if (a == "--stream") {
                opt.Stream = true;
            } else if (a == "--new-is-failure") {
                opt.NewIsFailure = true;
            } else if (a == "--new") {
                opt.ReportNew = true;
            } else if (a == "--checksum-file" || a.rfind("--checksum-file=", 0) == 0) {
                if (!TakeOptionValue(args, i, "--checksum-file", opt.ChecksumFile) || opt.ChecksumFile.empty())
                    return "--checksum-file braucht einen Dateinamen";
            } else if (a == "--algorithm" || a.rfind("--algorithm=", 0) == 0) {
                std::string value;
                if (!TakeOptionValue(args, i, "--algorithm", value)) return a + " braucht crc32, md5, sha1, sha256 oder sha512";
                opt.Algorithm = AlgorithmNamed(value);
                if (!opt.Algorithm) return "--algorithm braucht crc32, md5, sha1, sha256 oder sha512: " + value;
            } else if (a == "--list" || a.rfind("--list=", 0) == 0 || a == "--settings" ||
                       a.rfind("--settings=", 0) == 0) {
                const bool list = a.rfind("--list", 0) == 0;
                const std::string name = list ? "--list" : "--settings";
                std::string value;
                // An empty name would quietly mean the default file.
                if (!TakeOptionValue(args, i, name, value) || value.empty()) return name + " braucht einen Dateinamen";
                (list ? opt.ListFile : opt.SettingsFile) = value;
            } else if (a == "--report" || a.rfind("--report=", 0) == 0) {
                if (!TakeOptionValue(args, i, "--report", opt.ReportFile) || opt.ReportFile.empty())
                    return a + " braucht einen Dateinamen";
            } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
                std::string value;
                if (!TakeOptionValue(args, i, "--format", value)) return a + " braucht tsv, csv oder json";
                if (value == "tsv")
                    opt.Format = TOutputFormat::Tsv;
                else if (value == "csv")
                    opt.Format = TOutputFormat::Csv;
                else if (value == "json")
                    opt.Format = TOutputFormat::Json;
                else
                    return "--format braucht tsv, csv oder json: " + value;
            } else if (a == "--queue-depth" || a.rfind("--queue-depth=", 0) == 0) {
                std::string value;
                if (!TakeOptionValue(args, i, "--queue-depth", value)) return a + " braucht eine Zahl";
                opt.QueueDepth = ParseQueueDepth(value);
                if (opt.QueueDepth == 0) return "--queue-depth braucht eine Zahl von 1 bis 256: " + value;
            } else if (a == "--read-timeout" || a.rfind("--read-timeout=", 0) == 0) {
                std::string value;
                if (!TakeOptionValue(args, i, "--read-timeout", value)) return a + " braucht eine Zahl";
                opt.ReadTimeout = ParseReadTimeout(value);
                if (opt.ReadTimeout < 0)
                    return "--read-timeout braucht eine Zahl von 0 bis " + std::to_string(kMostReadTimeoutSeconds) +
                           ": " + value;
            } else {
                return "unbekannte Option " + a;
            }
            continue;
        }
        if (opt.Command.empty())
            opt.Command = a;
        else
            opt.Operands.push_back(a);
    }
    if (opt.Help || opt.Version) return std::nullopt;
    if (opt.Command.empty()) return "kein Befehl angegeben";
    if (opt.Command != "record" && opt.Command != "add" && opt.Command != "verify" && opt.Command != "show" &&
        opt.Command != "check")
        return "unbekannter Befehl " + opt.Command;
    if (!opt.ChecksumFile.empty() && opt.Command != "record") return "--checksum-file gilt nur f\xC3\xBCr record";
    if (opt.Algorithm && opt.ChecksumFile.empty()) return "--algorithm gilt nur mit --checksum-file";
    if (opt.ReportNew && opt.Command != "check") return "--new gilt nur f\xC3\xBCr check";
    if (opt.Command == "check" && opt.Operands.empty()) return "check braucht mindestens eine Pr\xC3\xBC" "fsummendatei";
    if (opt.Command == "check" && (opt.ReadAll || opt.TreeOnly || opt.NoList))
        return "check liest immer jedes Byte und braucht keine Vergleichsliste: --read-all, --tree und --no-list gelten nicht";
    if (opt.TreeOnly && opt.Command != "verify") return "--tree gilt nur für verify";
    if (opt.ReadAll && opt.Command == "show") return "--read-all gilt nur für record, add und verify";
    if (opt.NoList && opt.Command != "verify") return "--no-list gilt nur für verify";
    if (opt.NewIsFailure && opt.Command != "verify" && opt.Command != "check")
        return "--new-is-failure gilt nur für verify und check";
    if (!opt.ReportFile.empty() && opt.Command != "verify" && opt.Command != "record" && opt.Command != "show")
        return "--report gilt nur für verify, record und show";
    if ((opt.Command == "record" || opt.Command == "add") && opt.Operands.empty())
        return opt.Command + " braucht mindestens einen Pfad";
    if (opt.Command == "verify" && opt.Operands.size() != 1) return "verify braucht genau einen Pfad";
    if (opt.Command == "show" && !opt.Operands.empty()) return "show nimmt keinen Pfad";
    return std::nullopt;
}

// Callers pass paths and arguments unescaped, as the escaping is done here. The status is returned
// so that a caller can report and leave in one statement.
int UsageError(TCliEnv& env, const std::string& text) {
    *env.Err << "kelvaro-cli: " << EscapeControls(text) << "\n(kelvaro-cli --help zeigt den Aufruf)\n";
    return kExitUsage;
}

// What the operands name, asked on the medium's worker under the read time limit, Ctrl-C
// seen meanwhile: a medium that does not answer is said, not waited for.
class TOperandProbe {
public:
    enum class TAnswer : std::uint8_t { Answered, TimedOut, Cancelled };

    explicit TOperandProbe(int readTimeoutSeconds) {
        FWait.ReadTimeoutSeconds = std::max(0, readTimeoutSeconds);
        FWait.KeepWaiting = [] { return !TCancelSignal::Requested(); };
    }
    // `call` as TMediumCalls::Run takes it.
    TAnswer Ask(std::function<void()> call, const std::string& path) {
        if (FCalls.Run(std::move(call), FWait, path)) return TAnswer::Answered;
        return FWait.TimedOut() ? TAnswer::TimedOut : TAnswer::Cancelled;
    }
    TAnswer KindOf(const std::string& path, platform::TPathKind& kind) {
        auto answer = std::make_shared<platform::TPathKind>(platform::TPathKind::kUnknown);
        const TAnswer a = Ask([answer, path] { *answer = platform::PathKindOf(path); }, path);
        kind = *answer;
        return a;
    }

private:
    platform::TMediumCalls FCalls;
    TReadWait FWait;
};

const char* const kNoAnswerFrom = "keine Antwort vom Datentr\xC3\xA4ger: ";

// 0 when `path` names a folder (`folder`) or anything that exists; else the exit status, said.
int CheckOperand(TOperandProbe& probe, TCliEnv& env, const std::string& path, bool folder) {
    platform::TPathKind kind = platform::TPathKind::kUnknown;
    switch (probe.KindOf(path, kind)) {
        case TOperandProbe::TAnswer::Answered: break;
        case TOperandProbe::TAnswer::TimedOut: return UsageError(env, kNoAnswerFrom + path);
        case TOperandProbe::TAnswer::Cancelled: return kExitCancelled;
    }
    if (folder) return kind == platform::TPathKind::kFolder ? 0 : UsageError(env, "kein Ordner: " + path);
    const bool exists = kind != platform::TPathKind::kMissing && kind != platform::TPathKind::kUnknown;
    return exists ? 0 : UsageError(env, "nicht gefunden: " + path);
}

// Names are raw bytes and stay so; only control bytes (and the backslash) are escaped.
std::string Field(const std::string& s) { return EscapeControls(s); }

const char* const kNotFoundReason = "nicht auf dem Datentr\xC3\xA4ger gefunden";

// Which entries reach standard output, and when: all of them or only what matters
// (--quiet), at the end or as each is decided (--stream), in the chosen format; nothing with
// --status.
class TRowPrinter {
public:
    TRowPrinter(const TOptions& opt, TCliEnv& env)
        : FOpt(opt), FWriter(opt.StatusOnly ? nullptr : MakeOutputWriter(opt.Format, *env.Out, *env.Err, opt.Stream,
                                                                            opt.Command == "show")) {
        if (FWriter) FWriter->Begin();
    }

    // Whether an entry of this status is printed.
    bool Wanted(std::int16_t status) const {
        if (!FOpt.Quiet) return true;
        if (status == stMatch || status == stRecorded) return false;
        return status != stNewFile || FOpt.NewIsFailure;
    }

    void Entry(const std::string& name, const TFileData& record) {
        if (!FWriter || !Wanted(record.Status)) return;
        TEntryRow row;
        row.Status = record.Status;
        row.Size = record.Size;
        row.CRCHead = record.CRCHead;
        row.CRCMiddle = record.CRCMiddle;
        row.CRCTail = record.CRCTail;
        // The record's CRC of the whole file, where it has one; the writers print it only when set.
        if (record.HasCRCWhole) row.CRCFile = record.CRCWhole;
        row.Name = name;
        row.Folder = record.Path;
        if (NotFound(record)) row.Reason = kNotFoundReason;
        row.SlowReadMs = record.SlowReadMs;
        FWriter->Entry(row);
    }

    void Folder(const std::string& path, int error) {
        if (FWriter) FWriter->Folder({path, window::FolderErrorText(error)});
    }

    // The folders that could not be read, at the end of a run; with --stream they are out.
    void Folders(const TCheckRuns& runs) {
        if (FOpt.Stream) return;
        for (const auto& f : runs.UnreadFolders()) Folder(f.Path, f.Error);
    }

    // The list at the end of a run. With --stream the rows of the decided entries are out
    // already; only the listed files that a verification did not find are left.
    void Entries(const TFileList& list, bool all) {
        for (int i = 0; i < list.Count(); ++i) {
            const TFileData& r = list.Record(i);
            if (FOpt.Stream && !all && !NotFound(r)) continue;
            Entry(list.Name(i), r);
        }
    }

    void Summary(const TRunSummary& summary) {
        if (FWriter) FWriter->Summary(summary);
    }

private:
    // A listed file that a verification's walk did not find: it keeps no folder.
    bool NotFound(const TFileData& record) const {
        return FOpt.Command == "verify" && record.Status == stUnreadable && record.Path.empty();
    }

    const TOptions& FOpt;
    std::unique_ptr<TOutputWriter> FWriter;
};

const char* OutcomeName(TRunOutcome outcome) {
    switch (outcome) {
    case TRunOutcome::Completed: return "completed";
    case TRunOutcome::Cancelled: return "cancelled";
    case TRunOutcome::Declined: return "declined";
    case TRunOutcome::ListInUse: return "list_in_use";
    case TRunOutcome::MediumStalled: return "medium_stalled";
    case TRunOutcome::SourceVanished: return "source_vanished";
    case TRunOutcome::None: break;
    }
    return "error";
}

TRunSummary SummaryOf(const TCheckRuns& runs, const TConsoleHost& host, int exitStatus, bool failed) {
    TRunSummary s;
    // A verification that found no list it may use did not walk: not a question answered No.
    s.Outcome = failed ? "error" : host.QuestionRefused() ? "no_list" : OutcomeName(runs.LastOutcome);
    s.ExitStatus = exitStatus;
    s.Entries = runs.List().FFileList.Count();
    s.Checked = runs.CheckedCount();
    s.New = runs.NewCount();
    s.Differences = runs.DiffCount();
    s.Unreadable = runs.UnreadCount();
    s.UnreadFolders = static_cast<std::int64_t>(runs.UnreadFolders().size());
    s.Messages = host.Messages();
    return s;
}

// Which files a call uses, and why there: for --help and --version.
void PrintFilesInUse(std::ostream& out, const TOptions& opt, const TCliEnv& env) {
    const platform::TAppPaths& p = env.Paths;
    out << "Vergleichsliste: " << Field(opt.ListFile.empty() ? p.ListFile : opt.ListFile)
        << (opt.ListFile.empty() ? "" : " (--list)") << '\n'
        << "Einstellungen: " << Field(opt.SettingsFile.empty() ? p.SettingsFile : opt.SettingsFile)
        << (opt.SettingsFile.empty() ? "" : " (--settings)") << '\n'
        << (p.Installed() ? "Installiert: Liste und Einstellungen je Benutzer, nicht im Programmordner.\n"
                          : "Portabel: Liste und Einstellungen neben dem Programm.\n");
    if (!p.Problem.empty()) out << "Achtung: " << p.Problem << '\n';
    // An empty text means the component is used; otherwise the text is the reason shown in the
    // brackets.
    const std::string refusal = platform::ComponentRefusal(p.PickerFile);
    out << "Ordnerauswahl-Komponente (Fenster): " << Field(p.PickerFile)
        << (refusal.empty() ? " (wird benutzt)" : " (nicht benutzt: " + refusal + ")") << '\n';
}

// An installed program creates its per-user data folder before the first save. False (with
// the error printed) when it cannot: the run does not start, so no work is lost.
bool PrepareDataFolder(const TOptions& opt, TCliEnv& env) {
    const platform::TAppPaths& p = env.Paths;
    // A list named with --list lies where the user put it, and a portable program keeps its list
    // beside itself, so neither needs the per-user folder.
    if (!opt.ListFile.empty() || !p.Installed()) return true;
    // verify and show go on without the folder being created.
    if (opt.Command != "record" && opt.Command != "add") return true;
    if (!p.Problem.empty()) {
        *env.Err << "kelvaro-cli: " << p.Problem << "\n(--list DATEI gibt die Vergleichsliste an)\n";
        return false;
    }
    // Receives the errno value of the failure, which strerror turns into the reason printed below.
    int error = 0;
    if (platform::CreateFolders(p.DataDir, error)) return true;
    *env.Err << "kelvaro-cli: Kann Ordner für die Vergleichsliste nicht anlegen: " << Field(p.DataDir)
             << ": " << std::strerror(error) << "\n(--list DATEI gibt eine andere Vergleichsliste an)\n";
    return false;
}

// --report: the list after the run, as the window's "Ergebnis speichern..." writes it. False
// (with the reason printed) when it cannot be written.
bool WriteRunReport(const TOptions& opt, const TCheckRuns& runs, const TConsoleHost& host, const std::string& place,
                    std::time_t started, const std::string& listFile, TCliEnv& env) {
    window::TReportHead head;
    head.When = window::LocalTimeText(started);
    if (opt.Command == "verify") {
        head.PlaceLabel = "Gepr\xC3\xBC" "fter Datentr\xC3\xA4ger";
        head.Place = place;
    } else if (opt.Command == "record") {
        head.PlaceLabel = "Aufgenommen";
        head.Place = place;
    } else {
        head.PlaceLabel = "Vergleichsliste";
        head.Place = listFile;
    }
    head.Version = window::ProgramVersion();
    head.Curve = &runs.RateCurve;
    for (const std::string& m : host.Messages()) head.Summary += (head.Summary.empty() ? "" : "\n") + m;
    const int error = window::WriteReport(opt.ReportFile, window::ReportFormatOf(opt.ReportFile), runs.List().FFileList, head);
    if (error == 0) return true;
    *env.Err << "kelvaro-cli: Bericht nicht geschrieben: " << EscapeControls(opt.ReportFile) << ": "
             << std::strerror(error) << '\n';
    return false;
}

// The running state around a run, as the window's buttons do it.
class TRunningState {
public:
    // As a scope object it switches the state off on a normal end and on an exception alike. The
    // progress line is therefore gone before the entries are printed.
    explicit TRunningState(TConsoleHost& host) : FHost(host) { FHost.SetRunning(true); }
    ~TRunningState() { FHost.SetRunning(false); }
    TRunningState(const TRunningState&) = delete;
    TRunningState& operator=(const TRunningState&) = delete;

private:
    TConsoleHost& FHost;
};

int ExitStatusOf(const TOptions& opt, const TCheckRuns& runs, const TConsoleHost& host) {
    // A verification without a list that was not asked for: the list is missing or unreadable.
    if (host.QuestionRefused()) return kExitUsage;
    // An unreadable list that --no-list went on without is no error of the call.
    if (host.ListFileError().Failed() && !host.QuestionSettledYes()) return kExitUsage;
    switch (runs.LastOutcome) {
    case TRunOutcome::Cancelled:
    case TRunOutcome::Declined: return kExitCancelled;
    case TRunOutcome::None:
    case TRunOutcome::ListInUse: return kExitUsage;
    case TRunOutcome::MediumStalled:
    case TRunOutcome::SourceVanished: return kExitFindings;
    case TRunOutcome::Completed: break;
    }
    if (opt.NewIsFailure && runs.NewCount() > 0) return kExitFindings;
    // Files in a folder that could not be read were not looked at; files whose names the list
    // cannot hold are not in it.
    if (!runs.UnreadFolders().empty() || runs.NameTooLongCount() > 0) return kExitFindings;
    return (runs.DiffCount() > 0 || runs.UnreadCount() > 0) ? kExitFindings : kExitClean;
}

// The folder part of a file path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const auto end = path.find_last_of(platform::kNameDelimiters);
    if (end == std::string::npos) return ".";
    return path.substr(0, end + 1);
}

// The checksum file a recording writes besides: where it goes and what it holds.
struct TChecksumTarget {
    std::string Path;    // full path
    std::string Folder;  // its folder, with the final separator: the names are relative to it
    TChecksumAlgorithm Algorithm = TChecksumAlgorithm::Sha256;
};

// Before a recording reads anything: the checksum file can be written there and every folder
// lies inside its folder. False, with the reason printed.
bool PrepareChecksumTarget(const TOptions& opt, bool readAll, std::vector<std::string>& folders,
                           TChecksumTarget& target, TCliEnv& env) {
    if (!readAll) {
        UsageError(env, "--checksum-file braucht --read-all (oder ReadAll=1): nur dann wird jedes Byte gelesen");
        return false;
    }
    const std::string name = ExtractFileName(opt.ChecksumFile);
    if (name.empty() || name == "." || name == "..") {
        UsageError(env, "--checksum-file braucht einen Dateinamen: " + opt.ChecksumFile);
        return false;
    }
    target.Folder = IncludeBackslash(platform::FullPathName(FolderOf(opt.ChecksumFile)));
    target.Path = target.Folder + name;
    target.Algorithm = opt.Algorithm ? *opt.Algorithm
                                     : AlgorithmForFileName(name).value_or(TChecksumAlgorithm::Sha256);
    std::string why;
    const platform::TPathProbe probe = platform::ProbePath(target.Path);
    if (probe.Kind == platform::TPathKind::kFolder) why = std::strerror(EISDIR);
    else if (probe.Kind == platform::TPathKind::kOther) why = "keine gew\xC3\xB6hnliche Datei";
    else if (probe.Kind == platform::TPathKind::kUnknown) why = std::strerror(probe.Error);
    else if (const int e = platform::FolderWriteError(target.Folder); e != 0) why = std::strerror(e);
    if (!why.empty()) {
        *env.Err << "kelvaro-cli: Pr\xC3\xBC" "fsummendatei kann nicht geschrieben werden, nichts wurde gelesen.\n"
                 << "kelvaro-cli: " << Field(target.Path) << ": " << EscapeControls(why) << '\n';
        return false;
    }
    // The names in it are relative to its folder: every file must lie below it.
    for (std::string& f : folders) {
        const std::string full = IncludeBackslash(platform::FullPathName(f));
        if (full != target.Folder && !LiesBelow(target.Folder, full)) {
            UsageError(env, "der Ordner liegt nicht im Ordner der Pr\xC3\xBC" "fsummendatei " + target.Folder + ": " + f);
            return false;
        }
        f = full;
    }
    return true;
}

// After a completed recording: the checksum file, written as a whole or not at all. Files
// that were not read to their end are left out (their rows say so), and so are names the
// format cannot hold (each told). Answers 0, kExitFindings when files were left out, or
// kExitUsage when it could not be written.
int WriteChecksumFileOf(const TChecksumTarget& target, const TCheckRuns& runs, TCliEnv& env) {
    const TChecksumFileText text = ChecksumFileText(runs.ChecksumRows(), target.Algorithm, target.Folder, target.Path,
                                                    NowUtcText());
    for (const std::string& name : text.Unfit)
        *env.Err << "kelvaro-cli: nicht in der Pr\xC3\xBC" "fsummendatei (der Name passt nicht ins SFV-Format): "
                 << Field(name) << '\n';
    int error = 0;
    if (!WriteChecksumFile(target.Path, text.Text, error)) {
        *env.Err << "kelvaro-cli: Pr\xC3\xBC" "fsummendatei konnte nicht geschrieben werden: " << Field(target.Path)
                 << ": " << std::strerror(error) << '\n';
        return kExitUsage;
    }
    *env.Err << "kelvaro-cli: Pr\xC3\xBC" "fsummendatei geschrieben: " << Field(target.Path) << " ("
             << AlgorithmName(target.Algorithm) << ", " << text.Written << " Dateien";
    if (text.Unread > 0) *env.Err << "; " << text.Unread << " nicht lesbare fehlen";
    if (!text.Unfit.empty()) *env.Err << "; " << text.Unfit.size() << " Namen passen nicht ins Format";
    *env.Err << ")\n";
    return text.Unfit.empty() ? 0 : kExitFindings;
}

// Before a recording or an add reads anything: the list it will save can be written there.
// False, with the reason printed, when not: the run does not start, so no work is lost.
bool ListCanBeWritten(const std::string& listFile, TCliEnv& env) {
    TListFileError error;
    const platform::TPathProbe probe = platform::ProbePath(listFile);
    if (probe.DanglingLink) {
        error.Kind = TListFileError::DanglingLink;
    } else if (probe.Kind == platform::TPathKind::kFolder) {
        error = {TListFileError::System, EISDIR};
    } else if (probe.Kind == platform::TPathKind::kOther) {
        error.Kind = TListFileError::NotARegularFile;
    } else if (probe.Kind == platform::TPathKind::kUnknown) {
        error = {TListFileError::System, probe.Error};
    } else if (const int e = platform::FolderWriteError(FolderOf(listFile)); e != 0) {
        error = {TListFileError::System, e};
    }
    if (error.Kind == TListFileError::None) return true;
    *env.Err << "kelvaro-cli: Vergleichsliste kann nicht gespeichert werden, nichts wurde gelesen.\n"
             << "kelvaro-cli: " << ListFileErrorLine(listFile, error) << '\n';
    return false;
}

// A settings file named on the command line must be there: a typo would quietly give the
// defaults.
bool SettingsFileReadable(const std::string& settingsFile, TCliEnv& env) {
    const platform::TPathProbe probe = platform::ProbePath(settingsFile);
    if (probe.Kind == platform::TPathKind::kFile) return true;
    std::string why = "keine gew\xC3\xB6hnliche Datei";
    if (probe.Kind == platform::TPathKind::kMissing) why = "nicht gefunden";
    else if (probe.Kind == platform::TPathKind::kUnknown) why = std::strerror(probe.Error);
    UsageError(env, "--settings: Einstellungsdatei " + why + ": " + settingsFile);
    return false;
}

// The claim on the list file for one scope; claims nest, so the run's own claim inside it
// costs nothing.
class TListClaim {
public:
    TListClaim(TCheckRuns& runs, TRunHost& host)
        : FRuns(runs), FHeld(!ReportListFileError(host, runs.List().ClaimListFile())) {}
    ~TListClaim() {
        if (FHeld) FRuns.List().ReleaseListFile();
    }
    TListClaim(const TListClaim&) = delete;
    TListClaim& operator=(const TListClaim&) = delete;
    bool Held() const { return FHeld; }

private:
    TCheckRuns& FRuns;
    bool FHeld;
};

// check FILE...: each checksum file in turn, its rows and summary after it. The exit status is
// the gravest of them; a cancel ends the call.
template <class TFinish>
int RunChecks(const TOptions& opt, TCliEnv& env, TCheckRuns& runs, TConsoleHost& host, TFinish& finish) {
    int worst = kExitClean;
    for (const std::string& file : opt.Operands) {
        // Read on the medium's worker under the time limit: it may lie on the medium checked.
        auto loaded = std::make_shared<TChecksumFileLoad>();
        const auto asked = runs.AskMedium([loaded, file] { *loaded = LoadChecksumFile(file); }, file);
        if (asked == TCheckRuns::TMediumAnswer::Cancelled) return kExitCancelled;
        if (asked == TCheckRuns::TMediumAnswer::TimedOut) loaded->Error = ChecksumFileNotAnswering(file);
        const TChecksumFileLoad& load = *loaded;
        if (!load.Ok) {
            *env.Err << "kelvaro-cli: " << EscapeControls(load.Error) << '\n';
            worst = std::max(worst, kExitUsage);
            continue;
        }
        const TChecksumFileContents& contents = load.Contents;
        for (const TMalformedLine& m : contents.Malformed)
            *env.Err << "kelvaro-cli: " << Field(file) << ':' << m.Line << ": " << m.Reason << '\n';
        *env.Err << "kelvaro-cli: pr\xC3\xBC" "fe " << Field(file) << '\n';
        host.ClearMessages();
        {
            TRunningState running(host);
            host.ProcessMessages();
            runs.CheckChecksumFile(file, contents, opt.ReportNew);
        }
        int status = ExitStatusOf(opt, runs, host);
        // A line that could not be read is a file that was not checked.
        if (status == kExitClean && runs.MalformedCount() > 0) status = kExitFindings;
        finish(status, false);
        if (status == kExitCancelled) return status;
        worst = std::max(worst, status);
    }
    return worst;
}

int RunCommand(const TOptions& opt, TCliEnv& env) {
    const std::string listFile = opt.ListFile.empty() ? env.Paths.ListFile : opt.ListFile;
    const std::string settingsFile = opt.SettingsFile.empty() ? env.Paths.SettingsFile : opt.SettingsFile;

    // Paths are checked before anything is read, so a typo is a usage error, not an empty run;
    // on the medium's worker under the time limit, as a medium may hang already.
    TCancelSignal cancelSignal;
    TOperandProbe probe(opt.ReadTimeout >= 0 ? opt.ReadTimeout
                                             : LoadFingerprintSettings(settingsFile).ReadTimeoutSeconds);
    std::string verifyRoot;
    bool verifyOnSystem = false;
    if (opt.Command == "record" || opt.Command == "add" || opt.Command == "check") {
        for (const auto& f : opt.Operands)
            if (const int e = CheckOperand(probe, env, f, opt.Command == "record"); e != 0) return e;
    } else if (opt.Command == "verify") {
        const std::string& p = opt.Operands[0];
        if (const int e = CheckOperand(probe, env, p, opt.TreeOnly); e != 0) return e;
        // The drive of the path (its mount point), and whether it holds the system.
        struct TWhere {
            std::string Root;
            bool System = false;
        };
        auto where = std::make_shared<TWhere>();
        const bool tree = opt.TreeOnly;
        switch (probe.Ask(
            [where, p, tree] {
                where->Root = tree ? platform::FullPathName(p) : platform::MountPointOf(p);
                where->System = !tree && platform::HoldsTheSystem(p);
            },
            p)) {
            case TOperandProbe::TAnswer::Answered: break;
            case TOperandProbe::TAnswer::TimedOut: return UsageError(env, kNoAnswerFrom + p);
            case TOperandProbe::TAnswer::Cancelled: return kExitCancelled;
        }
        verifyRoot = where->Root;
        verifyOnSystem = where->System;
    }
    if (!opt.SettingsFile.empty() && !SettingsFileReadable(opt.SettingsFile, env)) return kExitUsage;
    if (!PrepareDataFolder(opt, env)) return kExitUsage;
    const bool savesList = opt.Command == "record" || opt.Command == "add";
    if (savesList && !ListCanBeWritten(listFile, env)) return kExitUsage;
    // The report's folder is checked before a long run, so that a typo costs nothing.
    if (!opt.ReportFile.empty()) {
        const platform::TPathProbe probe = platform::ProbePath(opt.ReportFile);
        int e = probe.Kind == platform::TPathKind::kFolder ? EISDIR : platform::FolderWriteError(FolderOf(opt.ReportFile));
        if (e != 0) return UsageError(env, "--report: kann nicht geschrieben werden: " + opt.ReportFile + ": " + std::strerror(e));
    }

    TConsoleHost host(env, opt.AssumeYes);
    TCheckRuns runs(host, listFile);
    host.Attach(&runs.List());
    TRunSettings settings{LoadFingerprintSettings(settingsFile), opt.QueueDepth};
    if (opt.ReadTimeout >= 0) settings.Fingerprint.ReadTimeoutSeconds = opt.ReadTimeout;
    std::vector<std::string> folders = opt.Operands;
    TChecksumTarget checksumTarget;
    if (!opt.ChecksumFile.empty() &&
        !PrepareChecksumTarget(opt, opt.ReadAll || settings.Fingerprint.ReadAll, folders, checksumTarget, env))
        return kExitUsage;
    runs.Configure(settings);
    // The only question of a verification, whether to go on without a list, is settled by
    // --no-list alone; --yes does not answer it.
    if (opt.Command == "verify") host.SettleQuestions(opt.NoList, "--no-list");

    TRowPrinter rows(opt, env);
    if (opt.Stream && opt.Command != "show") {
        host.OnEntryDecided = [&rows](const std::string& name, const TFileData& record) { rows.Entry(name, record); };
        host.OnFolderUnreadable = [&rows](const std::string& folder, int error) { rows.Folder(folder, error); };
    }
    // allRows: also where --stream printed nothing on the way.
    const std::time_t started = std::time(nullptr);
    std::string place;  // what the report names as checked
    auto finish = [&](int status, bool failed, bool allRows = false) {
        host.ClearProgressLine();
        if (!opt.ReportFile.empty() && !WriteRunReport(opt, runs, host, place, started, listFile, env) &&
            status == kExitClean)
            status = kExitUsage;
        rows.Entries(runs.List().FFileList, allRows);
        rows.Folders(runs);
        rows.Summary(SummaryOf(runs, host, status, failed));
        return status;
    };

    int checksumStatus = 0;
    try {
        if (opt.Command == "show") {
            runs.List().ClearList();
            if (ReportListFileError(host, runs.List().LoadList())) return kExitUsage;
            runs.LastOutcome = TRunOutcome::Completed;
            return finish(kExitClean, false, true);
        }
        // Too few descriptors are said before anything else: not even the list could be
        // loaded. The run itself would refuse as well, after rows were printed.
        if (!runs.EnoughDescriptors()) return kExitUsage;
        // The setting ReadAll reads everything in every run, as --read-all does in one.
        Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = opt.ReadAll || settings.Fingerprint.ReadAll; });
        if (opt.Command == "record") {
            // Claimed before the walk, so that a run holding the list stops this one before
            // anything is read; the recording's own claim nests inside.
            const TListClaim claim(runs, host);
            if (!claim.Held()) return kExitUsage;
            if (ReportListFileError(host, runs.List().ListFileReplaceable())) return kExitUsage;
            for (const auto& f : opt.Operands) place += (place.empty() ? "" : "\n") + platform::FullPathName(f);
            TRunningState running(host);
            if (!opt.ChecksumFile.empty()) Reconfigure(runs, [&](TRunSettings& s) { s.ChecksumAlgorithm = checksumTarget.Algorithm; });
            runs.RecordChosenFolders(folders);
            if (!opt.ChecksumFile.empty() && runs.LastOutcome == TRunOutcome::Completed)
                checksumStatus = WriteChecksumFileOf(checksumTarget, runs, env);
        } else if (opt.Command == "check") {
            return RunChecks(opt, env, runs, host, finish);
        } else if (opt.Command == "add") {
            // Claimed before the list is loaded, so that no other run saves between the two;
            // another run holding it is reported (exit 2), and nothing is read or changed.
            if (ReportListFileError(host, runs.List().ClaimListFile())) return kExitUsage;
            if (ReportListFileError(host, runs.List().ListFileReplaceable())) return kExitUsage;
            runs.List().ClearList();
            if (ReportListFileError(host, runs.List().LoadList())) return kExitUsage;
            const std::vector<std::string> files = CollectDroppedPaths(opt.Operands);
            if (files.empty()) {
                *env.Err << "kelvaro-cli: keine Dateien gefunden, nichts hinzugef\xC3\xBCgt\n";
                runs.LastOutcome = TRunOutcome::Completed;
                return finish(kExitClean, false, true);
            }
            runs.AddFiles(files);
        } else {  // verify
            const std::string& root = verifyRoot;
            if (!opt.TreeOnly) {
                // The drive that holds the system takes hours to walk: said before it starts.
                if (verifyOnSystem)
                    *env.Err << "kelvaro-cli: Warnung: " << EscapeControls(opt.Operands[0])
                             << " liegt auf dem Laufwerk des Systems; gepr\xC3\xBC" "ft wird das ganze Laufwerk "
                             << EscapeControls(root) << " (nur den Ordner: verify --tree)\n";
            }
            place = root;
            *env.Err << "kelvaro-cli: pr\xC3\xBC" "fe " << EscapeControls(root) << '\n';
            TRunningState running(host);
            host.ProcessMessages();
            runs.VerifyMedium(root);
        }
    } catch (const std::exception& e) {
        finish(kExitUsage, true);
        *env.Err << "kelvaro-cli: Fehler: " << EscapeControls(e.what()) << '\n';
        return kExitUsage;
    }
    if (host.QuestionRefused()) {
        // Nothing was walked: the reason instead of rows.
        if (!host.ListFileError().Failed())
            *env.Err << "kelvaro-cli: Es wurde keine Vergleichsliste gefunden: " << Field(listFile) << '\n';
        *env.Err << "kelvaro-cli: ohne Vergleichsliste wird nicht gepr\xC3\xBC" "ft (--no-list pr\xC3\xBC" "ft ohne)\n";
    }
    return finish(std::max(ExitStatusOf(opt, runs, host), checksumStatus), false);
}

}  // namespace

// A wrong call is reported before a pending Ctrl-C is looked at, so it gives 2 and not 3. When
// --help and --version are both given, --help wins.
int Run(const std::vector<std::string>& args, TCliEnv& env) {
    TOptions opt;
    if (const auto error = ParseArgs(args, opt)) return UsageError(env, *error);
    // A Ctrl-C before the work began: nothing done, nothing changed.
    if (TCancelSignal::Requested()) return kExitCancelled;
    if (opt.Help) {
        *env.Out << kUsage << "\nDateien:\n";
        PrintFilesInUse(*env.Out, opt, env);
        return kExitClean;
    }
    if (opt.Version) {
        *env.Out << "kelvaro-cli " << KELVARO_VERSION << '\n';
        PrintFilesInUse(*env.Out, opt, env);
        return kExitClean;
    }
    const int status = RunCommand(opt, env);
    env.Out->flush();
    env.Err->flush();
    return status;
}

int Main(int argc, char** argv) {
    // Before anything else, so that a Ctrl-C at any moment cancels (exit 3) rather than kills.
    const platform::TInterruptWatch interrupts;
    // Locals are destroyed in reverse order, so console goes before interrupts and Ctrl-C is still
    // watched until then.
    const platform::TConsoleSetup console;
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    // The three stream pointers have no default value, so they must be set before Run uses them.
    TCliEnv env;
    env.Out = &std::cout;
    env.Err = &std::cerr;
    env.In = &std::cin;
    // Questions depend on standard input and progress on standard error. Redirecting standard
    // output changes neither.
    env.InIsTerminal = platform::StdinIsTerminal();
    env.ErrIsTerminal = platform::StderrIsTerminal();
    env.ErrUnderstandsErase = console.ErrUnderstandsErase();
    env.Paths = platform::AppPaths();
    const int status = Run(args, env);
    // Written while the console still shows UTF-8.
    std::cout.flush();
    std::cerr.flush();
    return status;
}

}  // namespace kelvaro::cli
