/*
 * Turns one line of trace text into a TraceLine, or refuses it whole. ParseTraceLine peels the
 * optional stamp off the front and the optional repeat count off the end, splits what is left at
 * the arrow outside quotes, and hands the left side to the call parser and the right side to the
 * result parser. The helpers work on views of the caller's text and consume it from the front,
 * while the fields they fill are copies.
 */
#include "tools/trace_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lp3::tool {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text must be digits: a sign, a space, trailing characters or a value past 64 bits
// makes it fail.
bool ParseDecimal(std::string_view text, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseHexNumber(std::string_view text, uint64_t* value) {
    if (text.size() < 3 || text.substr(0, 2) != "0x") {
        return false;
    }
    // from_chars in base 16 does not accept a "0x" prefix itself.
    text.remove_prefix(2);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// The next space-separated word, taken off the front.
std::string_view NextWord(std::string_view* text) {
    while (!text->empty() && text->front() == ' ') {
        text->remove_prefix(1);
    }
    const size_t end = std::min(text->find(' '), text->size());
    const std::string_view word = text->substr(0, end);
    text->remove_prefix(end);
    return word;
}

// "   1234 us " in front; the text after it.
std::string_view TakeStamp(std::string_view text, TraceLine* line) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    size_t digits = i;
    while (digits < text.size() && IsDigit(text[digits])) {
        ++digits;
    }
    if (digits == i || text.substr(digits, 4) != " us ") {
        return text;
    }
    // With digits already checked, this fails only on overflow, and the text then goes back uncut.
    if (!ParseDecimal(text.substr(i, digits - i), &line->micros)) {
        return text;
    }
    line->stamped = true;
    return text.substr(digits + 4);
}

// " (x12)" at the end.
std::string_view TakeCount(std::string_view text, TraceLine* line) {
    if (text.empty() || text.back() != ')') {
        return text;
    }
    const size_t open = text.rfind(" (x");
    if (open == std::string_view::npos) {
        return text;
    }
    uint64_t count = 0;
    // The 4 is the three characters of " (x" plus the closing one: " (x12)" is 6 long, which
    // leaves 2 digits. A count of zero stays in the text, where the result parser then rejects it.
    if (!ParseDecimal(text.substr(open + 3, text.size() - open - 4), &count) || count == 0) {
        return text;
    }
    line->count = count;
    return text.substr(0, open);
}

bool IsHandleWord(std::string_view word) {
    if (word == "null") {
        return true;
    }
    // A bare "h" needs this size check, since all_of is true for an empty range.
    if (word.size() < 2 || word[0] != 'h') {
        return false;
    }
    return std::all_of(word.begin() + 1, word.end(), IsDigit);
}

bool ParseCallPart(std::string_view text, TraceLine* line) {
    const std::string_view name = NextWord(&text);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            // isalnum is undefined for negative char values, hence the cast.
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        })) {
        return false;
    }
    line->call = std::string(name);
    // Reads ahead on a copy, so a word that is no handle is still there to be parsed as an
    // argument.
    std::string_view rest = text;
    if (const std::string_view word = NextWord(&rest); IsHandleWord(word)) {
        line->handle = std::string(word);
        text = rest;
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '"') {
        const size_t close = text.find('"', 1);
        if (close == std::string_view::npos) {
            return false;
        }
        // The quoted text is skipped, not stored.
        text.remove_prefix(close + 1);
    }
    for (std::string_view word = NextWord(&text); !word.empty(); word = NextWord(&text)) {
        uint64_t value = 0;
        if (!ParseHexNumber(word, &value)) {
            return false;
        }
        line->args.push_back(value);
    }
    return true;
}

bool ParseBytes(std::string_view text, TraceLine* line) {
    // Set before any byte is read, so " :" with nothing after it differs from a result with no
    // byte part.
    line->withBytes = true;
    for (std::string_view word = NextWord(&text); !word.empty(); word = NextWord(&text)) {
        uint64_t value = 0;
        // from_chars stops at the first non-hex character, so "1g" ends one short and is refused.
        if (word.size() != 2 ||
            std::from_chars(word.data(), word.data() + 2, value, 16).ptr != word.data() + 2) {
            return false;
        }
        line->bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

bool ParseResultPart(std::string_view text, TraceLine* line) {
    const size_t colon = text.find(" :");
    std::string_view status = text.substr(0, std::min(colon, text.size()));
    bool negative = false;
    if (!status.empty() && status.front() == '-') {
        negative = true;
        status.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    // The limit keeps the negation below from overflowing; it also refuses the lowest int64_t
    // value.
    if (!ParseDecimal(status, &magnitude) || magnitude > INT64_MAX) {
        return false;
    }
    line->status = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return colon == std::string_view::npos || ParseBytes(text.substr(colon + 2), line);
}

}  // namespace

std::string_view TrimLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseTraceLine(std::string_view text, TraceLine* out) {
    if (out == nullptr) {
        return false;
    }
    TraceLine line;
    // Trimming comes before TakeCount, which looks for ')' as the very last character.
    text = TakeCount(TrimLineEnd(TakeStamp(text, &line)), &line);
    // The quoted text (a description) may hold anything, the arrow too.
    const size_t open = text.find('"');
    const size_t close = open == std::string_view::npos ? 0 : text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return false;
    }
    // Starts at the closing quote, or at 0 without quotes, so in `Open "a -> b" -> 0` the second
    // arrow splits the line.
    const size_t arrow = text.find(" -> ", close);
    if (arrow == std::string_view::npos || !ParseCallPart(text.substr(0, arrow), &line) ||
        !ParseResultPart(text.substr(arrow + 4), &line)) {
        return false;
    }
    *out = std::move(line);
    return true;
}

}  // namespace lp3::tool
