// Steps the settings loaders share: a key's lookup with its text, and the
// lookup of a text in a keyword list with its parallel value table.
#pragma once

#include <cstdint>

#include "config/host_calls.h"

namespace lp3 {

// A keyword list closed by nullptr and its values closed by -1.
struct KeywordTable {
    const char* const* words;
    const int32_t* values;
};

// FindProperty and, when the key is present, its text (else an empty text).
[[nodiscard]] int32_t FindText(const HostReader& reader, const char* key, FoundProperty* found,
                               HostText* text);

// The value of the first keyword that the text abbreviates; false when none.
[[nodiscard]] bool LookupKeyword(const HostText& text, const KeywordTable& table, int32_t* value);
// The same, the whole text equal to the keyword.
[[nodiscard]] bool LookupKeywordExact(const HostText& text, const KeywordTable& table,
                                      int32_t* value);
// True when the text is a non-empty abbreviation of the keyword.
[[nodiscard]] bool TextAbbreviates(const HostText& text, const char* keyword);

}  // namespace lp3
