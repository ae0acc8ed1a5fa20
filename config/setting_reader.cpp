#include "config/setting_reader.h"

#include "config/parse.h"

namespace lp3 {

namespace {

// A present key's value through the host's typed read; absent keeps it.
template <typename T>
int32_t ReadPresent(const HostReader& reader, const char* key, T* field, uint8_t* present,
                    int32_t (*get)(const HostReader&, uint64_t, T*)) {
    FoundProperty found{};
    const int32_t status = FindProperty(reader, key, &found);
    *present = found.present;
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    return get(reader, found.property, field);
}

}  // namespace

int32_t FindText(const HostReader& reader, const char* key, FoundProperty* found, HostText* text) {
    *text = HostText{nullptr, 0};
    const int32_t status = FindProperty(reader, key, found);
    if (status != JSC_OK || found->present == 0) {
        return status;
    }
    return GetPropertyText(reader, found->property, text);
}

int32_t FindText(const HostReader& reader, const char* key, FoundProperty* found, HostText* text,
                 uint8_t* present) {
    const int32_t status = FindText(reader, key, found, text);
    *present = found->present;
    return status;
}

int32_t ReadKeywordKey(const HostReader& reader, const char* key, const KeywordTable& table,
                       int32_t failure, uint32_t absentValue, uint32_t* field, uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(reader, key, &found, &text, present);
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        *field = absentValue;
        return JSC_OK;
    }
    int32_t value = 0;
    if (!LookupKeyword(text, table, &value)) {
        return failure;
    }
    *field = static_cast<uint32_t>(value);
    return JSC_OK;
}

int32_t ReadDefaultableU32(const HostReader& reader, const char* key, uint32_t defaultValue,
                           uint32_t* field, uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(reader, key, &found, &text, present);
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    if (TextAbbreviates(text, "default")) {
        *field = defaultValue;
        return JSC_OK;
    }
    return GetPropertyU32(reader, found.property, field) == JSC_OK ? JSC_OK : JSC_ERR_BAD_SETTING;
}

int32_t ReadPresentU32(const HostReader& reader, const char* key, uint32_t* field,
                       uint8_t* present) {
    return ReadPresent(reader, key, field, present, GetPropertyU32);
}

int32_t ReadPresentBool(const HostReader& reader, const char* key, uint8_t* field,
                        uint8_t* present) {
    return ReadPresent(reader, key, field, present, GetPropertyBool);
}

bool LookupKeyword(const HostText& text, const KeywordTable& table, int32_t* value) {
    uint32_t index = 0;
    if (FindKeywordCounted(text.data, text.length, table.words, &index) == nullptr) {
        return false;
    }
    *value = table.values[index];
    return true;
}

bool LookupKeywordExact(const HostText& text, const KeywordTable& table, int32_t* value) {
    uint32_t index = 0;
    if (FindKeywordExactCounted(text.data, text.length, table.words, &index) == nullptr) {
        return false;
    }
    *value = table.values[index];
    return true;
}

bool TextAbbreviates(const HostText& text, const char* keyword) {
    return AbbreviatesKeyword(keyword, text.data, text.length);
}

}  // namespace lp3
