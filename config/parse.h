// Rules by which setting texts become values: case-insensitive comparison,
// keyword lists with abbreviation, truth words, frequencies with units and
// token splitting. Every parser answers failure (true) or success (false).
#pragma once

#include <cstdint>

#include "core/settings.h"

namespace lp3 {

// A keyword list is an array of texts closed by nullptr; a list used for
// values has a parallel table of values closed by -1.

// 0 when equal, else 1 or -1 by the first differing folded character;
// a null text on either side answers 1.
[[nodiscard]] int CompareNoCase(const char* a, const char* b);
// Compares at most n characters (0: in full); equal also when both end
// together before n characters.
[[nodiscard]] int CompareKeywordPrefix(const char* keyword, const char* text, uint64_t n);
// First keyword the text abbreviates (n = the text's length); nullptr when
// none, with the keyword count stored in outIndex.
const char* FindKeyword(const char* text, const char* const* list, uint32_t* outIndex, uint64_t n);
const char* FindKeywordExact(const char* text, const char* const* list, uint32_t* outIndex);

[[nodiscard]] bool ParseTruth(const char* text, uint8_t* out);
[[nodiscard]] bool ParseFrequency(uint64_t length, const char* text, PackedFrequency* out);
void FrequencySubtract(PackedFrequency* a, PackedFrequency b);

struct TokenCursor {
    const char* text;
    uint64_t left;
};
struct CharSet {
    const char* chars;
    uint64_t count;
};
// Length of the token at the cursor; moves the cursor to the next token.
uint64_t NextToken(TokenCursor* cursor, const CharSet* delimiters);

// Copies n characters and a terminator; fails for n 0 or a null pointer.
// The caller bounds n by the destination's size.
[[nodiscard]] bool CopyCounted(char* destination, const char* source, uint64_t n);
char* UpperCaseInPlace(char* text);

// Counted host texts. A host's reported length may disagree with its
// terminator, so these never read past either: the text ends at whichever
// comes first, and an empty text matches no keyword.
uint64_t BoundedLength(const char* text, uint64_t length);
// True when the text is a non-empty abbreviation of the keyword.
[[nodiscard]] bool AbbreviatesKeyword(const char* keyword, const char* text, uint64_t length);
// As FindKeyword / FindKeywordExact on a counted text (outIndex may be null).
const char* FindKeywordCounted(const char* text, uint64_t length, const char* const* list,
                               uint32_t* outIndex);
const char* FindKeywordExactCounted(const char* text, uint64_t length, const char* const* list,
                                    uint32_t* outIndex);

// Port settings helpers.
[[nodiscard]] bool ParseDottedQuad(const char* text, uint64_t length, uint32_t* out);
uint32_t SerialHash(uint32_t seed, const char* text);
const char* FileNamePart(const char* text);

}  // namespace lp3
