/*
 * Turns the program's arguments into one TStartTask, working on the strings alone. A single pass
 * over the arguments settles options and collects paths; help, version and the first fault found
 * end it early. What can only be judged once all the paths are known, their number, is checked
 * after the loop.
 */
#include "window/StartTask.h"

namespace kelvaro::window {

namespace {

TStartTask WrongUsage(const std::string& why) {
    TStartTask task;
    task.Kind = TStartKind::WrongUsage;
    task.Text = "kelvaro: " + why + "\n(kelvaro --help zeigt den Aufruf)";
    task.ExitCode = 2;
    return task;
}

}  // namespace

std::string StartHelpText() {
    // The literals break after "\xB6" because a hex escape takes in every hex digit that follows,
    // and the "ff" of "ffnet" would become part of it.
    return "Aufruf: kelvaro [--record PFAD... | --verify PFAD]\n"
           "\n"
           "Ohne Argumente \xC3\xB6" "ffnet sich das Fenster leer.\n"
           "\n"
           "  --record PFAD...  \xC3\xB6" "ffnet das Fenster und nimmt die Dateien und Ordner auf,\n"
           "                    als w\xC3\xBCrden sie auf das Fenster gezogen (auch PFAD... allein)\n"
           "  --verify PFAD     \xC3\xB6" "ffnet das Fenster und vergleicht den Datentr\xC3\xA4ger, der\n"
           "                    PFAD enth\xC3\xA4lt, wie \"Vergleichen\"\n"
           "  -h, --help        zeigt diese Hilfe\n"
           "  --version         zeigt die Version\n"
           "  --                alle folgenden Argumente sind Pfade\n"
           "\n"
           "F\xC3\xBCr L\xC3\xA4ufe ohne Fenster: kelvaro-cli --help\n";
}

TStartTask ParseStartArguments(const std::vector<std::string>& args, const std::string& version) {
    TStartTask task;
    bool optionsEnded = false;
    bool taskNamed = false;  // --record or --verify given
    for (const std::string& a : args) {
        // Only the first "--" is dropped; with the options ended, a second one is stored as a
        // path.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (a == "-h" || a == "--help")) {
            if (args.size() != 1) return WrongUsage("--help steht allein");
            task.Kind = TStartKind::Help;
            task.Text = StartHelpText();
            return task;
        } else if (!optionsEnded && a == "--version") {
            if (args.size() != 1) return WrongUsage("--version steht allein");
            task.Kind = TStartKind::Version;
            task.Text = "kelvaro " + version + "\n";
            return task;
        } else if (!optionsEnded && (a == "--record" || a == "--verify")) {
            // A bare path has already chosen Record, so {"a", "--verify"} is refused just as two
            // named tasks are.
            if (taskNamed || !task.Paths.empty()) return WrongUsage("nur eine Aufgabe je Aufruf: " + a);
            taskNamed = true;
            task.Kind = a == "--record" ? TStartKind::Record : TStartKind::Verify;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and counts as a path.
            return WrongUsage("unbekannte Option " + a);
        } else if (a.empty()) {
            return WrongUsage("leerer Pfad");
        } else {
            // After --verify the kind must stay, so that {"--verify", "a", "b"} reaches the count
            // check below.
            if (!taskNamed) task.Kind = TStartKind::Record;
            task.Paths.push_back(a);
        }
    }
    // No arguments, or just "--", leave the kind at Window and pass both checks.
    if (task.Kind == TStartKind::Record && task.Paths.empty()) return WrongUsage("--record ohne Pfad");
    if (task.Kind == TStartKind::Verify && task.Paths.size() != 1)
        return WrongUsage(task.Paths.empty() ? "--verify ohne Pfad" : "--verify nimmt genau einen Pfad");
    return task;
}

}  // namespace kelvaro::window
