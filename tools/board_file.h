// The board file the host tool reads: one "KEY = value" per line, "#" starts
// a comment, blank lines are skipped. Keys are matched without regard to
// case; each key may appear once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lp3::tool {

struct BoardEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct Board {
    std::vector<BoardEntry> entries;  // in file order
    std::string text;                 // the file as read, handed on to the virtual probe
};

// False with a message naming the line when a line has no "=", an empty key
// or a key given twice.
[[nodiscard]] bool ParseBoardText(std::string_view text, Board* out, std::string* error);
[[nodiscard]] bool ReadBoardFile(const std::string& path, Board* out, std::string* error);

// The entry of a key (case-insensitive), or null.
[[nodiscard]] const BoardEntry* FindBoardEntry(const Board& board, std::string_view key);

[[nodiscard]] bool SameKey(std::string_view a, std::string_view b);
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);

}  // namespace lp3::tool
