// Port texts: dotted-quad port numbers, the serial hash and the file-name
// part of a driver path.
#include <cstring>

#include "config/parse.h"

namespace lp3 {

namespace {

constexpr uint64_t kQuadMinLength = 7;
constexpr uint64_t kQuadMaxLength = 15;
constexpr uint32_t kGroups = 4;
constexpr uint32_t kGroupDigits = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A group read in automatic base: a leading 0 makes it octal, and reading
// stops at the first digit the base does not have ('08' is 0).
uint32_t ReadGroup(const char* text, uint32_t digits) {
    const uint32_t base = text[0] == '0' ? 8 : 10;
    uint32_t value = 0;
    for (uint32_t i = 0; i < digits && static_cast<uint32_t>(text[i] - '0') < base; ++i) {
        value = value * base + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

}  // namespace

bool ParseDottedQuad(const char* text, uint64_t length, uint32_t* out) {
    if (text == nullptr || out == nullptr) {
        return true;
    }
    *out = 0;
    if (length < kQuadMinLength || length > kQuadMaxLength) {
        return true;
    }
    const char* groupStart[kGroups] = {};
    uint32_t groupDigits[kGroups] = {};
    uint32_t points = 0;
    uint32_t groups = 0;
    char previous = '.';
    for (uint64_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (previous == '.' || ++points > kGroups - 1) {
                return true;
            }
        } else if (!IsDigit(c)) {
            return true;
        } else if (previous == '.') {
            if (groups == kGroups) {
                return true;
            }
            groupStart[groups] = text + i;
            groupDigits[groups++] = 1;
        } else if (++groupDigits[groups - 1] > kGroupDigits) {
            return true;
        }
        previous = c;
    }
    if (points != kGroups - 1 || groups != kGroups) {
        return true;
    }
    uint32_t value = 0;
    for (uint32_t g = 0; g < kGroups; ++g) {
        value = (value << 8) | (ReadGroup(groupStart[g], groupDigits[g]) & 0xFF);
    }
    *out = value;
    return false;
}

uint32_t SerialHash(uint32_t seed, const char* text) {
    uint32_t h = seed;
    if (text == nullptr) {
        return h;
    }
    for (; *text != '\0'; ++text) {
        const auto b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*text)));
        h = (h * 33) ^ b;
    }
    return h;
}

const char* FileNamePart(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    constexpr char kSeparators[] = {'\\', '/', ':'};
    for (const char separator : kSeparators) {
        const char* last = std::strrchr(text, separator);
        if (last != nullptr) {
            return last + 1;
        }
    }
    return text;
}

}  // namespace lp3
