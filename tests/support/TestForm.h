// The Qt window of the tests: it records the per-file status texts as the runs hand them
// over (before they are shortened to the label's width).
#pragma once

#include <string>
#include <vector>

#include "ui/qt/MainForm.h"

namespace kelvaro::testsupport {

class TTestForm : public ui::TForm1 {
public:
    using TForm1::TForm1;
    std::vector<std::string> StatusTexts;
    void SetStatusText(const std::string& text) override {
        StatusTexts.push_back(text);
        TForm1::SetStatusText(text);
    }
};

}  // namespace kelvaro::testsupport
