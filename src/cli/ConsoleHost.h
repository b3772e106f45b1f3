// The window interface for a terminal: questions on the terminal (or answered by --yes, or No
// without one), messages kept for the end of the run, a progress line on a terminal's standard
// error, and Ctrl-C as the cancel request.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/CheckList.h"
#include "core/RunHost.h"
#include "platform/text/Console.h"
#include "platform/fs/FileSystem.h"

namespace kelvaro::cli {

// Installs the Ctrl-C handler for one scope, unless the program's own (kelvaro-cli installs
// it first thing) is in place already: the first SIGINT only requests a cancel (the run
// winds down at its next test); a second one ends the program as usual. A request stays
// until Reset().
class TCancelSignal {
public:
    TCancelSignal();
    ~TCancelSignal();
    TCancelSignal(const TCancelSignal&) = delete;
    TCancelSignal& operator=(const TCancelSignal&) = delete;

    static bool Requested();
    static void Reset();

private:
    platform::TInterruptWatch FWatch;
};

class TConsoleHost : public TRunHost {
public:
    TConsoleHost(TCliEnv& env, bool assumeYes);

    // For a run whose questions an option settles (a verification: go on without a list?):
    // answered `yes` without asking, `option` named in the echo; a No is kept silently for
    // the caller to explain (QuestionRefused).
    void SettleQuestions(bool yes, std::string option);
    bool QuestionRefused() const { return FQuestionRefused; }
    bool QuestionSettledYes() const { return FQuestionSettledYes; }

    // Called with each entry whose status was decided (--stream), unless the run was cancelled.
    std::function<void(const std::string& name, const TFileData& record)> OnEntryDecided;
    void EntryDecided(const std::string& name, const TFileData& record) override;
    // Called with each folder the walk could not list (--stream), unless the run was cancelled.
    std::function<void(const std::string& folder, int error)> OnFolderUnreadable;
    void FolderUnreadable(const std::string& folder, int error) override;

    // The list whose FCancelled a Ctrl-C sets, and whose file a list-file error names.
    void Attach(TCheckList* list) { FList = list; }

    std::int32_t ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) override;
    // Said at once on standard error: the window's text, then the file and the reason.
    void ListFileFailed(const TListFileError& error) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusLabel(const std::string& labelText) override;
    void ProgressSetMax(int max) override { FProgressMax = max; }
    int ProgressMax() const override { return FProgressMax; }
    void ProgressStep() override;
    void ProgressSetPosition(int position) override { FProgressPosition = position; }
    // A full read: the window's wording of where it stands; each new file counts as one.
    void ReadAllProgress(const TReadAllProgress& progress) override;
    void ListBeginUpdate() override {}
    void ListEndUpdate() override {}
    void ListSetItemCount(int count) override {}
    void ListInvalidate() override {}
    void SetRunning(bool running) override;
    void ProcessMessages() override;

    // Information and warnings of the run, in order, for the end of the output.
    const std::vector<std::string>& Messages() const { return FMessages; }
    // Before the next of several runs of one call, each with its own summary.
    void ClearMessages() { FMessages.clear(); }
    // The last failure of the list file this host was told of (Kind None: none).
    const TListFileError& ListFileError() const { return FListFileError; }

    // Removes the progress line from the terminal.
    void ClearProgressLine();

private:
    void DrawProgressLine(bool force);

    TCliEnv& FEnv;
    bool FAssumeYes;
    TCheckList* FList = nullptr;
    std::vector<std::string> FMessages;
    TListFileError FListFileError;
    bool FQuestionsSettled = false;
    bool FSettledAnswer = false;
    std::string FSettledOption;
    bool FQuestionRefused = false;
    bool FQuestionSettledYes = false;
    int FProgressMax = 100;
    int FProgressPosition = 0;
    std::int64_t FFilesHandled = 0;
    std::string FStatus;
    std::string FReadAllPath;  // the file the last full-read progress told of
    bool FProgressShown = false;
    std::size_t FLastLineSize = 0;  // bytes of the progress line on screen (without erase sequence)
    std::chrono::steady_clock::time_point FLastDraw{};
};

// Whether a "\" in a name is written doubled: where "\" can be part of a name (Linux) it must
// be told from the escapes below; on Windows it is the separator and no name can hold a
// control byte, so paths are shown as they are.
inline constexpr bool kDoubleBackslash = platform::kPathDelim != '\\';

// A name, folder or text made safe for a terminal and for the tab-separated lines: every
// control byte is written escaped, tab as \t, line feed as \n, carriage return as \r,
// every other byte 0x00-0x1F and 0x7F as \xHH (two lowercase hex digits, ESC as \x1b), and
// the backslash itself as \\ (when `doubleBackslash`). Bytes 0x80-0x9F that are not part of
// valid UTF-8, and the UTF-8 sequences of U+0080-U+009F, U+2028, U+2029, U+202A-U+202E and
// U+2066-U+2069, are written byte by byte as \xHH (U+009B: \xc2\x9b). Every other byte is
// passed on as it is; with `escapeInvalidUtf8` every byte that is not part of valid UTF-8 is
// written as \xHH too, so that the result is valid UTF-8 (the CSV output).
std::string EscapeControls(const std::string& text, bool doubleBackslash = kDoubleBackslash,
                           bool escapeInvalidUtf8 = false);

// Length of the well-formed UTF-8 sequence at text[i] (2 to 4 bytes) and its code point; 0
// when the bytes there are not one (a stray continuation byte, a cut or overlong sequence,
// a surrogate, a code point above U+10FFFF). text[i] is at least 0x80.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i, char32_t& codePoint);

// Code points a terminal takes as commands or that turn the order of the text around: the
// C1 controls, the line and paragraph separators, the bidirectional controls.
bool IsHiddenControl(char32_t cp);

// A message text with its carriage returns turned into line breaks and every other control
// byte escaped as by EscapeControls.
std::string MessageLines(const std::string& text, bool doubleBackslash = kDoubleBackslash);

// The second line of a list-file error: which file and why, escaped.
std::string ListFileErrorLine(const std::string& path, const TListFileError& error);

}  // namespace kelvaro::cli
