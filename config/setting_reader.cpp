#include "config/setting_reader.h"

#include "config/parse.h"

namespace lp3 {

int32_t FindText(const HostReader& reader, const char* key, FoundProperty* found, HostText* text) {
    *text = HostText{nullptr, 0};
    const int32_t status = FindProperty(reader, key, found);
    if (status != JSC_OK || found->present == 0) {
        return status;
    }
    return GetPropertyText(reader, found->property, text);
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
