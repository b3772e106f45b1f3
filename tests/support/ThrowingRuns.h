// TCheckRuns whose n-th fingerprint raises an error: the way a test makes an error happen
// inside a run (while recording, or while comparing a listed file), through the runs' seam.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "runs/Runs.h"

namespace kelvaro::testsupport {

class TThrowingRuns : public TCheckRuns {
public:
    TThrowingRuns(TRunHost& host, std::string listFilePath) : TCheckRuns(host, std::move(listFilePath)) {
        SetFingerprintSeam([this](std::int64_t) {
            if (++CallCount == FailAtCall) throw std::runtime_error("device gone");
        });
    }
    int FailAtCall = -1;  // 1 for the first fingerprint; -1: never
    int CallCount = 0;
};

}  // namespace kelvaro::testsupport
