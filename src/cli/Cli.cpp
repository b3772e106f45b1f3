#include "cli/Cli.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include "cli/ConsoleHost.h"
#include "core/FileData.h"
#include "platform/Console.h"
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
    "  verify [--tree] PFAD den Datenträger prüfen, auf dem PFAD liegt\n"
    "                       (mit --tree nur den Baum unter PFAD)\n"
    "  show                 die gespeicherte Liste ausgeben\n"
    "\n"
    "Optionen:\n"
    "  --list DATEI         Vergleichsliste (Vorgabe: CRCFileData.dat neben dem Programm)\n"
    "  --settings DATEI     Einstellungen Read_MB/MinFileSize_MB (Vorgabe: kelvaro.ini\n"
    "                       neben dem Programm)\n"
    "  --yes                Fragen mit Ja beantworten\n"
    "  --help, --version\n"
    "\n"
    "Ausgabe: je Eintrag eine Zeile, durch Tabulatoren getrennt: Statuscode, Status, Größe,\n"
    "CRC Anfang, Mitte, Ende (hexadezimal), Name, Ordner. Tabulator, Zeilenumbruch und \\ in\n"
    "Namen stehen als \\t, \\n, \\r und \\\\. Danach die Meldung des Laufs.\n"
    "Ende: 0 ohne Befund, 1 mit Differenzen oder nicht lesbaren Dateien, 2 bei falschem Aufruf\n"
    "oder Vergleichsliste nicht lesbar/schreibbar, 3 bei Abbruch (Strg+C) oder Antwort Nein.\n";

struct TOptions {
    std::string Command;
    std::vector<std::string> Operands;
    std::string ListFile;
    std::string SettingsFile;
    bool AssumeYes = false;
    bool TreeOnly = false;
    bool Help = false;
    bool Version = false;
};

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
            } else if (a == "--list" || a == "--settings") {
                if (i + 1 >= args.size()) return a + " braucht einen Dateinamen";
                (a == "--list" ? opt.ListFile : opt.SettingsFile) = args[++i];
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

// Names are raw bytes and stay so; only what would break the line format is escaped.
std::string Field(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

void PrintEntries(std::ostream& out, const TFileList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const TFileData& r = list.Record(i);
        out << r.Status << '\t' << StatusText(r.Status) << '\t' << r.Size << '\t' << Hex8(r.CRCHead) << '\t'
            << Hex8(r.CRCMiddle) << '\t' << Hex8(r.CRCTail) << '\t' << Field(list.Name(i)) << '\t'
            << Field(r.Path) << '\n';
    }
}

void PrintMessages(std::ostream& out, const TConsoleHost& host) {
    for (const auto& m : host.Messages()) out << MessageLines(m) << '\n';
}

int UsageError(TCliEnv& env, const std::string& text) {
    *env.Err << "kelvaro-cli: " << text << "\n(kelvaro-cli --help zeigt den Aufruf)\n";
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
    case TRunOutcome::None: return kExitUsage;
    case TRunOutcome::Completed: break;
    }
    return (runs.FDiffCount > 0 || runs.FUnreadCount > 0) ? kExitFindings : kExitClean;
}

int RunCommand(const TOptions& opt, TCliEnv& env) {
    const std::string listFile = opt.ListFile.empty() ? env.ExeDir + kListFileName : opt.ListFile;
    const std::string settingsFile = opt.SettingsFile.empty() ? env.ExeDir + "kelvaro.ini" : opt.SettingsFile;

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

    TCancelSignal cancelSignal;
    TConsoleHost host(env, opt.AssumeYes);
    TCheckRuns runs(host, listFile);
    host.Attach(&runs);
    const TFingerprintSettings settings = LoadFingerprintSettings(settingsFile);
    runs.FBlockSize = settings.BlockSize;
    runs.FMiddleMinSize = settings.MiddleMinSize;
    runs.FFileList.SetSorted(true);

    try {
        if (opt.Command == "show") {
            runs.ClearList();
            if (runs.LoadList() == -2) return kExitUsage;
            PrintEntries(*env.Out, runs.FFileList);
            return kExitClean;
        }
        if (opt.Command == "record") {
            TStringList folders;
            for (const auto& f : opt.Operands) folders.Add(f);
            // A folder inside another given one would be recorded twice.
            RemoveNestedDirs(folders, folders, false);
            {
                TRunningState running(host);
                host.ProgressSetMax(10);
                host.ProcessMessages();
                runs.RecordFolders(folders.ToVector());
            }
        } else if (opt.Command == "add") {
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
            *env.Err << "kelvaro-cli: prüfe " << root << '\n';
            TRunningState running(host);
            host.ProcessMessages();
            runs.VerifyMedium(root);
        }
    } catch (const std::exception& e) {
        host.ClearProgressLine();
        PrintEntries(*env.Out, runs.FFileList);
        PrintMessages(*env.Out, host);
        *env.Err << "kelvaro-cli: Fehler: " << e.what() << '\n';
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
    if (opt.Help) {
        *env.Out << kUsage;
        return kExitClean;
    }
    if (opt.Version) {
        *env.Out << "kelvaro-cli " << KELVARO_VERSION << '\n';
        return kExitClean;
    }
    const int status = RunCommand(opt, env);
    env.Out->flush();
    env.Err->flush();
    return status;
}

int Main(int argc, char** argv) {
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    platform::PrepareConsole();
    TCliEnv env;
    env.Out = &std::cout;
    env.Err = &std::cerr;
    env.In = &std::cin;
    env.InIsTerminal = platform::StdinIsTerminal();
    env.ErrIsTerminal = platform::StderrIsTerminal();
    env.ExeDir = platform::ExeDir();
    return Run(args, env);
}

}  // namespace kelvaro::cli
