/*
 * Turns a message into lines for a dialog and works out the widths that dialog needs. The text is
 * cut first at its line breaks and then at sentence ends, and the pieces are packed again under a
 * limit, measured through the caller's function. Nothing is kept between calls.
 */
#include "window/MessageLayout.h"

#include <algorithm>
#include <vector>

namespace kelvaro::window {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    // Starts with one empty line, so empty text still gives a line and a break at the very end
    // gives an empty last one.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// Sentences of one line; the blank after a sentence's end is dropped (the packing puts one
// back between sentences that share a line).
std::vector<std::string> SplitSentences(const std::string& line) {
    std::vector<std::string> sentences;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const char c = line[i];
        if ((c == '.' || c == '?' || c == '!') && line[i + 1] == ' ') {
            sentences.push_back(line.substr(start, i + 1 - start));
            start = i + 2;
            ++i;
        }
    }
    // For "A. " start equals the size here, which substr accepts, and the last sentence is empty.
    sentences.push_back(line.substr(start));
    return sentences;
}

}  // namespace

TMessageLayout LayoutMessageText(const std::string& text, const TTextWidth& width, int cap) {
    const std::vector<std::string> lines = SplitLines(text);
    std::vector<std::vector<std::string>> sentences;
    for (const std::string& line : lines) sentences.push_back(SplitSentences(line));
    const int limit = std::max(cap, 0);

    TMessageLayout layout;
    bool firstLine = true;
    for (const auto& lineSentences : sentences) {
        std::string current;
        bool startedLine = false;
        auto flush = [&] {
            if (!firstLine) layout.Text += '\n';
            firstLine = false;
            layout.Text += current;
            layout.Width = std::max(layout.Width, std::min(width(current), limit));
        };
        for (const std::string& s : lineSentences) {
            // The first sentence is taken unmeasured, as it cannot be broken further. A flag marks
            // this because an empty current may itself be a sentence.
            if (!startedLine) {
                current = s;
                startedLine = true;
                continue;
            }
            const std::string joined = current + ' ' + s;
            if (width(joined) <= limit) {
                current = joined;
            } else {
                flush();
                current = s;
            }
        }
        // Runs for an empty line too, so blank lines of the message survive.
        flush();
    }
    return layout;
}

int MinimumWidthForCaption(int captionWidth, const TTitleBar& bar) {
    return std::max(0, captionWidth) + std::max(0, bar.IconWidth) +
           std::max(0, bar.ButtonCount) * std::max(0, bar.ButtonWidth) + std::max(0, bar.Padding);
}

// The floor holds up to a work area of 360 pixels; 1920 gives 1280.
int MessageWidthCap(int workAreaWidth) { return std::max(240, workAreaWidth * 2 / 3); }

}  // namespace kelvaro::window
