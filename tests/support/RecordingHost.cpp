/*
 * Turns a run's notifications into plain data a test can compare: the latest values in fields, the
 * texts in lists, and the order in Calls as name plus argument. Message dispatches are counted but
 * leave no entry in Calls.
 */
#include "support/RecordingHost.h"

#include "window/Texts.h"

namespace kelvaro::testsupport {

std::int32_t TRecordingHost::ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    std::int32_t answer;
    // A scripted answer is taken as it is, even if its button was not offered. With Yes and No
    // offered and Answers empty, the result is mrYes.
    if (!Answers.empty()) {
        answer = Answers.front();
        Answers.pop_front();
    } else if (buttons & mbYes) {
        answer = mrYes;
    } else if (buttons & mbOK) {
        answer = mrOk;
    } else {
        answer = mrCancel;
    }
    Messages.push_back({text, kind, buttons, answer});
    Calls.push_back("ShowMsg");
    return answer;
}

void TRecordingHost::ListFileFailed(const TListFileError& error) {
    // Leaves only "ShowMsg" in Calls, and uses up one scripted answer if any is left.
    ListFileErrors.push_back(error);
    (void)ShowMsg(window::ListFileErrorText(error), TMsgKind::Error, mbOK);
}

void TRecordingHost::SetStatusText(const std::string& text) {
    StatusTexts.push_back(text);
    Calls.push_back("SetStatusText " + text);
}

void TRecordingHost::SetStatusLabel(const std::string& labelText) {
    StatusLabels.push_back(labelText);
    Calls.push_back("SetStatusLabel " + labelText);
}

void TRecordingHost::ProgressSetMax(int max) {
    ProgressMaxValue = max;
    Calls.push_back("ProgressSetMax " + std::to_string(max));
}

void TRecordingHost::ProgressStep() {
    // The platform's stepping: past the maximum the bar starts again at the minimum.
    ProgressPosition += 1;
    // With a maximum of 10, the step from 9 rests at 10; the next reaches 11 and goes to 0.
    if (ProgressPosition > ProgressMaxValue) ProgressPosition = 0;
    Calls.push_back("ProgressStep");
}

void TRecordingHost::ProgressSetPosition(int position) {
    ProgressPosition = position;
    Calls.push_back("ProgressSetPosition " + std::to_string(position));
}

void TRecordingHost::ListBeginUpdate() {
    ++UpdateDepth;
    // Keeps the deepest nesting, which UpdateDepth no longer shows once the updates have ended.
    if (UpdateDepth > MaxUpdateDepth) MaxUpdateDepth = UpdateDepth;
    Calls.push_back("ListBeginUpdate");
}

void TRecordingHost::ListEndUpdate() {
    --UpdateDepth;
    Calls.push_back("ListEndUpdate");
}

void TRecordingHost::ListSetItemCount(int count) {
    ItemCount = count;
    Calls.push_back("ListSetItemCount " + std::to_string(count));
}

void TRecordingHost::ListInvalidate() { Calls.push_back("ListInvalidate"); }

void TRecordingHost::SetRunning(bool running) {
    Running = running;
    Calls.push_back(running ? "SetRunning 1" : "SetRunning 0");
}

void TRecordingHost::ProcessMessages() {
    ++ProcessMessagesCount;
    // Counted first, so the hook sees 1 at the first dispatch; calling an empty std::function
    // would throw.
    if (OnProcessMessages) OnProcessMessages();
}

std::vector<std::string> TRecordingHost::MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : Messages) texts.push_back(m.Text);
    return texts;
}

}  // namespace kelvaro::testsupport
