/*
 * Puts a run's questions, errors and progress on the terminal and turns a pending Ctrl-C into a
 * cancel of the attached list. Message texts and the progress status pass through EscapeControls
 * before they are printed, so control bytes in a name cannot act on the terminal. Questions and
 * errors are written at once, while other messages are collected for the caller. DrawProgressLine
 * leaves an unfinished line on screen, so the handlers that print, or call back to code that may,
 * run ClearProgressLine first. ProcessMessages can only pass on a cancel once Attach has supplied
 * a list.
 */
#include "cli/ConsoleHost.h"

#include "window/Texts.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>

namespace kelvaro::cli {
namespace {

// Empty unless a test sets it; ProcessMessages checks for that before calling.
TProcessMessagesSeam GProcessMessagesSeam;

// The last `width` bytes of s, starting on a UTF-8 character boundary, with "..." in front
// when something was cut.
std::string TailToWidth(const std::string& s, std::size_t width) {
    if (s.size() <= width) return s;
    if (width <= 3) return std::string(width, '.');
    // Leaves room for the three dots: 20 bytes at width 10 start at byte 13, giving 7 bytes plus
    // "...". Stepping over continuation bytes afterwards can only shorten the result.
    std::size_t start = s.size() - (width - 3);
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
    std::string shortened = "...";
    shortened.append(s, start, std::string::npos);
    return shortened;
}

// Ignores surrounding blanks, a trailing carriage return and ASCII case, so " JA \r" counts as
// "ja". An empty line or anything else means No.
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

// Hands back the previous seam so that a caller can put it back afterwards.
TProcessMessagesSeam SetProcessMessagesSeam(TProcessMessagesSeam replacement) {
    return std::exchange(GProcessMessagesSeam, std::move(replacement));
}

TCancelSignal::TCancelSignal() = default;
TCancelSignal::~TCancelSignal() = default;

bool TCancelSignal::Requested() { return platform::TInterruptWatch::Requested(); }
void TCancelSignal::Reset() { platform::TInterruptWatch::Reset(); }

// Requires i < text.size(). Leaves codePoint untouched when it returns 0. Example: C3 A4 gives
// 0x03 from the lead byte, then (0x03 << 6) | 0x24 = U+00E4, length 2.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so both
    // fall through to 0, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // `least` catches overlong forms the lead byte alone does not reveal: E0 80 AF decodes to
    // 0x2F, below 0x800.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return length;
}

bool IsHiddenControl(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

namespace {

void AppendHex(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

std::string EscapeControls(const std::string& text, bool doubleBackslash, bool escapeInvalidUtf8) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            char32_t cp = 0;
            const std::size_t length = Utf8SequenceAt(text, i, cp);
            // An invalid byte is consumed alone, so a valid sequence starting right after it is
            // still recognised.
            if (length == 0) {
                // Not UTF-8: a raw C1 byte would still act on an 8-bit terminal.
                if (c <= 0x9F || escapeInvalidUtf8)
                    AppendHex(out, c);
                else
                    out += text[i];
                ++i;
            } else {
                // The decision is made on the code point but the output is per byte, so a sequence
                // is either escaped whole or copied whole.
                for (std::size_t k = 0; k < length; ++k) {
                    if (IsHiddenControl(cp))
                        AppendHex(out, static_cast<unsigned char>(text[i + k]));
                    else
                        out += text[i + k];
                }
                i += length;
            }
            continue;
        }
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += doubleBackslash ? "\\\\" : "\\"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                AppendHex(out, c);
            else
                out += text[i];
        }
        ++i;
    }
    return out;
}

// Splits at carriage returns before escaping, because EscapeControls would turn them into a
// visible \r. A line feed in the text stays escaped: "a\r\nb" prints as "a", a line break, then
// "\nb" spelled out. No final line break is added.
std::string MessageLines(const std::string& text, bool doubleBackslash) {
    std::string lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cr = text.find('\r', start);
        lines += EscapeControls(text.substr(start, cr == std::string::npos ? std::string::npos : cr - start),
                                doubleBackslash);
        if (cr == std::string::npos) break;
        lines += '\n';
        start = cr + 1;
    }
    return lines;
}

// Empty for None and NoList, which have no reason to report. An errno without its own wording
// falls back to the system's text.
std::string ListFileErrorLine(const std::string& path, const TListFileError& error) {
    std::string why;
    switch (error.Kind) {
    case TListFileError::None:
    case TListFileError::NoList: return {};
    case TListFileError::DanglingLink: why = "Verweis ins Leere"; break;
    case TListFileError::NotARegularFile: why = "keine gewöhnliche Datei"; break;
    case TListFileError::WrongFormat: why = "falsches Format, keine Vergleichsliste"; break;
    case TListFileError::InUse: why = "von einem anderen Lauf gesperrt"; break;
    case TListFileError::WriteProtected: why = "schreibgeschützt"; break;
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

// Keeps a reference to env, which must outlive the host.
TConsoleHost::TConsoleHost(TCliEnv& env, bool assumeYes) : FEnv(env), FAssumeYes(assumeYes) {}

// Takes precedence over --yes and the terminal, since ShowMsg tests the settled answer first.
void TConsoleHost::SettleQuestions(bool yes, std::string option) {
    FQuestionsSettled = true;
    FSettledAnswer = yes;
    FSettledOption = std::move(option);
}

void TConsoleHost::FolderUnreadable(const std::string& folder, int error) {
    // Without an attached list there is no cancel to check, and the callback still runs.
    if (!OnFolderUnreadable || (FList && FList->FCancelled)) return;
    ClearProgressLine();
    OnFolderUnreadable(folder, error);
}

void TConsoleHost::EntryDecided(const std::string& name, const TFileData& record) {
    if (!OnEntryDecided || (FList && FList->FCancelled)) return;
    ClearProgressLine();  // the row may go to the same terminal
    OnEntryDecided(name, record);
}

// A Yes button makes the text a question, whatever its kind; only then is an answer sought.
// Otherwise errors are printed and the rest is stored.
std::int32_t TConsoleHost::ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    ClearProgressLine();
    std::ostream& err = *FEnv.Err;
    if (buttons & mbYes) {
        // Refusal has to be a button the question offered: No if present, else Cancel.
        const std::int32_t no = (buttons & mbNo) ? mrNo : mrCancel;
        const char* noText = (buttons & mbNo) ? "Nein" : "Abbrechen";
        // Returns before the text is printed; the caller learns of it through QuestionRefused.
        if (FQuestionsSettled && !FSettledAnswer) {
            FQuestionRefused = true;
            return no;
        }
        err << MessageLines(text) << '\n';
        std::int32_t answer = no;
        if (FQuestionsSettled) {
            err << "-> Ja (" << FSettledOption << ")\n";
            answer = mrYes;
            FQuestionSettledYes = true;
        } else if (FAssumeYes) {
            err << "-> Ja (--yes)\n";
            answer = mrYes;
        } else if (FEnv.InIsTerminal) {
            err << "[j/N] " << std::flush;
            std::string line;
            // End of input or a failed read leaves the answer at the refusal, which the next line
            // then echoes.
            if (std::getline(*FEnv.In, line) && IsYesAnswer(line)) answer = mrYes;
            if (answer != mrYes) err << "-> " << noText << '\n';
        } else {
            err << "-> " << noText << " (keine Eingabe vom Terminal; --yes antwortet Ja)\n";
        }
        err.flush();
        return answer;
    }
    if (kind == TMsgKind::Error) {
        // What stops the run: said at once, on standard error.
        err << "kelvaro-cli: " << MessageLines(text) << '\n' << std::flush;
        return (buttons & mbOK) ? mrOk : mrCancel;
    }
    // Stored as received, not escaped; whoever prints it has to do that.
    FMessages.push_back(text);
    return (buttons & mbOK) ? mrOk : mrCancel;
}

void TConsoleHost::ListFileFailed(const TListFileError& error) {
    ClearProgressLine();
    FListFileError = error;
    std::ostream& err = *FEnv.Err;
    err << "kelvaro-cli: " << MessageLines(window::ListFileErrorText(error)) << '\n';
    // The path is known only through the attached list.
    if (FList) err << "kelvaro-cli: " << ListFileErrorLine(FList->ListFilePath(), error) << '\n';
    err << std::flush;
}

void TConsoleHost::SetStatusText(const std::string& text) {
    FStatus = text;
    DrawProgressLine(false);
}

void TConsoleHost::ReadAllProgress(const TReadAllProgress& progress) {
    // Repeated reports on one file count once. The first path adds nothing, because the counter
    // shows handled + 1: file one reads [1], and the change to file two makes it [2].
    if (progress.Path != FReadAllPath) {
        if (!FReadAllPath.empty()) ++FFilesHandled;
        FReadAllPath = progress.Path;
    }
    FStatus = window::ReadAllStatusText(progress);
    DrawProgressLine(false);
}

void TConsoleHost::SetStatusLabel(const std::string&) { ClearProgressLine(); }

void TConsoleHost::ProgressStep() {
    ++FFilesHandled;
    ++FProgressPosition;
    // Wraps to 0 past the maximum: with 100, the step after position 100 gives 0. FFilesHandled
    // keeps counting.
    if (FProgressPosition > FProgressMax) FProgressPosition = 0;
}

void TConsoleHost::SetRunning(bool running) {
    if (running) {
        // The counter and the last path are reset together; a leftover path would make the new
        // run's first file count as a second.
        FFilesHandled = 0;
        FReadAllPath.clear();
    } else {
        ClearProgressLine();
    }
}

void TConsoleHost::ProcessMessages() {
    // Runs before the cancel test so that a SIGINT raised in the seam takes effect in this same
    // call.
    if (GProcessMessagesSeam) GProcessMessagesSeam();
    if (TCancelSignal::Requested() && FList) FList->RequestCancel();
}

// Draws at most every 100 ms unless forced or no line is showing, so the first update after a
// clear appears at once.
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
    // One column stays free so the line does not wrap; "\r" would only return to the start of the
    // last row.
    const int width = platform::TerminalColumns() - 1;
    // Compared as int before subtracting, since an unsigned difference would wrap on a narrow
    // terminal. With 80 columns and "[12] ", 79 - 5 leaves 74 bytes for the status.
    const std::size_t room = width > static_cast<int>(counter.size()) ? width - counter.size() : 0;
    std::string line = counter + TailToWidth(EscapeControls(FStatus), room);
    if (FEnv.ErrUnderstandsErase) {
        *FEnv.Err << "\r\x1b[K" << line << std::flush;
    } else {
        // Blanks over the rest of a longer line before; counted in bytes, which may leave a
        // few too many for a name with umlauts, never too few.
        if (line.size() < FLastLineSize) line.append(FLastLineSize - line.size(), ' ');
        *FEnv.Err << '\r' << line << std::flush;
        // Includes the padding: after 40 bytes, a 25-byte line gets 15 blanks and 40 is stored
        // again. The size shrinks only when ClearProgressLine resets it.
        FLastLineSize = line.size();
    }
    FProgressShown = true;
}

void TConsoleHost::ClearProgressLine() {
    // Makes repeated calls harmless and writes nothing when standard error is no terminal, as no
    // line was ever drawn.
    if (!FProgressShown) return;
    if (FEnv.ErrUnderstandsErase)
        *FEnv.Err << "\r\x1b[K" << std::flush;
    else
        *FEnv.Err << '\r' << std::string(FLastLineSize, ' ') << '\r' << std::flush;
    FProgressShown = false;
    FLastLineSize = 0;
}

}  // namespace kelvaro::cli
