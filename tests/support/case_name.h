// Names of parameterised cases in words, the same from build to build.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace lp3::test {

// A case name from the words that describe it: letters and digits kept,
// every other run of characters one underscore (a test name allows no more).
inline std::string NameFromWords(std::string_view words) {
    std::string name;
    for (const char c : words) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// The case name of a board: its file's name without ".board".
inline std::string BoardName(std::string_view file) {
    return NameFromWords(file.substr(0, file.find('.')));
}

// The lines of a file as one line, for a case's printed value: a line
// feed shown as " | ", another control character in caret form ("^M").
inline std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            line += " | ";
        } else if (std::iscntrl(static_cast<unsigned char>(c)) != 0) {
            line += {'^', static_cast<char>(c ^ 0x40)};
        } else {
            line += c;
        }
    }
    while (line.ends_with(" | ")) {
        line.resize(line.size() - 3);
    }
    return line;
}

// Case names of the suites over several link delays.
inline std::string DelayName(const ::testing::TestParamInfo<uint32_t>& delay) {
    return "delay" + std::to_string(delay.param);
}

}  // namespace lp3::test
