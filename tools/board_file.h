// The board file the host tool reads: one "KEY = value" per line, "#" starts
// a comment, blank lines are skipped. Lines end with LF, CR LF or a CR alone;
// a UTF-8 byte-order mark at the start is skipped. Keys are matched without
// regard to case; each key may appear once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lp3::tool {

// A board of a few hundred keys is a few kilobytes; anything near this is
// not a board file.
inline constexpr size_t kMaxBoardFileBytes = size_t{1} << 20;

struct BoardEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct Board {
    std::vector<BoardEntry> entries;  // in file order
    std::string text;  // the same lines, each ended by LF: what the virtual probe is handed
};

// False with a message naming the line when a line has no "=", an empty key,
// a key given twice or a NUL byte.
[[nodiscard]] bool ParseBoardText(std::string_view text, Board* out, std::string* error);
// Also false, with a message naming the file, for anything but a regular file
// and for a file over kMaxBoardFileBytes.
[[nodiscard]] bool ReadBoardFile(const std::string& path, Board* out, std::string* error);

// The entry of a key (case-insensitive), or null.
[[nodiscard]] const BoardEntry* FindBoardEntry(const Board& board, std::string_view key);

[[nodiscard]] bool SameKey(std::string_view a, std::string_view b);
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);

}  // namespace lp3::tool
