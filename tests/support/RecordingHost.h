// A TRunHost for tests: records every call in order and answers questions from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/RunHost.h"

namespace kelvaro::testsupport {

struct TShownMsg {
    std::string Text;
    TMsgKind Kind;
    TMsgButtons Buttons;
    std::int32_t Answer;
};

class TRecordingHost : public TRunHost {
public:
    // Answers given to ShowMsg in turn; when none is left: Yes if offered, else OK, else Cancel.
    std::deque<std::int32_t> Answers;
    // Called inside every ProcessMessages, e.g. to press "Abbrechen" at the n-th file.
    std::function<void()> OnProcessMessages;

    std::vector<TShownMsg> Messages;
    std::vector<TListFileError> ListFileErrors;  // ListFileFailed calls
    std::vector<std::string> StatusTexts;   // SetStatusText calls
    std::vector<std::string> StatusLabels;  // SetStatusLabel calls
    std::vector<std::string> Calls;         // every call, e.g. "ListBeginUpdate", "ProgressSetMax 10"
    int ProgressMaxValue = 100;
    int ProgressPosition = 0;
    int UpdateDepth = 0;
    int MaxUpdateDepth = 0;
    int ItemCount = 0;
    int ProcessMessagesCount = 0;
    bool Running = false;

    std::int32_t ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) override;
    // Kept, and shown as the window shows it (its box among the messages, answered in turn).
    void ListFileFailed(const TListFileError& error) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusLabel(const std::string& labelText) override;
    void ProgressSetMax(int max) override;
    int ProgressMax() const override { return ProgressMaxValue; }
    void ProgressStep() override;
    void ProgressSetPosition(int position) override;
    void ListBeginUpdate() override;
    void ListEndUpdate() override;
    void ListSetItemCount(int count) override;
    void ListInvalidate() override;
    void SetRunning(bool running) override;
    void ProcessMessages() override;

    // The texts of all messages shown, in order.
    std::vector<std::string> MessageTexts() const;
};

}  // namespace kelvaro::testsupport
