// TCheckRuns whose n-th fingerprint raises an error: the way a test makes an error happen
// inside a run (while recording, or while comparing a listed file).
#pragma once

#include <stdexcept>

#include "runs/Runs.h"

namespace kelvaro::testsupport {

class TThrowingRuns : public TCheckRuns {
public:
    using TCheckRuns::TCheckRuns;
    int FailAtCall = -1;  // 1 for the first fingerprint; -1: never
    int CallCount = 0;

protected:
    TFingerprint TakeOpenFingerprint(std::int64_t size) override {
        if (++CallCount == FailAtCall) throw std::runtime_error("device gone");
        return TCheckRuns::TakeOpenFingerprint(size);
    }
};

}  // namespace kelvaro::testsupport
