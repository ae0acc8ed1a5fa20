#include "tools/board_file.h"

#include <fstream>
#include <sstream>

namespace lp3::tool {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// One line without its comment; false with a message when it is malformed.
bool ParseLine(std::string_view raw, int line, Board* out, std::string* error) {
    const size_t hash = raw.find('#');
    const std::string_view content = TrimBlanks(raw.substr(0, hash));
    if (content.empty()) {
        return true;
    }
    const size_t eq = content.find('=');
    if (eq == std::string_view::npos) {
        *error = LineError(line, "expected KEY = value");
        return false;
    }
    const std::string_view key = TrimBlanks(content.substr(0, eq));
    if (key.empty()) {
        *error = LineError(line, "empty key");
        return false;
    }
    if (const BoardEntry* earlier = FindBoardEntry(*out, key); earlier != nullptr) {
        *error = LineError(
            line, std::string(key) + " was already given on line " + std::to_string(earlier->line));
        return false;
    }
    out->entries.push_back(
        BoardEntry{std::string(key), std::string(TrimBlanks(content.substr(eq + 1))), line});
    return true;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

const BoardEntry* FindBoardEntry(const Board& board, std::string_view key) {
    for (const BoardEntry& entry : board.entries) {
        if (SameKey(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

bool ParseBoardText(std::string_view text, Board* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    Board board;
    board.text = std::string(text);
    int line = 0;
    while (!text.empty()) {
        ++line;
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        if (!ParseLine(raw, line, &board, error)) {
            return false;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    *out = std::move(board);
    return true;
}

bool ReadBoardFile(const std::string& path, Board* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read board file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseBoardText(text.str(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace lp3::tool
