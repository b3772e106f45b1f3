#include "cli/ConsoleHost.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

namespace kelvaro::cli {
namespace {

// The last `width` bytes of s, starting on a UTF-8 character boundary, with "..." in front
// when something was cut.
std::string TailToWidth(const std::string& s, std::size_t width) {
    if (s.size() <= width) return s;
    if (width <= 3) return std::string(width, '.');
    std::size_t start = s.size() - (width - 3);
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
    std::string shortened = "...";
    shortened.append(s, start, std::string::npos);
    return shortened;
}

bool IsYesAnswer(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    line = line.substr(i);
    for (auto& c : line)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return line == "j" || line == "ja" || line == "y" || line == "yes";
}

}  // namespace

TCancelSignal::TCancelSignal() = default;
TCancelSignal::~TCancelSignal() = default;

bool TCancelSignal::Requested() { return platform::TInterruptWatch::Requested(); }
void TCancelSignal::Reset() { platform::TInterruptWatch::Reset(); }

std::string EscapeControls(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string MessageLines(const std::string& text) {
    std::string lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cr = text.find('\r', start);
        lines += EscapeControls(text.substr(start, cr == std::string::npos ? std::string::npos : cr - start));
        if (cr == std::string::npos) break;
        lines += '\n';
        start = cr + 1;
    }
    return lines;
}

std::string ListFileErrorLine(const std::string& path, const TListFileError& error) {
    std::string why;
    switch (error.Kind) {
    case TListFileError::None: return {};
    case TListFileError::DanglingLink: why = "Verweis ins Leere"; break;
    case TListFileError::NotARegularFile: why = "keine gewöhnliche Datei"; break;
    case TListFileError::WrongFormat: why = "falsches Format, keine Vergleichsliste"; break;
    case TListFileError::InUse: why = "von einem anderen Lauf gesperrt"; break;
    case TListFileError::System:
        switch (error.Errno) {
        case ENOENT: why = "Ordner fehlt"; break;
        case ENOTDIR: why = "ein Teil des Pfads ist kein Ordner"; break;
        case EISDIR: why = "ist ein Ordner"; break;
        case EACCES:
        case EPERM: why = "keine Berechtigung"; break;
        case ENOSPC: why = "kein Platz auf dem Datenträger"; break;
        case EROFS: why = "Datenträger ist schreibgeschützt"; break;
        default: why = std::strerror(error.Errno); break;
        }
        break;
    }
    return EscapeControls(path) + ": " + why;
}

TConsoleHost::TConsoleHost(TCliEnv& env, bool assumeYes) : FEnv(env), FAssumeYes(assumeYes) {}

std::int32_t TConsoleHost::ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    ClearProgressLine();
    std::ostream& err = *FEnv.Err;
    if (buttons & mbYes) {
        const std::int32_t no = (buttons & mbNo) ? mrNo : mrCancel;
        const char* noText = (buttons & mbNo) ? "Nein" : "Abbrechen";
        err << MessageLines(text) << '\n';
        std::int32_t answer = no;
        if (FAssumeYes) {
            err << "-> Ja (--yes)\n";
            answer = mrYes;
        } else if (FEnv.InIsTerminal) {
            err << "[j/N] " << std::flush;
            std::string line;
            if (std::getline(*FEnv.In, line) && IsYesAnswer(line)) answer = mrYes;
            if (answer != mrYes) err << "-> " << noText << '\n';
        } else {
            err << "-> " << noText << " (keine Eingabe vom Terminal; --yes antwortet Ja)\n";
        }
        err.flush();
        return answer;
    }
    if (kind == TMsgKind::Error) {
        // The list file could not be read or written: said at once, on standard error.
        FErrorShown = true;
        err << "kelvaro-cli: " << MessageLines(text) << '\n';
        if (FList && FList->LastListFileError().Kind != TListFileError::None)
            err << "kelvaro-cli: " << ListFileErrorLine(FList->ListFilePath(), FList->LastListFileError()) << '\n';
        err << std::flush;
        return (buttons & mbOK) ? mrOk : mrCancel;
    }
    FMessages.push_back(text);
    return (buttons & mbOK) ? mrOk : mrCancel;
}

void TConsoleHost::SetStatusText(const std::string& text) {
    FStatus = text;
    DrawProgressLine(false);
}

void TConsoleHost::SetStatusLabel(const std::string&) { ClearProgressLine(); }

void TConsoleHost::ProgressStep() {
    ++FFilesHandled;
    ++FProgressPosition;
    if (FProgressPosition > FProgressMax) FProgressPosition = 0;
}

void TConsoleHost::SetRunning(bool running) {
    if (running) {
        FFilesHandled = 0;
    } else {
        ClearProgressLine();
    }
}

void TConsoleHost::ProcessMessages() {
    if (FEnv.OnProcessMessages) FEnv.OnProcessMessages();
    if (TCancelSignal::Requested() && FList) FList->FCancelled = true;
}

void TConsoleHost::DrawProgressLine(bool force) {
    if (!FEnv.ErrIsTerminal) return;
    const auto now = std::chrono::steady_clock::now();
    // A terminal redrawn for every one of 20,000 small files would cost more than the reads.
    if (!force && FProgressShown && now - FLastDraw < std::chrono::milliseconds(100)) return;
    FLastDraw = now;
    // The status line comes before the file's progress step: count the file in hand.
    std::string counter = "[";
    counter += std::to_string(FFilesHandled + 1);
    counter += "] ";
    const int width = platform::TerminalColumns() - 1;
    const std::size_t room = width > static_cast<int>(counter.size()) ? width - counter.size() : 0;
    *FEnv.Err << "\r\x1b[K" << counter << TailToWidth(EscapeControls(FStatus), room) << std::flush;
    FProgressShown = true;
}

void TConsoleHost::ClearProgressLine() {
    if (!FProgressShown) return;
    *FEnv.Err << "\r\x1b[K" << std::flush;
    FProgressShown = false;
}

}  // namespace kelvaro::cli
