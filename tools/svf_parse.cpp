#include "tools/svf_parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace lp3::tool {

namespace {

struct Token {
    enum class Type : uint8_t { kWord, kHex, kEnd } type = Type::kWord;
    std::string_view text;  // a word, or the inside of a hex string's parentheses
    uint32_t line = 0;
    uint32_t column = 0;
};

// Splits the text into words, hex strings and ';', dropping comments.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // False with the error; a token of type kEnd with empty text is the end.
    bool Next(Token* token, SvfError* error, bool* atEnd) {
        SkipBlanksAndComments();
        *atEnd = pos_ >= text_.size();
        if (*atEnd) {
            return true;
        }
        token->line = line_;
        token->column = Column();
        const char c = text_[pos_];
        if (c == ';') {
            token->type = Token::Type::kEnd;
            token->text = text_.substr(pos_, 1);
            Advance(1);
            return true;
        }
        if (c == ')') {
            return Fail(error, token->line, token->column, "')' without '('");
        }
        if (c == '(') {
            return HexString(token, error);
        }
        const size_t begin = pos_;
        while (pos_ < text_.size() && !EndsWord(pos_)) {
            Advance(1);
        }
        token->type = Token::Type::kWord;
        token->text = text_.substr(begin, pos_ - begin);
        return true;
    }

    [[nodiscard]] size_t Offset() const { return pos_; }

private:
    bool EndsWord(size_t at) const {
        const char c = text_[at];
        return IsBlank(c) || c == '(' || c == ')' || c == ';' || c == '!' || StartsSlashes(at);
    }
    static bool IsBlank(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    }
    bool StartsSlashes(size_t at) const {
        return text_[at] == '/' && at + 1 < text_.size() && text_[at + 1] == '/';
    }
    uint32_t Column() const { return static_cast<uint32_t>(pos_ - lineStart_ + 1); }

    void Advance(size_t count) {
        for (size_t i = 0; i < count && pos_ < text_.size(); ++i, ++pos_) {
            if (text_[pos_] == '\n') {
                ++line_;
                lineStart_ = pos_ + 1;
            }
        }
    }

    void SkipBlanksAndComments() {
        while (pos_ < text_.size()) {
            if (IsBlank(text_[pos_])) {
                Advance(1);
            } else if (text_[pos_] == '!' || StartsSlashes(pos_)) {
                while (pos_ < text_.size() && text_[pos_] != '\n') {
                    Advance(1);
                }
            } else {
                return;
            }
        }
    }

    // Takes everything up to ')'; the digits are checked with the command,
    // so that a command refused as a whole is refused by its name.
    bool HexString(Token* token, SvfError* error) {
        Advance(1);
        const size_t begin = pos_;
        while (pos_ < text_.size() && text_[pos_] != ')' && text_[pos_] != ';') {
            Advance(1);
        }
        if (pos_ >= text_.size() || text_[pos_] == ';') {
            return Fail(error, token->line, token->column, "'(' without ')'");
        }
        token->type = Token::Type::kHex;
        token->text = text_.substr(begin, pos_ - begin);
        Advance(1);
        return true;
    }

    static bool Fail(SvfError* error, uint32_t line, uint32_t column, std::string message) {
        *error = SvfError{line, column, std::move(message)};
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
    size_t lineStart_ = 0;
};

std::string Upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

// One command's tokens, read in order; every failure names a token.
class CommandReader {
public:
    CommandReader(const std::vector<Token>& tokens, const Token& end, SvfError* error)
        : tokens_(tokens), end_(end), error_(error) {}

    [[nodiscard]] bool AtEnd() const { return next_ >= tokens_.size(); }
    // The token to be read next, or the ';' at the end.
    [[nodiscard]] const Token& Peek() const { return AtEnd() ? end_ : tokens_[next_]; }
    [[nodiscard]] bool PeekWord(std::string_view upper) const {
        return !AtEnd() && Peek().type == Token::Type::kWord && Upper(Peek().text) == upper;
    }
    const Token& Take() { return tokens_[next_++]; }

    bool Fail(const Token& at, std::string message) {
        *error_ = SvfError{at.line, at.column, std::move(message)};
        return false;
    }
    bool FailHere(std::string message) { return Fail(Peek(), std::move(message)); }

    bool Word(std::string* upper, const char* what) {
        if (AtEnd() || Peek().type != Token::Type::kWord) {
            return FailHere(std::string("expected ") + what);
        }
        *upper = Upper(Take().text);
        return true;
    }

    bool Number(double* value, const char* what) {
        if (AtEnd() || Peek().type != Token::Type::kWord) {
            return FailHere(std::string("expected ") + what);
        }
        const Token& token = Peek();
        const char* first = token.text.data();
        const char* last = first + token.text.size();
        double parsed = 0.0;
        const auto [end, ec] = std::from_chars(first, last, parsed);
        if (ec != std::errc() || end != last || !std::isfinite(parsed) || parsed < 0.0) {
            return FailHere(std::string("expected ") + what + ", not '" + std::string(token.text) +
                            "'");
        }
        ++next_;
        *value = parsed;
        return true;
    }

    bool Length(uint32_t* length) {
        const Token& token = Peek();
        double value = 0.0;
        if (!Number(&value, "a length in bits")) {
            return false;
        }
        if (value != std::floor(value) || value > kSvfMaxLength) {
            return Fail(token, "the length must be a whole number of bits up to " +
                                   std::to_string(kSvfMaxLength));
        }
        *length = static_cast<uint32_t>(value);
        return true;
    }

    bool State(SvfState* state, bool stable) {
        const Token& token = Peek();
        std::string name;
        if (!Word(&name, "a TAP state")) {
            return false;
        }
        const std::optional<SvfState> found = SvfStateByName(name);
        if (!found) {
            std::string message(1, '\'');
            message.append(token.text);
            message.append("' is no TAP state");
            return Fail(token, message);
        }
        if (stable && !IsStableState(*found)) {
            return Fail(token, name + " is not a stable state (RESET, IDLE, DRPAUSE or IRPAUSE)");
        }
        *state = *found;
        return true;
    }

    bool Hex(uint32_t length, SharedBits* out) {
        if (AtEnd() || Peek().type != Token::Type::kHex) {
            return FailHere("expected a hex string in parentheses");
        }
        const Token& token = Take();
        if (!CheckHexDigits(token)) {
            return false;
        }
        auto bits = std::make_shared<SvfBits>();
        bits->length = length;
        bits->words.assign((static_cast<size_t>(length) + 31) / 32, 0);
        size_t position = 0;  // bit index of the digit read, from the right
        bool anyDigit = false;
        for (size_t i = token.text.size(); i-- > 0;) {
            const char c = token.text[i];
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                continue;
            }
            anyDigit = true;
            const uint32_t digit = static_cast<uint32_t>(HexValue(c));
            for (uint32_t b = 0; b < 4; ++b, ++position) {
                if (((digit >> b) & 1u) == 0) {
                    continue;
                }
                if (position >= length) {
                    return Fail(token, "the hex string sets bits beyond the length of " +
                                           std::to_string(length) + " bits");
                }
                bits->words[position / 32] |= 1u << (position % 32);
            }
        }
        if (!anyDigit && length != 0) {
            return Fail(token, "the hex string has no digits");
        }
        *out = std::move(bits);
        return true;
    }

    // Blanks and hex digits only; a fault is placed at its own character
    // (the token's position is its '(').
    bool CheckHexDigits(const Token& token) {
        uint32_t line = token.line;
        uint32_t column = token.column + 1;
        for (const char c : token.text) {
            const bool blank =
                c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
            if (!blank && !std::isxdigit(static_cast<unsigned char>(c))) {
                *error_ =
                    SvfError{line, column,
                             std::string("'") + c + "' in a hex string: only hex digits go there"};
                return false;
            }
            if (c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return true;
    }

    bool Done() {
        if (!AtEnd()) {
            return FailHere("unexpected '" + std::string(Peek().text) + "'");
        }
        return true;
    }

private:
    const std::vector<Token>& tokens_;
    const Token& end_;
    SvfError* error_;
    size_t next_ = 0;
};

bool ParseShift(CommandReader& r, SvfShiftFields* shift) {
    if (!r.Length(&shift->length)) {
        return false;
    }
    while (!r.AtEnd()) {
        const Token& at = r.Peek();
        std::string name;
        if (!r.Word(&name, "TDI, TDO, MASK or SMASK")) {
            return false;
        }
        SharedBits* field = name == "TDI"     ? &shift->tdi
                            : name == "TDO"   ? &shift->tdo
                            : name == "MASK"  ? &shift->mask
                            : name == "SMASK" ? &shift->smask
                                              : nullptr;
        if (field == nullptr) {
            return r.Fail(at,
                          "expected TDI, TDO, MASK or SMASK, not '" + std::string(at.text) + "'");
        }
        if (*field) {
            return r.Fail(at, name + " is given twice");
        }
        if (!r.Hex(shift->length, field)) {
            return false;
        }
    }
    return true;
}

// A time "value SEC" when the next words are one.
bool ParseSeconds(CommandReader& r, std::optional<double>* seconds) {
    double value = 0.0;
    if (!r.Number(&value, "a time in seconds")) {
        return false;
    }
    if (!r.PeekWord("SEC")) {
        return r.FailHere("expected SEC after the time");
    }
    r.Take();
    *seconds = value;
    return true;
}

// RUNTEST [run_state] run_count TCK|SCK [min SEC [MAXIMUM max SEC]] [ENDSTATE state]
// RUNTEST [run_state] min SEC [MAXIMUM max SEC] [ENDSTATE state]
bool ParseRunTest(CommandReader& r, SvfRunTestFields* f) {
    if (!r.AtEnd() && r.Peek().type == Token::Type::kWord && SvfStateByName(Upper(r.Peek().text))) {
        SvfState state{};
        if (!r.State(&state, true)) {
            return false;
        }
        f->runState = state;
    }
    const Token& first = r.Peek();
    double number = 0.0;
    if (!r.Number(&number, "a count or a time")) {
        return false;
    }
    std::string unit;
    if (!r.Word(&unit, "TCK, SCK or SEC")) {
        return false;
    }
    if (unit == "TCK" || unit == "SCK") {
        if (number != std::floor(number) || number > 1e18) {
            return r.Fail(first, "the count must be a whole number of clocks");
        }
        f->runCount = static_cast<uint64_t>(number);
        f->systemClock = unit == "SCK";
        if (!r.AtEnd() && !r.PeekWord("ENDSTATE") && !ParseSeconds(r, &f->minSeconds)) {
            return false;
        }
    } else if (unit == "SEC") {
        f->minSeconds = number;
    } else {
        return r.Fail(first, "expected TCK, SCK or SEC after the number");
    }
    if (f->minSeconds && r.PeekWord("MAXIMUM")) {
        r.Take();
        const Token& at = r.Peek();
        if (!ParseSeconds(r, &f->maxSeconds)) {
            return false;
        }
        if (*f->maxSeconds < *f->minSeconds) {
            return r.Fail(at, "the maximum time is below the minimum");
        }
    }
    if (r.PeekWord("ENDSTATE")) {
        r.Take();
        SvfState state{};
        if (!r.State(&state, true)) {
            return false;
        }
        f->endState = state;
    }
    return r.Done();
}

bool ParseState(CommandReader& r, std::vector<SvfState>* path) {
    if (r.AtEnd()) {
        return r.FailHere("STATE needs a state");
    }
    while (!r.AtEnd()) {
        const bool last = [&] {
            CommandReader copy = r;
            copy.Take();
            return copy.AtEnd();
        }();
        SvfState state{};
        if (!r.State(&state, last)) {
            return false;
        }
        path->push_back(state);
    }
    return true;
}

bool ParseFrequency(CommandReader& r, std::optional<double>* hertz) {
    if (r.AtEnd()) {
        return true;  // full speed
    }
    const Token& at = r.Peek();
    double value = 0.0;
    if (!r.Number(&value, "a frequency")) {
        return false;
    }
    if (value <= 0.0) {
        return r.Fail(at, "the frequency must be above 0");
    }
    if (!r.PeekWord("HZ")) {
        return r.FailHere("expected HZ after the frequency");
    }
    r.Take();
    *hertz = value;
    return r.Done();
}

bool ParseTrst(CommandReader& r, TrstMode* mode) {
    const Token& at = r.Peek();
    std::string word;
    if (!r.Word(&word, "ON, OFF, Z or ABSENT")) {
        return false;
    }
    static constexpr std::pair<const char*, TrstMode> kModes[] = {{"ON", TrstMode::kOn},
                                                                  {"OFF", TrstMode::kOff},
                                                                  {"Z", TrstMode::kZ},
                                                                  {"ABSENT", TrstMode::kAbsent}};
    for (const auto& [name, value] : kModes) {
        if (word == name) {
            *mode = value;
            return r.Done();
        }
    }
    return r.Fail(at, "expected ON, OFF, Z or ABSENT, not '" + std::string(at.text) + "'");
}

constexpr std::pair<const char*, SvfKind> kKinds[] = {
    {"ENDDR", SvfKind::kEndDr}, {"ENDIR", SvfKind::kEndIr}, {"FREQUENCY", SvfKind::kFrequency},
    {"HDR", SvfKind::kHdr},     {"HIR", SvfKind::kHir},     {"RUNTEST", SvfKind::kRunTest},
    {"SDR", SvfKind::kSdr},     {"SIR", SvfKind::kSir},     {"STATE", SvfKind::kState},
    {"TDR", SvfKind::kTdr},     {"TIR", SvfKind::kTir},     {"TRST", SvfKind::kTrst},
};

bool ParseCommand(const Token& name, CommandReader& r, SvfCommand* command) {
    const std::string upper = Upper(name.text);
    if (name.type != Token::Type::kWord) {
        return r.Fail(name, "expected a command");
    }
    if (upper == "PIO" || upper == "PIOMAP") {
        return r.Fail(name, upper +
                                " is not supported: the probe has no parallel test pins, only "
                                "the scan path");
    }
    const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const auto& entry) { return upper == entry.first; });
    if (found == std::end(kKinds)) {
        return r.Fail(name, "unknown command '" + std::string(name.text) + "'");
    }
    command->kind = found->second;
    switch (command->kind) {
        case SvfKind::kEndDr:
        case SvfKind::kEndIr:
            return r.State(&command->endState, true) && r.Done();
        case SvfKind::kFrequency:
            return ParseFrequency(r, &command->hertz);
        case SvfKind::kRunTest:
            return ParseRunTest(r, &command->runTest);
        case SvfKind::kState:
            return ParseState(r, &command->path);
        case SvfKind::kTrst:
            return ParseTrst(r, &command->trst);
        default:
            return ParseShift(r, &command->shift);
    }
}

}  // namespace

const char* SvfKindName(SvfKind kind) {
    for (const auto& [name, value] : kKinds) {
        if (value == kind) {
            return name;
        }
    }
    return "?";
}

bool SvfBit(const SvfBits& bits, uint32_t index) {
    return index < bits.length && ((bits.words[index / 32] >> (index % 32)) & 1u) != 0;
}

SharedBits SvfOnes(uint32_t length) {
    auto bits = std::make_shared<SvfBits>();
    bits->length = length;
    bits->words.assign((static_cast<size_t>(length) + 31) / 32, 0xFFFFFFFFu);
    if (length % 32 != 0) {
        bits->words.back() = (1u << (length % 32)) - 1u;
    }
    return bits;
}

bool ParseSvf(std::string_view text, std::vector<SvfCommand>* commands, SvfError* error) {
    if (commands == nullptr || error == nullptr) {
        return false;
    }
    commands->clear();
    Lexer lexer(text);
    std::vector<Token> tokens;
    for (;;) {
        Token token;
        bool atEnd = false;
        if (!lexer.Next(&token, error, &atEnd)) {
            return false;
        }
        if (atEnd) {
            break;
        }
        if (token.type != Token::Type::kEnd) {
            tokens.push_back(token);
            continue;
        }
        if (tokens.empty()) {
            *error = SvfError{token.line, token.column, "';' without a command"};
            return false;
        }
        const std::vector<Token> arguments(tokens.begin() + 1, tokens.end());
        CommandReader reader(arguments, token, error);
        SvfCommand command;
        command.line = tokens.front().line;
        command.column = tokens.front().column;
        command.endOffset = lexer.Offset();
        if (!ParseCommand(tokens.front(), reader, &command)) {
            return false;
        }
        commands->push_back(std::move(command));
        tokens.clear();
    }
    if (!tokens.empty()) {
        *error =
            SvfError{tokens.front().line, tokens.front().column, "the command is not ended by ';'"};
        return false;
    }
    return true;
}

}  // namespace lp3::tool
