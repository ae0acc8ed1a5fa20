#include "tools/board_file.h"

#include <unordered_map>

#include "tools/platform.h"

namespace lp3::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The line of every key so far, by its lower-case spelling.
using KeyLines = std::unordered_map<std::string, int>;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

std::string Lowered(std::string_view key) {
    std::string lowered(key);
    for (char& c : lowered) {
        c = Lower(c);
    }
    return lowered;
}

// One line without its comment; false with a message when it is malformed.
bool ParseLine(std::string_view raw, int line, KeyLines* seen, Board* out, std::string* error) {
    // The virtual probe is handed the text as a C string: a NUL would end it there.
    if (raw.find('\0') != std::string_view::npos) {
        *error = LineError(line, "a NUL byte");
        return false;
    }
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
    if (const auto [earlier, fresh] = seen->emplace(Lowered(key), line); !fresh) {
        *error = LineError(line, std::string(key) + " was already given on line " +
                                     std::to_string(earlier->second));
        return false;
    }
    out->entries.push_back(
        BoardEntry{std::string(key), std::string(TrimBlanks(content.substr(eq + 1))), line});
    return true;
}

// Takes the next line off the text, with its end: LF, CR LF or a CR alone.
std::string_view TakeLine(std::string_view* text) {
    const size_t end = text->find_first_of("\r\n");
    const std::string_view line = text->substr(0, end);
    size_t skip = end == std::string_view::npos ? text->size() : end + 1;
    if (end != std::string_view::npos && (*text)[end] == '\r' && skip < text->size() &&
        (*text)[skip] == '\n') {
        ++skip;
    }
    text->remove_prefix(skip);
    return line;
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
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    Board board;
    KeyLines seen;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const std::string_view raw = TakeLine(&text);
        if (!ParseLine(raw, line, &seen, &board, error)) {
            return false;
        }
        // The virtual probe ends lines at LF only; it gets them so.
        board.text.append(raw).push_back('\n');
    }
    *out = std::move(board);
    return true;
}

bool ReadBoardFile(const std::string& path, Board* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    std::string text;
    std::string why;
    const std::string named = "board file " + path;
    switch (ReadSmallFile(path, kMaxBoardFileBytes, &text, &why)) {
        case FileRead::kRead:
            break;
        case FileRead::kCannotRead:
            *error = "cannot read " + named + ": " + why;
            return false;
        case FileRead::kTooLarge:
            *error = named + " is larger than " + std::to_string(kMaxBoardFileBytes) + " bytes";
            return false;
        case FileRead::kFolder:
            *error = named + " is not a regular file but a folder";
            return false;
        case FileRead::kDevice:
            *error = named + " is not a regular file but a device";
            return false;
        case FileRead::kFifo:
            *error = named + " is not a regular file but a FIFO";
            return false;
        case FileRead::kOtherKind:
            *error = named + " is not a regular file";
            return false;
    }
    if (!ParseBoardText(text, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace lp3::tool
