// Comparisons, keyword lookup, truth words, frequencies, tokens and copies.
#include "config/parse.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lp3 {

namespace {

char Fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int Order(char a, char b) {
    return static_cast<unsigned char>(a) > static_cast<unsigned char>(b) ? 1 : -1;
}

constexpr const char* kTrueWords[] = {"POSITIVE", "ASSERT", "TRUTH", "TRUE", "HIGH",
                                      "YES",      "ONE",    "1",     nullptr};
constexpr const char* kFalseWords[] = {"NEGATIVE", "NEGATE", "FALSE", "LOW",  "NOT",
                                       "NO",       "ZERO",   "0",     nullptr};

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Value of c as a digit of base, or -1.
int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v < base ? v : -1;
}

// The standard unsigned conversion in automatic base, reduced to what the
// truth rule needs: whether a digit was read and whether the number is 0.
// A minus only negates, which never changes whether it is 0.
bool ReadsNumber(const char* text, bool* nonZero) {
    const char* p = text;
    while (IsSpace(*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    bool digits = false;
    *nonZero = false;
    for (; DigitValue(*p, base) >= 0; ++p) {
        digits = true;
        *nonZero = *nonZero || *p != '0';
    }
    return digits;
}

constexpr uint64_t kIntegerPathMin = 500000;
constexpr uint64_t kIntegerPathMax = 127999999;
constexpr uint64_t kHzPerMhz = 1000000;

enum class Unit { Mhz, Khz, Hz, None };

bool FitsExponent(int e) {
    return e >= -128 && e <= 127;
}

// Exponent that FrequencySubtract (a, b) gives, before the 8-bit wrap.
int SubtractedExponent(PackedFrequency a, PackedFrequency b) {
    const int borrow = FrequencyMantissa(a) < FrequencyMantissa(b) ? 1 : 0;
    return FrequencyExponent(a) - borrow - FrequencyExponent(b);
}

Unit FindUnit(const char* text, uint64_t length, uint64_t* numberLength) {
    *numberLength = length;
    if (length >= 4) {
        const char* tail = text + length - 3;
        if (CompareKeywordPrefix("MHz", tail, 3) == 0 ||
            CompareKeywordPrefix("kHz", tail, 3) == 0) {
            *numberLength = length - 3;
            return Fold(tail[0]) == 'M' ? Unit::Mhz : Unit::Khz;
        }
    }
    if (length >= 3 && CompareKeywordPrefix("Hz", text + length - 2, 2) == 0) {
        *numberLength = length - 2;
        return Unit::Hz;
    }
    return Unit::None;
}

// Digits with at most one point, the point not last; *point the point's
// position or the length when there is none.
bool WellFormedNumber(const char* text, uint64_t length, uint64_t* point) {
    *point = length;
    if (length == 0) {
        return false;
    }
    for (uint64_t i = 0; i < length; ++i) {
        if (text[i] == '.' && *point == length) {
            *point = i;
        } else if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return *point != length - 1;
}

bool IntegerFrequency(const char* text, uint64_t point, char half, PackedFrequency* candidate) {
    // Saturate the whole megahertz well above the accepted range.
    constexpr uint64_t kCap = kIntegerPathMax / kHzPerMhz + 1;
    uint64_t whole = 0;
    for (uint64_t i = 0; i < point; ++i) {
        whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
        if (whole > kCap) {
            whole = kCap;
        }
    }
    const uint64_t v = whole * kHzPerMhz + (half == '5' ? kHzPerMhz / 2 : 0);
    if (v < kIntegerPathMin || v > kIntegerPathMax) {
        return false;
    }
    uint64_t b = kIntegerPathMin;
    int e = -1;
    while (v - b >= b) {
        b *= 2;
        ++e;
    }
    const double mantissa = std::trunc(static_cast<double>(v - b) * 64.0 / static_cast<double>(b));
    *candidate = PackFrequency(e, static_cast<uint32_t>(mantissa));
    return true;
}

bool FloatingFrequency(const char* text, uint64_t length, PackedFrequency* candidate) {
    double x = 0.0;
    const auto result = std::from_chars(text, text + length, x);
    if (result.ec != std::errc() || result.ptr != text + length || x == 0.0) {
        return false;
    }
    int k = 0;
    const double f = std::frexp(x, &k);
    const int e = k - 1;
    if (!FitsExponent(e)) {
        return false;
    }
    const double m = std::trunc((2.0 * f - 1.0) * 64.0 + 0.5);
    *candidate = PackFrequency(e, static_cast<uint32_t>(m));
    return true;
}

// Hz and kHz values are scaled to MHz and bypass the 64 MHz check.
bool ScaleToMhz(PackedFrequency candidate, PackedFrequency unit, PackedFrequency* out) {
    if (FrequencyLess(unit, candidate) || !FitsExponent(SubtractedExponent(candidate, unit))) {
        return false;
    }
    FrequencySubtract(&candidate, unit);
    *out = candidate;
    return true;
}

bool InSet(char c, const CharSet* set) {
    for (uint64_t i = 0; i < set->count; ++i) {
        if (set->chars[i] == c) {
            return true;
        }
    }
    return false;
}

}  // namespace

int CompareNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return 1;
    }
    for (;; ++a, ++b) {
        const char ca = Fold(*a);
        const char cb = Fold(*b);
        if (ca != cb) {
            return Order(ca, cb);
        }
        if (ca == '\0') {
            return 0;
        }
    }
}

int CompareKeywordPrefix(const char* keyword, const char* text, uint64_t n) {
    if (n == 0) {
        return CompareNoCase(keyword, text);
    }
    if (keyword == nullptr || text == nullptr) {
        return 1;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const char ca = Fold(keyword[i]);
        const char cb = Fold(text[i]);
        if (ca != cb) {
            return Order(ca, cb);
        }
        if (ca == '\0') {
            return 0;
        }
    }
    return 0;
}

const char* FindKeyword(const char* text, const char* const* list, uint32_t* outIndex, uint64_t n) {
    if (text == nullptr || list == nullptr) {
        return nullptr;
    }
    uint32_t i = 0;
    for (; list[i] != nullptr; ++i) {
        if (list[i][0] != '\0' && CompareKeywordPrefix(list[i], text, n) == 0) {
            break;
        }
    }
    if (outIndex != nullptr) {
        *outIndex = i;
    }
    return list[i];
}

const char* FindKeywordExact(const char* text, const char* const* list, uint32_t* outIndex) {
    if (text == nullptr || list == nullptr) {
        return nullptr;
    }
    uint32_t i = 0;
    for (; list[i] != nullptr; ++i) {
        if (list[i][0] != '\0' && CompareNoCase(list[i], text) == 0) {
            break;
        }
    }
    if (outIndex != nullptr) {
        *outIndex = i;
    }
    return list[i];
}

bool ParseTruth(const char* text, uint8_t* out) {
    if (text == nullptr || out == nullptr) {
        return true;
    }
    if (FindKeywordExact(text, kTrueWords, nullptr) != nullptr) {
        *out = 1;
        return false;
    }
    if (FindKeywordExact(text, kFalseWords, nullptr) != nullptr) {
        *out = 0;
        return false;
    }
    bool nonZero = false;
    if (!ReadsNumber(text, &nonZero)) {
        return true;
    }
    *out = nonZero ? 1 : 0;
    return false;
}

bool ParseFrequency(uint64_t length, const char* text, PackedFrequency* out) {
    if (out != nullptr) {
        *out = kNoFrequency;
    }
    if (text == nullptr || out == nullptr) {
        return true;
    }
    length = BoundedLength(text, length);
    if (length == 0) {
        return true;
    }
    uint64_t numberLength = 0;
    const Unit unit = FindUnit(text, length, &numberLength);
    uint64_t point = 0;
    if (!WellFormedNumber(text, numberLength, &point)) {
        return true;
    }
    PackedFrequency candidate = kNoFrequency;
    const bool integerPath = unit == Unit::None && point + 2 == numberLength &&
                             (text[point + 1] == '0' || text[point + 1] == '5');
    if (integerPath) {
        if (!IntegerFrequency(text, point, text[point + 1], &candidate)) {
            return true;
        }
    } else {
        if (!FloatingFrequency(text, numberLength, &candidate)) {
            return true;
        }
        if (unit == Unit::Hz) {
            return !ScaleToMhz(candidate, kFreqHertzDivisor, out);
        }
        if (unit == Unit::Khz) {
            return !ScaleToMhz(candidate, kFreqKiloDivisor, out);
        }
    }
    if (FrequencyLess(kFreqMaximum, candidate)) {
        return true;
    }
    *out = candidate;
    return false;
}

void FrequencySubtract(PackedFrequency* a, PackedFrequency b) {
    if (a == nullptr) {
        return;
    }
    int exponent = FrequencyExponent(*a);
    uint32_t mantissa = 0;
    if (FrequencyMantissa(*a) < FrequencyMantissa(b)) {
        mantissa = FrequencyMantissa(*a) + 64 - FrequencyMantissa(b);
        exponent -= 1;
    } else {
        mantissa = FrequencyMantissa(*a) - FrequencyMantissa(b);
    }
    *a = PackFrequency(exponent - FrequencyExponent(b), mantissa);
}

uint64_t NextToken(TokenCursor* cursor, const CharSet* delimiters) {
    if (cursor == nullptr || cursor->text == nullptr || cursor->left == 0 ||
        delimiters == nullptr || delimiters->chars == nullptr || delimiters->count == 0) {
        return 0;
    }
    uint64_t length = 0;
    while (length < cursor->left && !InSet(cursor->text[length], delimiters)) {
        ++length;
    }
    uint64_t next = length;
    while (next < cursor->left && InSet(cursor->text[next], delimiters)) {
        ++next;
    }
    if (next == cursor->left) {
        cursor->text = nullptr;
        cursor->left = 0;
    } else {
        cursor->text += next;
        cursor->left -= next;
    }
    return length;
}

bool CopyCounted(char* destination, const char* source, uint64_t n) {
    if (destination == nullptr || source == nullptr || n == 0) {
        return true;
    }
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return false;
}

char* UpperCaseInPlace(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = Fold(*p);
    }
    return text;
}

uint64_t BoundedLength(const char* text, uint64_t length) {
    if (text == nullptr) {
        return 0;
    }
    const void* end = std::memchr(text, '\0', length);
    return end == nullptr ? length : static_cast<uint64_t>(static_cast<const char*>(end) - text);
}

bool AbbreviatesKeyword(const char* keyword, const char* text, uint64_t length) {
    length = BoundedLength(text, length);
    return length != 0 && CompareKeywordPrefix(keyword, text, length) == 0;
}

const char* FindKeywordCounted(const char* text, uint64_t length, const char* const* list,
                               uint32_t* outIndex) {
    length = BoundedLength(text, length);
    if (length == 0) {
        return nullptr;
    }
    return FindKeyword(text, list, outIndex, length);
}

const char* FindKeywordExactCounted(const char* text, uint64_t length, const char* const* list,
                                    uint32_t* outIndex) {
    length = BoundedLength(text, length);
    if (length == 0 || list == nullptr) {
        return nullptr;
    }
    // Equal in full: the keyword matches over the text's length and ends there.
    uint32_t i = 0;
    for (; list[i] != nullptr; ++i) {
        if (CompareKeywordPrefix(list[i], text, length) == 0 && std::strlen(list[i]) == length) {
            break;
        }
    }
    if (outIndex != nullptr) {
        *outIndex = i;
    }
    return list[i];
}

}  // namespace lp3
