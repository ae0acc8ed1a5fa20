#include "tests/support/test_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace lp3::test {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits of the whole text, decimal or 0x hexadecimal; false when none or
// when anything else follows or the value passes limit.
bool ReadMagnitude(std::string_view text, uint64_t limit, uint64_t* out) {
    uint64_t base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * base + digit;
        if (value > limit) {
            return false;
        }
    }
    *out = value;
    return true;
}

std::string_view View(const char* data, uint64_t length) {
    if (data == nullptr) {
        return {};
    }
    // Never past the terminator, whatever length the store reports.
    return std::string_view(data, std::min<uint64_t>(length, std::strlen(data)));
}

}  // namespace

struct TestHost::Entries {
    static TestHost* Self(void* ctx) { return static_cast<TestHost*>(ctx); }

    static int32_t JSC_CALL QueryBaseScope(void* ctx, uint32_t* scope) {
        TestHost* h = Self(ctx);
        h->calls_.push_back({HostOp::QueryBaseScope, {}});
        const int32_t status = h->Injected(HostOp::QueryBaseScope, {});
        if (status != 0) {
            return status;
        }
        *scope = h->baseScope_;
        return 0;
    }

    static int32_t JSC_CALL QueryConfigScope(void* ctx, uint32_t* scope, uint8_t* exists) {
        TestHost* h = Self(ctx);
        h->calls_.push_back({HostOp::QueryConfigScope, {}});
        const int32_t status = h->Injected(HostOp::QueryConfigScope, {});
        if (status != 0) {
            return status;
        }
        *scope = h->configScope_;
        *exists = h->exists_ ? 1 : 0;
        return 0;
    }

    static int32_t JSC_CALL FindProperty(void* ctx, uint32_t scope, const char* key,
                                         uint64_t keyLength, uint64_t* property, uint8_t* present) {
        TestHost* h = Self(ctx);
        const std::string name = key == nullptr ? std::string() : std::string(key);
        h->calls_.push_back({HostOp::FindProperty, name, scope});
        const int32_t status = h->Injected(HostOp::FindProperty, name);
        if (status != 0) {
            return status;
        }
        if (key == nullptr || keyLength != name.size()) {
            return kStatusBadKey;
        }
        if (scope != h->configScope_) {
            return kStatusWrongScope;
        }
        *property = h->PropertyFor(name);
        *present = h->TextOf(name) != nullptr ? 1 : 0;
        return 0;
    }

    static int32_t JSC_CALL GetPropertyText(void* ctx, uint64_t property, uint64_t* length,
                                            const char** text) {
        TestHost* h = Self(ctx);
        const Text* stored = nullptr;
        bool absent = false;
        const int32_t status = h->ValueText(property, HostOp::GetPropertyText, &stored, &absent);
        if (status != 0) {
            return status;
        }
        if (absent) {
            *length = 0;
            *text = "";
            return 0;
        }
        *length = stored->length;
        *text = stored->data;
        return 0;
    }

    static int32_t JSC_CALL GetU32(void* ctx, uint64_t property, uint32_t* value) {
        uint64_t v = 0;
        const int32_t status = Unsigned(ctx, property, HostOp::GetPropertyU32,
                                        std::numeric_limits<uint32_t>::max(), &v);
        if (status == 0) {
            *value = static_cast<uint32_t>(v);
        }
        return status;
    }

    static int32_t JSC_CALL GetU8(void* ctx, uint64_t property, uint8_t* value) {
        uint64_t v = 0;
        const int32_t status =
            Unsigned(ctx, property, HostOp::GetPropertyU8, std::numeric_limits<uint8_t>::max(), &v);
        if (status == 0) {
            *value = static_cast<uint8_t>(v);
        }
        return status;
    }

    static int32_t Unsigned(void* ctx, uint64_t property, HostOp op, uint64_t limit,
                            uint64_t* value) {
        TestHost* h = Self(ctx);
        const Text* stored = nullptr;
        bool absent = false;
        const int32_t status = h->ValueText(property, op, &stored, &absent);
        if (status != 0) {
            return status;
        }
        if (absent) {
            *value = 0;
            return 0;
        }
        if (!ReadMagnitude(View(stored->data, stored->length), limit, value)) {
            return kStatusNotNumber;
        }
        return 0;
    }

    static int32_t JSC_CALL GetI32(void* ctx, uint64_t property, int32_t* value) {
        TestHost* h = Self(ctx);
        const Text* stored = nullptr;
        bool absent = false;
        const int32_t status = h->ValueText(property, HostOp::GetPropertyI32, &stored, &absent);
        if (status != 0) {
            return status;
        }
        if (absent) {
            *value = 0;
            return 0;
        }
        std::string_view text = View(stored->data, stored->length);
        const bool negative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            text.remove_prefix(1);
        }
        const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
        uint64_t magnitude = 0;
        if (!ReadMagnitude(text, limit, &magnitude)) {
            return kStatusNotNumber;
        }
        const int64_t signedValue =
            negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        *value = static_cast<int32_t>(signedValue);
        return 0;
    }

    static int32_t JSC_CALL GetBool(void* ctx, uint64_t property, uint8_t* value) {
        TestHost* h = Self(ctx);
        const Text* stored = nullptr;
        bool absent = false;
        const int32_t status = h->ValueText(property, HostOp::GetPropertyBool, &stored, &absent);
        if (status != 0) {
            return status;
        }
        if (absent) {
            *value = 0;
            return 0;
        }
        const std::string word = Lower(View(stored->data, stored->length));
        if (word == "true" || word == "1" || word == "yes") {
            *value = 1;
            return 0;
        }
        if (word == "false" || word == "0" || word == "no") {
            *value = 0;
            return 0;
        }
        return kStatusNotNumber;
    }

    static int32_t JSC_CALL FindChainDevice(void* ctx, uint32_t index, uint32_t* device,
                                            uint8_t* none) {
        TestHost* h = Self(ctx);
        h->calls_.push_back({HostOp::FindChainDevice, {}, 0, index, *none});
        const int32_t status = h->Injected(HostOp::FindChainDevice, {});
        if (status != 0) {
            return status;
        }
        if (h->chain_.present) {
            *device = h->chain_.device;
            *none = 0;
        }
        return h->chain_.findStatus;
    }

    static int32_t JSC_CALL DescribeChainDevice(void* ctx, uint32_t device, uint32_t* out1,
                                                uint32_t* out2, uint32_t* out3, uint32_t* out4,
                                                uint32_t* out5, const char** typeName,
                                                uint32_t* out7, uint32_t* out8) {
        TestHost* h = Self(ctx);
        h->calls_.push_back({HostOp::DescribeChainDevice, {}, 0, device, *out3});
        int32_t status = h->Injected(HostOp::DescribeChainDevice, {});
        if (status == 0) {
            status = h->chain_.describeStatus;
        }
        if (status != 0) {
            return status;
        }
        *out1 = device;
        *out2 = 0;
        *out4 = 0;
        *out5 = 0;
        *out7 = 0;
        *out8 = 0;
        *typeName = h->chain_.nullTypeName ? nullptr : h->Keep(h->chain_.typeName);
        return 0;
    }

    static int32_t JSC_CALL Unused(void*) { return kStatusUnusedSlot; }
};

namespace {

template <typename Fn>
JSC_HostEntry Entry(Fn fn) {
    return reinterpret_cast<JSC_HostEntry>(fn);
}

}  // namespace

TestHost::TestHost() {
    for (JSC_HostEntry& e : table_.entry) {
        e = Entry(&Entries::Unused);
    }
    table_.entry[JSC_HOST_QUERY_BASE_SCOPE] = Entry(&Entries::QueryBaseScope);
    table_.entry[JSC_HOST_QUERY_CONFIG_SCOPE] = Entry(&Entries::QueryConfigScope);
    table_.entry[JSC_HOST_FIND_PROPERTY] = Entry(&Entries::FindProperty);
    table_.entry[JSC_HOST_GET_PROPERTY_TEXT] = Entry(&Entries::GetPropertyText);
    table_.entry[JSC_HOST_GET_PROPERTY_U32] = Entry(&Entries::GetU32);
    table_.entry[JSC_HOST_GET_PROPERTY_I32] = Entry(&Entries::GetI32);
    table_.entry[JSC_HOST_FIND_CHAIN_DEVICE] = Entry(&Entries::FindChainDevice);
    table_.entry[JSC_HOST_DESCRIBE_CHAIN_DEVICE] = Entry(&Entries::DescribeChainDevice);
    table_.entry[JSC_HOST_GET_PROPERTY_BOOL] = Entry(&Entries::GetBool);
    table_.entry[JSC_HOST_GET_PROPERTY_U8] = Entry(&Entries::GetU8);
}

const char* TestHost::Keep(std::string_view bytes) {
    pool_.emplace_back(bytes);
    return pool_.back().c_str();
}

void TestHost::Set(std::string_view key, std::string_view text) {
    const char* data = Keep(text);
    store_[std::string(key)] = Text{data, text.size()};
}

void TestHost::Remove(std::string_view key) {
    const auto it = store_.find(key);
    if (it != store_.end()) {
        store_.erase(it);
    }
}

void TestHost::SetRawText(std::string_view key, std::string_view bytes, uint64_t reportedLength) {
    const char* data = Keep(bytes);
    store_[std::string(key)] = Text{data, reportedLength};
}

void TestHost::SetNullText(std::string_view key, uint64_t reportedLength) {
    store_[std::string(key)] = Text{nullptr, reportedLength};
}

bool TestHost::LoadBoard(std::string_view lines) {
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        std::string_view line = Trim(lines.substr(0, end));
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return false;
        }
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) {
            return false;
        }
        Set(key, Trim(line.substr(eq + 1)));
    }
    return true;
}

void TestHost::SetScopes(uint32_t base, uint32_t config, bool exists) {
    baseScope_ = base;
    configScope_ = config;
    exists_ = exists;
}

void TestHost::Fail(HostOp op, int32_t status) {
    failures_[{op, std::string()}] = status;
}

void TestHost::Fail(HostOp op, std::string_view key, int32_t status) {
    failures_[{op, std::string(key)}] = status;
}

std::vector<std::string> TestHost::LookedUpKeys() const {
    std::vector<std::string> keys;
    for (const HostCall& call : calls_) {
        if (call.op == HostOp::FindProperty) {
            keys.push_back(call.key);
        }
    }
    return keys;
}

bool TestHost::WasLookedUp(std::string_view key) const {
    return CountCalls(HostOp::FindProperty, key) != 0;
}

size_t TestHost::CountCalls(HostOp op, std::string_view key) const {
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const HostCall& c) {
        return c.op == op && (key.empty() || c.key == key);
    }));
}

int32_t TestHost::Injected(HostOp op, const std::string& key) const {
    if (onCall) {
        onCall(op, key);
    }
    auto it = failures_.find({op, std::string()});
    if (it != failures_.end()) {
        return it->second;
    }
    if (!key.empty()) {
        it = failures_.find({op, key});
        if (it != failures_.end()) {
            return it->second;
        }
    }
    return 0;
}

uint64_t TestHost::PropertyFor(const std::string& key) {
    const auto it = std::find(properties_.begin(), properties_.end(), key);
    if (it != properties_.end()) {
        return static_cast<uint64_t>(it - properties_.begin()) + 1;
    }
    properties_.push_back(key);
    return properties_.size();
}

const std::string* TestHost::KeyOf(uint64_t property) const {
    if (property == 0 || property > properties_.size()) {
        return nullptr;
    }
    return &properties_[property - 1];
}

const TestHost::Text* TestHost::TextOf(const std::string& key) const {
    const auto it = store_.find(key);
    return it == store_.end() ? nullptr : &it->second;
}

int32_t TestHost::ValueText(uint64_t property, HostOp op, const Text** text, bool* absent) {
    const std::string* key = KeyOf(property);
    calls_.push_back({op, key == nullptr ? std::string() : *key});
    if (key == nullptr) {
        return kStatusUnknownProperty;
    }
    const int32_t status = Injected(op, *key);
    if (status != 0) {
        return status;
    }
    *text = TextOf(*key);
    *absent = *text == nullptr;
    if (*absent) {
        return absentStatus_;
    }
    return 0;
}

}  // namespace lp3::test
