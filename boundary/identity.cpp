// The identity record: 23 constant texts packed into one heap block that the
// record owns, and the record's two layout words.
#include <cstdlib>
#include <cstring>

#include "boundary/identity_numbers.h"
#include "boundary/table.h"

namespace lp3 {

namespace {

constexpr uint32_t kRecordVersion = 2;
constexpr uint32_t kRecordRevision = 18;

// In the order the host reads them.
constexpr const char* kTexts[JSC_PROPERTY_TEXT_COUNT] = {
    "Copyright (c) 2026 the linkport3 developers",
    "linkport3 developers",
    "linkport3 project",
    "linkport3",
    LP3_NUMBER_TEXT(LP3_PRODUCT_VERSION_MAJOR),
    LP3_NUMBER_TEXT(LP3_PRODUCT_VERSION_MINOR),
    LP3_NUMBER_TEXT(LP3_PRODUCT_VERSION_REVISION),
    LP3_NUMBER_TEXT(LP3_PRODUCT_VERSION_BUILD),
    "ORBEX component file",
    LP3_NUMBER_TEXT(LP3_FILE_VERSION_MAJOR),
    LP3_NUMBER_TEXT(LP3_FILE_VERSION_MINOR),
    LP3_NUMBER_TEXT(LP3_FILE_VERSION_REVISION),
    LP3_NUMBER_TEXT(LP3_FILE_VERSION_BUILD),
    __DATE__,
    __TIME__,
    "the Ser-Des scan control library",
    "the ORBEX library for Ser-Des scan control",
    "JSC",
    "ser-des scan control",
    "linkport3.dll",
    "VOR",
    "scan manager",
    "redozaz3.dll",
};

uint64_t TextBlockSize() {
    uint64_t size = 0;
    for (const char* text : kTexts) {
        size += std::strlen(text) + 1;
    }
    return size;
}

void FillTexts(JSC_Property* record) {
    char* position = record->textBlock;
    for (uint32_t i = 0; i < JSC_PROPERTY_TEXT_COUNT; ++i) {
        const size_t length = std::strlen(kTexts[i]);
        std::memcpy(position, kTexts[i], length + 1);
        record->texts[i] = position;
        position += length + 1;
    }
}

bool IsComplete(const JSC_Property* record) {
    if (record->recordVersion != kRecordVersion || record->recordRevision != kRecordRevision) {
        return false;
    }
    for (const char* text : record->texts) {
        if (text == nullptr) {
            return false;
        }
    }
    return true;
}

void ReleaseRecord(JSC_Property* record) {
    if (record->textSize != 0) {
        std::free(record->textBlock);
    }
    std::memset(record, 0, sizeof(*record));
    std::free(record);
}

}  // namespace

int32_t CreateProperty(JSC_Property** property) {
    if (property == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *property = nullptr;
    auto* record = static_cast<JSC_Property*>(std::calloc(1, sizeof(JSC_Property)));
    if (record == nullptr) {
        return JSC_ERR_NO_MEMORY;
    }
    const uint64_t size = TextBlockSize();
    auto* block = static_cast<char*>(std::calloc(1, size));
    if (block == nullptr) {
        std::free(record);
        return JSC_ERR_NO_MEMORY;
    }
    record->recordVersion = kRecordVersion;
    record->recordRevision = kRecordRevision;
    record->textSize = size;
    record->textBlock = block;
    FillTexts(record);
    if (!IsComplete(record)) {
        ReleaseRecord(record);
        return JSC_ERR_INCOMPLETE;
    }
    *property = record;
    return JSC_OK;
}

int32_t DeleteProperty(JSC_Property** property) {
    if (property == nullptr || *property == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    JSC_Property* record = *property;
    *property = nullptr;
    ReleaseRecord(record);
    return JSC_OK;
}

}  // namespace lp3
