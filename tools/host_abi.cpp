#include "tools/host_abi.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace lp3::tool {

namespace {

constexpr uint32_t kBaseScope = 1;
constexpr uint32_t kConfigScope = 2;

HostContext* Context(void* ctx) {
    return static_cast<HostContext*>(ctx);
}

// The entry behind a property, or null for an absent key or a bad value.
const BoardEntry* EntryOf(const HostContext* host, uint64_t property) {
    if (host == nullptr || host->board == nullptr || property == 0 ||
        property > host->board->entries.size()) {
        return nullptr;
    }
    return &host->board->entries[property - 1];
}

void NoteFailure(HostContext* host, const BoardEntry* entry, const char* as) {
    host->failedKey = entry->key;
    host->failedAs = as;
}

int32_t JSC_CALL QueryBaseScope(void* ctx, uint32_t* scope) {
    if (ctx == nullptr || scope == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *scope = kBaseScope;
    return JSC_OK;
}

int32_t JSC_CALL QueryConfigScope(void* ctx, uint32_t* scope, uint8_t* exists) {
    if (ctx == nullptr || scope == nullptr || exists == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *scope = kConfigScope;
    *exists = Context(ctx)->configured ? 1 : 0;
    return JSC_OK;
}

int32_t JSC_CALL FindProperty(void* ctx, uint32_t scope, const char* key, uint64_t keyLength,
                              uint64_t* property, uint8_t* present) {
    if (ctx == nullptr || key == nullptr || property == nullptr || present == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *property = 0;
    *present = 0;
    HostContext* host = Context(ctx);
    const std::string_view wanted(key, keyLength);
    host->lastKey = std::string(wanted);
    ++host->lookups;
    NoteAskedKey(&host->asked, wanted);
    if (scope != kConfigScope || host->board == nullptr) {
        return JSC_OK;
    }
    const auto& entries = host->board->entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (SameKey(entries[i].key, wanted)) {
            *property = i + 1;
            *present = 1;
            break;
        }
    }
    return JSC_OK;
}

int32_t JSC_CALL GetPropertyText(void* ctx, uint64_t property, uint64_t* length,
                                 const char** text) {
    if (ctx == nullptr || length == nullptr || text == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const BoardEntry* entry = EntryOf(Context(ctx), property);
    *text = entry == nullptr ? "" : entry->value.c_str();
    *length = entry == nullptr ? 0 : entry->value.size();
    return JSC_OK;
}

int32_t JSC_CALL GetPropertyU32(void* ctx, uint64_t property, uint32_t* value) {
    if (ctx == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *value = 0;
    const BoardEntry* entry = EntryOf(Context(ctx), property);
    if (entry == nullptr) {
        return JSC_OK;
    }
    if (!ParseU32Text(entry->value, value)) {
        NoteFailure(Context(ctx), entry, "an unsigned number");
        return JSC_ERR_BAD_SETTING;
    }
    return JSC_OK;
}

int32_t JSC_CALL GetPropertyI32(void* ctx, uint64_t property, int32_t* value) {
    if (ctx == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *value = 0;
    const BoardEntry* entry = EntryOf(Context(ctx), property);
    if (entry == nullptr) {
        return JSC_OK;
    }
    if (!ParseI32Text(entry->value, value)) {
        NoteFailure(Context(ctx), entry, "a signed number");
        return JSC_ERR_BAD_SETTING;
    }
    return JSC_OK;
}

int32_t JSC_CALL GetPropertyBool(void* ctx, uint64_t property, uint8_t* value) {
    if (ctx == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *value = 0;
    const BoardEntry* entry = EntryOf(Context(ctx), property);
    if (entry == nullptr) {
        return JSC_OK;
    }
    if (!ParseBoolText(entry->value, value)) {
        NoteFailure(Context(ctx), entry, "a truth value");
        return JSC_ERR_BAD_SETTING;
    }
    return JSC_OK;
}

int32_t JSC_CALL GetPropertyU8(void* ctx, uint64_t property, uint8_t* value) {
    if (ctx == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *value = 0;
    const BoardEntry* entry = EntryOf(Context(ctx), property);
    if (entry == nullptr) {
        return JSC_OK;
    }
    uint32_t wide = 0;
    if (!ParseU32Text(entry->value, &wide) || wide > 0xFF) {
        NoteFailure(Context(ctx), entry, "a number from 0 to 255");
        return JSC_ERR_BAD_SETTING;
    }
    *value = static_cast<uint8_t>(wide);
    return JSC_OK;
}

// The board file describes no scan chain to the component.
int32_t JSC_CALL FindChainDevice(void* ctx, uint32_t /*index*/, uint32_t* device, uint8_t* none) {
    if (ctx == nullptr || device == nullptr || none == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *device = 0;
    *none = 1;
    return JSC_OK;
}

int32_t JSC_CALL DescribeChainDevice(void* /*ctx*/, uint32_t /*device*/, uint32_t* /*out1*/,
                                     uint32_t* /*out2*/, uint32_t* /*out3*/, uint32_t* /*out4*/,
                                     uint32_t* /*out5*/, const char** typeName, uint32_t* /*out7*/,
                                     uint32_t* /*out8*/) {
    if (typeName != nullptr) {
        *typeName = "";
    }
    return JSC_ERR_NOT_SUPPORTED;
}

// Slots the component never calls; a call would go through the wrong type,
// so the stub takes nothing and touches nothing.
void JSC_CALL Unused() {}

template <typename Fn>
JSC_HostEntry Entry(Fn fn) {
    return reinterpret_cast<JSC_HostEntry>(fn);
}

bool ParseWide(std::string_view raw, bool allowSign, long long* out) {
    const std::string text(TrimBlanks(raw));
    if (text.empty() || (!allowSign && (text[0] == '-' || text[0] == '+'))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

bool ParseU32Text(std::string_view text, uint32_t* out) {
    long long value = 0;
    if (out == nullptr || !ParseWide(text, false, &value) || value < 0 ||
        value > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

bool ParseI32Text(std::string_view text, int32_t* out) {
    long long value = 0;
    if (out == nullptr || !ParseWide(text, true, &value) ||
        value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

bool ParseBoolText(std::string_view raw, uint8_t* out) {
    if (out == nullptr) {
        return false;
    }
    static constexpr const char* kTrue[] = {"true", "yes", "on", "high", "enable", "enabled"};
    static constexpr const char* kFalse[] = {"false", "no", "off", "low", "disable", "disabled"};
    const std::string_view text = TrimBlanks(raw);
    for (const char* word : kTrue) {
        if (SameKey(text, word)) {
            *out = 1;
            return true;
        }
    }
    for (const char* word : kFalse) {
        if (SameKey(text, word)) {
            *out = 0;
            return true;
        }
    }
    uint32_t number = 0;
    if (!ParseU32Text(text, &number)) {
        return false;
    }
    *out = number != 0 ? 1 : 0;
    return true;
}

void FillHostInterface(JSC_HostPropertyInterface* table) {
    if (table == nullptr) {
        return;
    }
    for (JSC_HostEntry& entry : table->entry) {
        entry = Entry(&Unused);
    }
    table->entry[JSC_HOST_QUERY_BASE_SCOPE] = Entry(&QueryBaseScope);
    table->entry[JSC_HOST_QUERY_CONFIG_SCOPE] = Entry(&QueryConfigScope);
    table->entry[JSC_HOST_FIND_PROPERTY] = Entry(&FindProperty);
    table->entry[JSC_HOST_GET_PROPERTY_TEXT] = Entry(&GetPropertyText);
    table->entry[JSC_HOST_GET_PROPERTY_U32] = Entry(&GetPropertyU32);
    table->entry[JSC_HOST_GET_PROPERTY_I32] = Entry(&GetPropertyI32);
    table->entry[JSC_HOST_FIND_CHAIN_DEVICE] = Entry(&FindChainDevice);
    table->entry[JSC_HOST_DESCRIBE_CHAIN_DEVICE] = Entry(&DescribeChainDevice);
    table->entry[JSC_HOST_GET_PROPERTY_BOOL] = Entry(&GetPropertyBool);
    table->entry[JSC_HOST_GET_PROPERTY_U8] = Entry(&GetPropertyU8);
}

}  // namespace lp3::tool
