// How a run waits for reads that may never come: a time limit, a note once the wait grows
// long, and the caller asked at every tick (to serve a window, to see a cancel). The sample
// look-ahead, the full read and the walk's other calls on the medium (listing folders,
// opening files) wait alike through one of these.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/io/MediumCall.h"
#include "platform/io/ReadQueue.h"

namespace kelvaro {

class TReadWait : public platform::TMediumWait {
public:
    // Asked at least every TReadQueue::kWaitTick ms while a read is awaited, and when a signal
    // interrupts the wait; false ends the wait. Unset: the wait goes on.
    platform::TReadQueue::TKeepWaiting KeepWaiting;
    // Seconds one wait may last before it ends as timed out; 0: no limit.
    int ReadTimeoutSeconds = 0;
    // Told once a second while a wait has lasted kLongWaitSeconds or longer: the file awaited
    // and the whole seconds waited so far.
    static constexpr int kLongWaitSeconds = 2;
    std::function<void(const std::string& path, int seconds)> OnLongWait;

    // A wait for the reads of file `path` begins (its clock starts anew, no time-out yet).
    void Begin(const std::string& path) override {
        FPath = path;
        FTimedOut = false;
        Restart();
    }
    // Something arrived: the time limit and the long-wait note count from now.
    void Restart() noexcept {
        FStartMs = NowMs();
        FLastTold = 0;
    }
    // One tick of a wait: the time limit, the note of a long wait, then the caller.
    bool GoOn() override {
        const std::int64_t waited = NowMs() - FStartMs;
        if (ReadTimeoutSeconds > 0 && waited >= static_cast<std::int64_t>(ReadTimeoutSeconds) * 1000) {
            FTimedOut = true;
            return false;
        }
        const int seconds = static_cast<int>(waited / 1000);
        if (OnLongWait && seconds >= kLongWaitSeconds && seconds != FLastTold) {
            FLastTold = seconds;
            OnLongWait(FPath, seconds);
        }
        return !KeepWaiting || KeepWaiting();
    }
    // The file (or folder) awaited since the last Begin.
    const std::string& Path() const noexcept { return FPath; }
    // The wait ended by the time limit (since the last Begin).
    bool TimedOut() const noexcept override { return FTimedOut; }
    // Asks the caller between reads, where no wait is going on.
    bool CallerGoesOn() const { return !KeepWaiting || KeepWaiting(); }

private:
    static std::int64_t NowMs() noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::int64_t FStartMs = 0;
    int FLastTold = 0;
    bool FTimedOut = false;
    std::string FPath;
};

}  // namespace kelvaro
