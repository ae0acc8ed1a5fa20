// Steps the settings loaders share: the scope steps of a group, a key's
// lookup with its text, and the usual ways a key's value is read: a keyword
// of a list, a number for which "default" may stand, or a plain number or
// boolean taken only when the key is present.
#pragma once

#include <cstdint>

#include "config/host_calls.h"

namespace lp3 {

// A keyword list closed by nullptr and its values closed by -1.
struct KeywordTable {
    const char* const* words;
    const int32_t* values;
};

// The scope steps, then read on the configuration scope; a record without
// configuration, or a failing scope step, reads nothing.
template <typename Record>
[[nodiscard]] int32_t ReadGroup(void* ctx, const JSC_HostPropertyInterface* host, Record* record,
                                int32_t (*read)(const HostReader&, Record*)) {
    if (record == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    HostReader reader{};
    bool proceed = false;
    const int32_t status = OpenConfiguration(ctx, host, &record->configured, &reader, &proceed);
    if (status != JSC_OK || !proceed) {
        return status;
    }
    return read(reader, record);
}

// FindProperty and, when the key is present, its text (else an empty text).
[[nodiscard]] int32_t FindText(const HostReader& reader, const char* key, FoundProperty* found,
                               HostText* text);
// The same, the key's present flag stored also when the lookup fails.
[[nodiscard]] int32_t FindText(const HostReader& reader, const char* key, FoundProperty* found,
                               HostText* text, uint8_t* present);

// A key whose text must name a keyword of the table, else failure; an
// absent key gives absentValue.
[[nodiscard]] int32_t ReadKeywordKey(const HostReader& reader, const char* key,
                                     const KeywordTable& table, int32_t failure,
                                     uint32_t absentValue, uint32_t* field, uint8_t* present);
// A number for which a text abbreviating "default" gives defaultValue; any
// other text is the host's number, JSC_ERR_BAD_SETTING when it is none.
// An absent key keeps the field.
[[nodiscard]] int32_t ReadDefaultableU32(const HostReader& reader, const char* key,
                                         uint32_t defaultValue, uint32_t* field, uint8_t* present);
// The host's number or boolean of a present key; an absent key keeps the
// field, and a failing host status is the answer.
[[nodiscard]] int32_t ReadPresentU32(const HostReader& reader, const char* key, uint32_t* field,
                                     uint8_t* present);
[[nodiscard]] int32_t ReadPresentBool(const HostReader& reader, const char* key, uint8_t* field,
                                      uint8_t* present);

// The value of the first keyword that the text abbreviates; false when none.
[[nodiscard]] bool LookupKeyword(const HostText& text, const KeywordTable& table, int32_t* value);
// The same, the whole text equal to the keyword.
[[nodiscard]] bool LookupKeywordExact(const HostText& text, const KeywordTable& table,
                                      int32_t* value);
// True when the text is a non-empty abbreviation of the keyword.
[[nodiscard]] bool TextAbbreviates(const HostText& text, const char* keyword);

}  // namespace lp3
