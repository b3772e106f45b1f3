// A window interface for benchmarks: no window, no output; questions are answered Yes (else
// OK). With `reportMessages`, every message text goes to standard error, since a benchmark
// that shows one has met something it did not expect.
#pragma once

#include <cstdio>
#include <string>

#include "core/RunHost.h"

namespace kelvaro::bench {

class TQuietHost : public TRunHost {
public:
    explicit TQuietHost(bool reportMessages = false) : FReport(reportMessages) {}

    std::int32_t ShowMsg(const std::string& text, TMsgKind, TMsgButtons buttons) override {
        if (FReport) std::fprintf(stderr, "message: %s\n", text.c_str());
        return (buttons & mbYes) ? mrYes : mrOk;
    }
    void ListFileFailed(const TListFileError& error) override {
        if (FReport) std::fprintf(stderr, "list file: error %d (kind %d)\n", error.Errno, static_cast<int>(error.Kind));
    }
    void SetStatusText(const std::string&) override {}
    void SetStatusLabel(const std::string&) override {}
    void ProgressSetMax(int max) override { FMax = max; }
    int ProgressMax() const override { return FMax; }
    void ProgressStep() override {}
    void ProgressSetPosition(int) override {}
    void ListBeginUpdate() override {}
    void ListEndUpdate() override {}
    void ListSetItemCount(int) override {}
    void ListInvalidate() override {}
    void SetRunning(bool) override {}
    void ProcessMessages() override {}

private:
    bool FReport;
    int FMax = 100;
};

}  // namespace kelvaro::bench
