#include "tools/svf_parse.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>

#include "tools/bits.h"

namespace lp3::tool {

namespace {

struct Token {
    enum class Type : uint8_t { kWord, kHex, kEnd } type = Type::kWord;
    std::string text;  // a word (its first kMaxWordLength characters) or ";"
    bool truncated = false;
    uint32_t line = 0;
    uint32_t column = 0;
    // A hex string read for a known length: its bits, or its fault, given
    // when the command reaches it so that a command refused as a whole is
    // refused by its name.
    SharedBits bits;
    std::optional<SvfError> fault;
};

// No keyword or number is this long; a longer word is kept cut and refused
// where it is read.
constexpr size_t kMaxWordLength = 256;
constexpr size_t kChunkBytes = 1u << 16;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The characters of a stream, a piece at a time, with the line and column
// of the next one.
class CharStream {
public:
    explicit CharStream(std::istream& in) : in_(in), buffer_(kChunkBytes) {}

    // The character `ahead` places on, or -1 past the end.
    int Peek(size_t ahead = 0) {
        if (begin_ + ahead >= end_ && !Fill(ahead + 1)) {
            return -1;
        }
        return static_cast<unsigned char>(buffer_[begin_ + ahead]);
    }
    void Advance() {
        if (Peek() < 0) {
            return;
        }
        if (buffer_[begin_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++begin_;
        ++offset_;
    }
    [[nodiscard]] uint32_t Line() const { return line_; }
    [[nodiscard]] uint32_t Column() const { return column_; }
    [[nodiscard]] size_t Offset() const { return offset_; }

private:
    bool Fill(size_t wanted) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
        while (end_ < wanted && in_) {
            in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
            end_ += static_cast<size_t>(in_.gcount());
        }
        return end_ >= wanted;
    }

    std::istream& in_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    size_t offset_ = 0;
    uint32_t line_ = 1;
    uint32_t column_ = 1;
};

// The digits of one hex string as they come, most significant first. Only
// the digits from the first non-zero one take places; once they would set
// a bit at or beyond the length none is kept, so a string holds at most its
// length's bits whatever its size.
class HexDigits {
public:
    HexDigits(std::optional<uint32_t> length, bool summary) : length_(length) {
        if (length_ && !summary) {
            words_.assign((static_cast<size_t>(*length_) + 31) / 32, 0);
            decode_ = true;
        }
    }

    void Add(uint32_t digit) {
        anyDigit_ = true;
        if (places_ == 0 && digit == 0) {
            return;
        }
        if (places_ == 0) {
            first_ = digit;
        } else if (digit != 0xF) {
            restAllOnes_ = false;
        }
        ++places_;
        if (!length_ || beyond_) {
            return;
        }
        if (4 * (places_ - 1) + static_cast<uint64_t>(std::bit_width(first_)) > *length_) {
            beyond_ = true;
            words_.clear();
            return;
        }
        if (decode_) {
            const uint64_t at = places_ - 1;
            words_[at / 8] |= digit << (4 * (at % 8));
        }
    }

    // The string's bits (null with the fault) once it is closed.
    SharedBits Finish(const Token& at, std::optional<SvfError>* fault) {
        if (!length_) {
            return nullptr;
        }
        if (beyond_) {
            *fault = SvfError{at.line, at.column,
                              "the hex string sets bits beyond the length of " +
                                  std::to_string(*length_) + " bits"};
            return nullptr;
        }
        if (!anyDigit_ && *length_ != 0) {
            *fault = SvfError{at.line, at.column, "the hex string has no digits"};
            return nullptr;
        }
        auto bits = std::make_shared<SvfBits>();
        bits->length = *length_;
        bits->anySet = places_ != 0;
        const uint64_t allPlaces = (static_cast<uint64_t>(*length_) + 3) / 4;
        const uint32_t top = *length_ % 4 == 0 ? 0xFu : (1u << (*length_ % 4)) - 1u;
        bits->allOnes = *length_ == 0 || (places_ == allPlaces && first_ == top && restAllOnes_);
        if (decode_) {
            ReverseDigits();
            bits->words = std::move(words_);
        }
        return bits;
    }

private:
    // The digits were placed first to last; bit 0 is the last one's.
    void ReverseDigits() {
        const auto get = [this](uint64_t i) { return (words_[i / 8] >> (4 * (i % 8))) & 0xFu; };
        const auto put = [this](uint64_t i, uint32_t v) {
            uint32_t& w = words_[i / 8];
            w = (w & ~(0xFu << (4 * (i % 8)))) | (v << (4 * (i % 8)));
        };
        for (uint64_t i = 0, j = places_; i + 1 < j; ++i) {
            --j;
            const uint32_t low = get(i);
            put(i, get(j));
            put(j, low);
        }
    }

    std::optional<uint32_t> length_;
    bool decode_ = false;
    SvfWords words_;
    uint64_t places_ = 0;
    uint32_t first_ = 0;
    bool restAllOnes_ = true;
    bool anyDigit_ = false;
    bool beyond_ = false;
};

// Splits the text into words, hex strings and ';', dropping comments.
class Lexer {
public:
    Lexer(std::istream& in, bool summary) : chars_(in), summary_(summary) {}

    // False with the error; *atEnd at the end of the text. A hex string is
    // read for hexLength when that is known.
    bool Next(Token* token, SvfError* error, bool* atEnd, std::optional<uint32_t> hexLength) {
        SkipBlanksAndComments();
        *atEnd = chars_.Peek() < 0;
        if (*atEnd) {
            return true;
        }
        token->line = chars_.Line();
        token->column = chars_.Column();
        const int c = chars_.Peek();
        if (c == ';') {
            token->type = Token::Type::kEnd;
            token->text = ";";
            chars_.Advance();
            return true;
        }
        if (c == ')') {
            return Fail(error, token->line, token->column, "')' without '('");
        }
        if (c == '(') {
            return HexString(token, error, hexLength);
        }
        token->type = Token::Type::kWord;
        while (chars_.Peek() >= 0 && !EndsWord()) {
            if (token->text.size() < kMaxWordLength) {
                token->text.push_back(static_cast<char>(chars_.Peek()));
            } else {
                token->truncated = true;
            }
            chars_.Advance();
        }
        return true;
    }

    [[nodiscard]] size_t Offset() const { return chars_.Offset(); }

private:
    bool EndsWord() {
        const int c = chars_.Peek();
        return IsBlank(static_cast<char>(c)) || c == '(' || c == ')' || c == ';' || c == '!' ||
               StartsSlashes();
    }
    bool StartsSlashes() { return chars_.Peek() == '/' && chars_.Peek(1) == '/'; }

    void SkipBlanksAndComments() {
        for (int c = chars_.Peek(); c >= 0; c = chars_.Peek()) {
            if (IsBlank(static_cast<char>(c))) {
                chars_.Advance();
            } else if (c == '!' || StartsSlashes()) {
                while (chars_.Peek() >= 0 && chars_.Peek() != '\n') {
                    chars_.Advance();
                }
            } else {
                return;
            }
        }
    }

    // Everything up to ')': blanks and hex digits, a fault placed at its own
    // character.
    bool HexString(Token* token, SvfError* error, std::optional<uint32_t> length) {
        chars_.Advance();
        HexDigits digits(length, summary_);
        for (int c = chars_.Peek(); c != ')'; c = chars_.Peek()) {
            if (c < 0 || c == ';') {
                return Fail(error, token->line, token->column, "'(' without ')'");
            }
            if (token->text.size() < kMaxWordLength) {
                token->text.push_back(static_cast<char>(c));
            }
            const int value = HexDigit(static_cast<char>(c));
            if (value >= 0) {
                digits.Add(static_cast<uint32_t>(value));
            } else if (!IsBlank(static_cast<char>(c)) && !token->fault) {
                token->fault = SvfError{chars_.Line(), chars_.Column(),
                                        std::string("'") + static_cast<char>(c) +
                                            "' in a hex string: only hex digits go there"};
            }
            chars_.Advance();
        }
        chars_.Advance();
        token->type = Token::Type::kHex;
        if (!token->fault) {
            token->bits = digits.Finish(*token, &token->fault);
        }
        return true;
    }

    static bool Fail(SvfError* error, uint32_t line, uint32_t column, std::string message) {
        *error = SvfError{line, column, std::move(message)};
        return false;
    }

    CharStream chars_;
    bool summary_;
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

// A word read as a number of at least 0.
std::optional<double> NumberOf(const Token& token) {
    if (token.truncated) {
        return std::nullopt;
    }
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    if (ec != std::errc() || end != last || !std::isfinite(parsed) || parsed < 0.0) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<uint32_t> LengthOf(double value) {
    if (value != std::floor(value) || value > kSvfMaxLength) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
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
        const std::optional<double> parsed = NumberOf(Peek());
        if (!parsed) {
            return FailHere(std::string("expected ") + what + ", not '" + Peek().text + "'");
        }
        ++next_;
        *value = *parsed;
        return true;
    }

    bool Length(uint32_t* length) {
        const Token& token = Peek();
        double value = 0.0;
        if (!Number(&value, "a length in bits")) {
            return false;
        }
        const std::optional<uint32_t> whole = LengthOf(value);
        if (!whole) {
            return Fail(token, "the length must be a whole number of bits up to " +
                                   std::to_string(kSvfMaxLength));
        }
        *length = *whole;
        return true;
    }

    bool State(TapState* state, bool stable) {
        const Token& token = Peek();
        std::string name;
        if (!Word(&name, "a TAP state")) {
            return false;
        }
        const TapState found = protocol::TapStateBySvfName(name);
        if (found == TapState::kUnknown) {
            std::string message(1, '\'');
            message.append(token.text);
            message.append("' is no TAP state");
            return Fail(token, message);
        }
        if (stable && !IsStableState(found)) {
            return Fail(token, name + " is not a stable state (RESET, IDLE, DRPAUSE or IRPAUSE)");
        }
        *state = found;
        return true;
    }

    bool Hex(SharedBits* out) {
        if (AtEnd() || Peek().type != Token::Type::kHex) {
            return FailHere("expected a hex string in parentheses");
        }
        const Token& token = Take();
        if (token.fault) {
            *error_ = *token.fault;
            return false;
        }
        *out = token.bits;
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
        if (!r.Hex(field)) {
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
    if (!r.AtEnd() && r.Peek().type == Token::Type::kWord &&
        protocol::TapStateBySvfName(Upper(r.Peek().text)) != TapState::kUnknown) {
        TapState state{};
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
        TapState state{};
        if (!r.State(&state, true)) {
            return false;
        }
        f->endState = state;
    }
    return r.Done();
}

bool ParseState(CommandReader& r, std::vector<TapState>* path) {
    if (r.AtEnd()) {
        return r.FailHere("STATE needs a state");
    }
    while (!r.AtEnd()) {
        const bool last = [&] {
            CommandReader copy = r;
            copy.Take();
            return copy.AtEnd();
        }();
        TapState state{};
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

bool IsShiftKind(SvfKind kind) {
    return kind == SvfKind::kHdr || kind == SvfKind::kHir || kind == SvfKind::kSdr ||
           kind == SvfKind::kSir || kind == SvfKind::kTdr || kind == SvfKind::kTir;
}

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

SharedBits SvfOnes(uint32_t length, bool summary) {
    auto bits = std::make_shared<SvfBits>();
    bits->length = length;
    bits->allOnes = true;
    bits->anySet = length != 0;
    if (!summary) {
        bits->words.assign((static_cast<size_t>(length) + 31) / 32, 0xFFFFFFFFu);
        if (length % 32 != 0) {
            bits->words.back() = (1u << (length % 32)) - 1u;
        }
    }
    return bits;
}

namespace {

std::atomic<size_t> gHeldBytes{0};
std::atomic<size_t> gPeakHeldBytes{0};

// The length a shift command's hex strings are read for: its second word,
// when the first names a shift command and the second is a length.
std::optional<uint32_t> HexLengthOf(const std::vector<Token>& tokens) {
    if (tokens.size() < 2 || tokens[0].type != Token::Type::kWord) {
        return std::nullopt;
    }
    const std::string name = Upper(tokens[0].text);
    const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const auto& entry) { return name == entry.first; });
    if (found == std::end(kKinds) || !IsShiftKind(found->second) ||
        tokens[1].type != Token::Type::kWord) {
        return std::nullopt;
    }
    const std::optional<double> number = NumberOf(tokens[1]);
    return number ? LengthOf(*number) : std::nullopt;
}

// A stream over text in memory, without a copy.
struct TextBuffer : std::streambuf {
    explicit TextBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

size_t SvfHeldBytes() {
    return gHeldBytes.load();
}

size_t SvfPeakHeldBytes() {
    return gPeakHeldBytes.load();
}

void ResetSvfPeakHeldBytes() {
    gPeakHeldBytes.store(gHeldBytes.load());
}

void CountSvfBytes(size_t bytes, bool held) {
    if (!held) {
        gHeldBytes -= bytes;
        return;
    }
    const size_t now = gHeldBytes += bytes;
    size_t peak = gPeakHeldBytes.load();
    while (now > peak && !gPeakHeldBytes.compare_exchange_weak(peak, now)) {
    }
}

struct SvfReader::Impl {
    Impl(std::istream& in, bool summary) : lexer(in, summary) {}
    Lexer lexer;
    std::vector<Token> tokens;
};

SvfReader::SvfReader(std::istream& in, bool summary) : impl_(std::make_unique<Impl>(in, summary)) {}

SvfReader::~SvfReader() = default;

SvfReader::Result SvfReader::Next(SvfCommand* command, SvfError* error) {
    std::vector<Token>& tokens = impl_->tokens;
    tokens.clear();
    *command = SvfCommand{};  // its vectors go before the next are read
    for (;;) {
        Token token;
        bool atEnd = false;
        if (!impl_->lexer.Next(&token, error, &atEnd, HexLengthOf(tokens))) {
            return Result::kFault;
        }
        if (atEnd) {
            if (tokens.empty()) {
                return Result::kEnd;
            }
            *error = SvfError{tokens.front().line, tokens.front().column,
                              "the command is not ended by ';'"};
            return Result::kFault;
        }
        if (token.type != Token::Type::kEnd) {
            tokens.push_back(std::move(token));
            continue;
        }
        if (tokens.empty()) {
            *error = SvfError{token.line, token.column, "';' without a command"};
            return Result::kFault;
        }
        const std::vector<Token> arguments(tokens.begin() + 1, tokens.end());
        CommandReader reader(arguments, token, error);
        command->line = tokens.front().line;
        command->column = tokens.front().column;
        command->endOffset = impl_->lexer.Offset();
        return ParseCommand(tokens.front(), reader, command) ? Result::kCommand : Result::kFault;
    }
}

bool ParseSvf(std::string_view text, std::vector<SvfCommand>* commands, SvfError* error) {
    if (commands == nullptr || error == nullptr) {
        return false;
    }
    commands->clear();
    TextBuffer buffer(text);
    std::istream in(&buffer);
    SvfReader reader(in, false);
    for (;;) {
        SvfCommand command;
        switch (reader.Next(&command, error)) {
            case SvfReader::Result::kCommand:
                commands->push_back(std::move(command));
                break;
            case SvfReader::Result::kEnd:
                return true;
            case SvfReader::Result::kFault:
                return false;
        }
    }
}

}  // namespace lp3::tool
