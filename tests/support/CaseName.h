// Names of parameterised cases, so that gtest and ctest show what a case is
// ("Faults/TSaveFault.OldListKeptAndErrorShown/AShortWrite"), not the bytes of its parameter.
// gtest allows letters, digits and "_" in them and refuses two equal names of one table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvaro::testsupport {

// Free text as a name: letters and digits kept, each word begun with a capital, everything else
// (blanks, punctuation, bytes above 127) only separates words. "" gives "Empty".
// Example: CaseName("a short write") == "AShortWrite"; CaseName("-3 / 2") == "32".
inline std::string CaseName(std::string_view text) {
    std::string name;
    bool wordStart = true;
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
        if (!upper && !lower && !digit) {
            wordStart = true;
            continue;
        }
        name += wordStart && lower ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name.empty() ? "Empty" : name;
}

// Text whose every character counts (masks, numbers, paths) as a name: letters and digits kept,
// each other byte spelt out, so that "-1" and "1" or "*.txt" and "?.txt" stay apart.
// Example: SpeltName("-$10") == "Minus_Dollar_10"; SpeltName("") == "Empty".
inline std::string SpeltName(std::string_view text) {
    std::string name;
    bool lastSpelt = false;
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (lastSpelt) name += '_';
            name += c;
            lastSpelt = false;
            continue;
        }
        const char* word = nullptr;
        switch (c) {
        case '+': word = "Plus"; break;
        case '-': word = "Minus"; break;
        case '$': word = "Dollar"; break;
        case '.': word = "Dot"; break;
        case ' ': word = "Blank"; break;
        case '*': word = "Star"; break;
        case '?': word = "Query"; break;
        case ',': word = "Comma"; break;
        case '/': word = "Slash"; break;
        case '\\': word = "Backslash"; break;
        case ':': word = "Colon"; break;
        case '@': word = "At"; break;
        case '=': word = "Equals"; break;
        case '[': word = "Open"; break;
        case ']': word = "Close"; break;
        case '"': word = "Quote"; break;
        case '_': word = "Underscore"; break;
        case '\n': word = "Newline"; break;
        case '\t': word = "Tab"; break;
        default: break;
        }
        std::string spelt = word ? word : "X";
        if (!word) {
            static const char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            spelt += kHex[byte >> 4];
            spelt += kHex[byte & 15];
        }
        if (!name.empty()) name += '_';
        name += spelt;
        lastSpelt = true;
    }
    return name.empty() ? "Empty" : name;
}

// Settings text as a name: the section, then each key and value, "_" between them; a minus
// spelt out, blanks dropped. nullptr: no settings file.
// Example: IniName("[MaxReadCRC]\nRead_MB=-3\n") == "MaxReadCRC_Read_MB_Minus3".
inline std::string IniName(const char* ini) {
    if (ini == nullptr) return "NoSettingsFile";
    std::string name;
    for (const char* c = ini; *c; ++c) {
        const char ch = *c;
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') {
            name += ch;
        } else if (ch == '-') {
            name += "Minus";
        } else if ((ch == '\n' || ch == '=') && !name.empty() && name.back() != '_' && c[1] != '\0') {
            name += '_';
        }
    }
    return name.empty() ? "Empty" : name;
}

// The name generator of a table whose cases carry their description in the field `Member`.
// Example: INSTANTIATE_TEST_SUITE_P(Faults, TSaveFault, ::testing::Values(...),
//                                   testsupport::TNamedBy<&TFaultCase::What>());
template <auto Member>
struct TNamedBy {
    template <class TCase>
    std::string operator()(const ::testing::TestParamInfo<TCase>& info) const {
        return CaseName(info.param.*Member);
    }
};

}  // namespace kelvaro::testsupport
