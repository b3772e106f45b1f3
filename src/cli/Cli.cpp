#include "cli/Cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "cli/ConsoleHost.h"
#include "core/FileData.h"
#include "platform/Console.h"
#include "platform/DynamicLibrary.h"
#include "platform/ExePath.h"
#include "platform/FileSystem.h"
#include "platform/MountPoint.h"
#include "runs/DropIntake.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "scan/FileUtils.h"
#include "scan/StringList.h"

#ifndef KELVARO_VERSION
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
    "                       den Datenträger prüfen, auf dem PFAD liegt\n"
    "                       (mit --tree nur den Baum unter PFAD; mit --read-all zudem\n"
    "                       jedes Byte jeder Datei lesen: ein Lesefehler irgendwo in der\n"
    "                       Datei ergibt \"Fehler\"; trägt der Eintrag eine CRC über die\n"
    "                       ganze Datei, ist die Datei nur \"OK\", wenn auch sie gleich ist,\n"
    "                       sonst \"CRC Fehler\")\n"
    "  show                 die gespeicherte Liste ausgeben\n"
    "\n"
    "Optionen:\n"
    "  --list DATEI         Vergleichsliste (Vorgabe: siehe Dateien unten)\n"
    "  --settings DATEI     Einstellungen Read_MB/MinFileSize_MB (Vorgabe: siehe unten)\n"
    "  --yes                Fragen mit Ja beantworten\n"
    "  --queue-depth N      so viele Lesezugriffe gleichzeitig (1 bis 256; 1: einer nach dem\n"
    "                       anderen; Vorgabe: nach Art des Datenträgers)\n"
    "  --read-timeout S     höchstens S Sekunden auf die Proben einer Datei warten, danach\n"
    "                       gilt sie als Lesefehler (0: ohne Grenze; Vorgabe 60 oder\n"
    "                       ReadTimeout_s in den Einstellungen)\n"
    "  --help, --version\n"
    "\n"
    "Einstellung ReadAll=1 im Abschnitt [MaxReadCRC]: record, add und verify lesen immer\n"
    "jedes Byte, als wäre --read-all angegeben (fehlt sie oder ist sie 0: nur mit --read-all).\n"
    "\n"
    "Ausgabe: je Eintrag eine Zeile, durch Tabulatoren getrennt: Statuscode, Status, Größe,\n"
    "CRC Anfang, Mitte, Ende (hexadezimal), Name, Ordner, CRC über die ganze Datei (acht\n"
    "Hexziffern; leer, wenn der Eintrag ohne --read-all aufgenommen wurde). Danach die\n"
    "Meldung des Laufs.\n"
    "Steuerzeichen in Namen, Ordnern und Meldungen stehen maskiert: Tabulator als \\t,\n"
    "Zeilenvorschub als \\n, Wagenrücklauf als \\r, jedes andere Byte 0x00-0x1F und 0x7F als\n"
    "\\xHH (zwei kleine Hexziffern, z. B. Escape als \\x1b), ebenso Bytes 0x80-0x9F außerhalb\n"
    "von gültigem UTF-8 und die Zeichen U+0080-U+009F, U+2028, U+2029, U+202A-U+202E und\n"
    "U+2066-U+2069, Byte für Byte ihrer UTF-8-Form (U+009B als \\xc2\\x9b).\n"
    "Der Backslash selbst steht unter Linux als \\\\ (dort kann er Teil eines Namens sein),\n"
    "unter Windows unverändert (dort trennt er nur die Ordner eines Pfads).\n"
    "Ende: 0 ohne Befund, 1 mit Differenzen oder nicht lesbaren Dateien (auch wenn der\n"
    "Datenträger nicht mehr antwortet), 2 bei falschem Aufruf oder Vergleichsliste nicht\n"
    "lesbar/schreibbar, 3 bei Abbruch (Strg+C) oder Antwort Nein.\n";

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
    bool Help = false;
    bool Version = false;
};

// A queue depth given on the command line: 1 to 256, decimal digits only; 0 for anything else.
int ParseQueueDepth(const std::string& text) {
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
    if (args[i].size() > name.size()) {
        value = args[i].substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
}

// Fills `opt`; an error text when the arguments are not a valid call.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, TOptions& opt) {
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsDone && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                optionsDone = true;
            } else if (a == "--help" || a == "-h") {
                opt.Help = true;
            } else if (a == "--version") {
                opt.Version = true;
            } else if (a == "--yes" || a == "-y") {
                opt.AssumeYes = true;
            } else if (a == "--tree") {
                opt.TreeOnly = true;
            } else if (a == "--read-all") {
                opt.ReadAll = true;
            } else if (a == "--list" || a == "--settings") {
                if (i + 1 >= args.size()) return a + " braucht einen Dateinamen";
                (a == "--list" ? opt.ListFile : opt.SettingsFile) = args[++i];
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
            } else if (a.rfind("--list=", 0) == 0) {
                opt.ListFile = a.substr(7);
            } else if (a.rfind("--settings=", 0) == 0) {
                opt.SettingsFile = a.substr(11);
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
    if (opt.Command != "record" && opt.Command != "add" && opt.Command != "verify" && opt.Command != "show")
        return "unbekannter Befehl " + opt.Command;
    if (opt.TreeOnly && opt.Command != "verify") return "--tree gilt nur für verify";
    if (opt.ReadAll && opt.Command == "show") return "--read-all gilt nur für record, add und verify";
    if ((opt.Command == "record" || opt.Command == "add") && opt.Operands.empty())
        return opt.Command + " braucht mindestens einen Pfad";
    if (opt.Command == "verify" && opt.Operands.size() != 1) return "verify braucht genau einen Pfad";
    if (opt.Command == "show" && !opt.Operands.empty()) return "show nimmt keinen Pfad";
    return std::nullopt;
}

bool IsFolder(const std::string& path) { return platform::PathKindOf(path) == platform::TPathKind::kFolder; }

bool Exists(const std::string& path) {
    const platform::TPathKind kind = platform::PathKindOf(path);
    return kind != platform::TPathKind::kMissing && kind != platform::TPathKind::kUnknown;
}

// Names are raw bytes and stay so; only control bytes (and the backslash) are escaped.
std::string Field(const std::string& s) { return EscapeControls(s); }

std::string Hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

// One line per entry; the ninth column is the whole-file CRC, empty without one.
void PrintEntries(std::ostream& out, const TFileList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const TFileData& r = list.Record(i);
        out << r.Status << '\t' << StatusText(r.Status) << '\t' << r.Size << '\t' << Hex8(r.CRCHead) << '\t'
            << Hex8(r.CRCMiddle) << '\t' << Hex8(r.CRCTail) << '\t' << Field(list.Name(i)) << '\t'
            << Field(r.Path) << '\t' << (r.HasCRCWhole ? Hex8(r.CRCWhole) : std::string()) << '\n';
    }
}

void PrintMessages(std::ostream& out, const TConsoleHost& host) {
    for (const auto& m : host.Messages()) out << MessageLines(m) << '\n';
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
    const std::string refusal = platform::ComponentRefusal(p.PickerFile);
    out << "Ordnerauswahl-Komponente (Fenster): " << Field(p.PickerFile)
        << (refusal.empty() ? " (wird benutzt)" : " (nicht benutzt: " + refusal + ")") << '\n';
}

// An installed program creates its per-user data folder before the first save. False (with
// the error printed) when it cannot: the run does not start, so no work is lost.
bool PrepareDataFolder(const TOptions& opt, TCliEnv& env) {
    const platform::TAppPaths& p = env.Paths;
    if (!opt.ListFile.empty() || !p.Installed()) return true;
    if (opt.Command != "record" && opt.Command != "add") return true;
    if (!p.Problem.empty()) {
        *env.Err << "kelvaro-cli: " << p.Problem << "\n(--list DATEI gibt die Vergleichsliste an)\n";
        return false;
    }
    int error = 0;
    if (platform::CreateFolders(p.DataDir, error)) return true;
    *env.Err << "kelvaro-cli: Kann Ordner für die Vergleichsliste nicht anlegen: " << Field(p.DataDir)
             << ": " << std::strerror(error) << "\n(--list DATEI gibt eine andere Vergleichsliste an)\n";
    return false;
}

int UsageError(TCliEnv& env, const std::string& text) {
    *env.Err << "kelvaro-cli: " << EscapeControls(text) << "\n(kelvaro-cli --help zeigt den Aufruf)\n";
    return kExitUsage;
}

// The running state around a run, as the window's buttons do it.
class TRunningState {
public:
    explicit TRunningState(TConsoleHost& host) : FHost(host) { FHost.SetRunning(true); }
    ~TRunningState() { FHost.SetRunning(false); }
    TRunningState(const TRunningState&) = delete;
    TRunningState& operator=(const TRunningState&) = delete;

private:
    TConsoleHost& FHost;
};

int ExitStatusOf(const TCheckRuns& runs, const TConsoleHost& host) {
    if (host.ErrorShown()) return kExitUsage;
    switch (runs.LastOutcome) {
    case TRunOutcome::Cancelled:
    case TRunOutcome::Declined: return kExitCancelled;
    case TRunOutcome::None:
    case TRunOutcome::ListInUse: return kExitUsage;
    case TRunOutcome::MediumStalled: return kExitFindings;
    case TRunOutcome::Completed: break;
    }
    return (runs.FDiffCount > 0 || runs.FUnreadCount > 0) ? kExitFindings : kExitClean;
}

int RunCommand(const TOptions& opt, TCliEnv& env) {
    const std::string listFile = opt.ListFile.empty() ? env.Paths.ListFile : opt.ListFile;
    const std::string settingsFile = opt.SettingsFile.empty() ? env.Paths.SettingsFile : opt.SettingsFile;

    // Paths are checked before anything is read, so a typo is a usage error, not an empty run.
    if (opt.Command == "record") {
        for (const auto& f : opt.Operands)
            if (!IsFolder(f)) return UsageError(env, "kein Ordner: " + f);
    } else if (opt.Command == "add") {
        for (const auto& f : opt.Operands)
            if (!Exists(f)) return UsageError(env, "nicht gefunden: " + f);
    } else if (opt.Command == "verify") {
        const std::string& p = opt.Operands[0];
        if (opt.TreeOnly ? !IsFolder(p) : !Exists(p))
            return UsageError(env, (opt.TreeOnly ? "kein Ordner: " : "nicht gefunden: ") + p);
    }
    if (!PrepareDataFolder(opt, env)) return kExitUsage;

    TCancelSignal cancelSignal;
    TConsoleHost host(env, opt.AssumeYes);
    TCheckRuns runs(host, listFile);
    host.Attach(&runs);
    TRunSettings settings{LoadFingerprintSettings(settingsFile), opt.QueueDepth};
    if (opt.ReadTimeout >= 0) settings.Fingerprint.ReadTimeoutSeconds = opt.ReadTimeout;
    runs.Configure(settings);

    try {
        if (opt.Command == "show") {
            runs.ClearList();
            if (runs.LoadList() == -2) return kExitUsage;
            PrintEntries(*env.Out, runs.FFileList);
            return kExitClean;
        }
        // The setting ReadAll reads everything in every run, as --read-all does in one.
        runs.ReadAllData = opt.ReadAll || settings.Fingerprint.ReadAll;
        if (opt.Command == "record") {
            TRunningState running(host);
            runs.RecordChosenFolders(opt.Operands);
        } else if (opt.Command == "add") {
            // Claimed before the list is loaded, so that no other run saves between the two;
            // another run holding it is reported (exit 2), and nothing is read or changed.
            if (!runs.ClaimListFile()) return kExitUsage;
            runs.ClearList();
            if (runs.LoadList() == -2) return kExitUsage;
            const std::vector<std::string> files = CollectDroppedPaths(opt.Operands);
            if (files.empty()) {
                *env.Err << "kelvaro-cli: keine Dateien gefunden, nichts hinzugefügt\n";
                PrintEntries(*env.Out, runs.FFileList);
                return kExitClean;
            }
            runs.AddFiles(files);
        } else {  // verify
            std::string root;
            if (opt.TreeOnly) {
                root = platform::FullPathName(opt.Operands[0]);
            } else {
                root = platform::MountPointOf(opt.Operands[0]);
            }
            *env.Err << "kelvaro-cli: prüfe " << EscapeControls(root) << '\n';
            TRunningState running(host);
            host.ProcessMessages();
            runs.VerifyMedium(root);
        }
    } catch (const std::exception& e) {
        host.ClearProgressLine();
        PrintEntries(*env.Out, runs.FFileList);
        PrintMessages(*env.Out, host);
        *env.Err << "kelvaro-cli: Fehler: " << EscapeControls(e.what()) << '\n';
        return kExitUsage;
    }
    PrintEntries(*env.Out, runs.FFileList);
    PrintMessages(*env.Out, host);
    return ExitStatusOf(runs, host);
}

}  // namespace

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
    const platform::TConsoleSetup console;
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    TCliEnv env;
    env.Out = &std::cout;
    env.Err = &std::cerr;
    env.In = &std::cin;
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
