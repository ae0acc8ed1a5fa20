#include "config/host_calls.h"

#include <cstring>

#include "config/parse.h"

namespace lp3 {

namespace {

template <typename Fn>
Fn Slot(const JSC_HostPropertyInterface* host, int slot) {
    if (host == nullptr || host->entry[slot] == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(host->entry[slot]);
}

constexpr uint32_t kDescribePreset = 9;  // the host expects 9 in the third output

}  // namespace

int32_t QueryBaseScope(void* ctx, const JSC_HostPropertyInterface* host, uint32_t* scope) {
    const auto fn = Slot<JSC_QueryBaseScopeFn>(host, JSC_HOST_QUERY_BASE_SCOPE);
    if (fn == nullptr || scope == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return fn(ctx, scope);
}

int32_t QueryConfigScope(void* ctx, const JSC_HostPropertyInterface* host, uint32_t* scope,
                         uint8_t* exists) {
    const auto fn = Slot<JSC_QueryConfigScopeFn>(host, JSC_HOST_QUERY_CONFIG_SCOPE);
    if (fn == nullptr || scope == nullptr || exists == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return fn(ctx, scope, exists);
}

int32_t OpenConfiguration(void* ctx, const JSC_HostPropertyInterface* host, uint8_t* configured,
                          HostReader* reader, bool* proceed) {
    *proceed = false;
    *configured = 0;
    uint32_t base = 0;
    int32_t status = QueryBaseScope(ctx, host, &base);
    if (status != JSC_OK) {
        return status;
    }
    uint32_t config = 0;
    uint8_t exists = 0;
    status = QueryConfigScope(ctx, host, &config, &exists);
    if (status != JSC_OK) {
        return status;
    }
    *configured = exists;
    if (exists == 0) {
        return JSC_OK;
    }
    if (base == config) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *reader = HostReader{ctx, host, config};
    *proceed = true;
    return JSC_OK;
}

int32_t FindProperty(const HostReader& reader, const char* key, FoundProperty* found) {
    const auto fn = Slot<JSC_FindPropertyFn>(reader.host, JSC_HOST_FIND_PROPERTY);
    if (fn == nullptr || key == nullptr || found == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    found->property = 0;
    found->present = 0;
    return fn(reader.ctx, reader.scope, key, std::strlen(key), &found->property, &found->present);
}

int32_t GetPropertyText(const HostReader& reader, uint64_t property, HostText* text) {
    const auto fn = Slot<JSC_GetPropertyTextFn>(reader.host, JSC_HOST_GET_PROPERTY_TEXT);
    if (fn == nullptr || text == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint64_t length = 0;
    const char* data = nullptr;
    const int32_t status = fn(reader.ctx, property, &length, &data);
    if (status != JSC_OK) {
        text->data = nullptr;
        text->length = 0;
        return status;
    }
    // Trust neither the length nor the terminator alone.
    text->length = BoundedLength(data, length);
    text->data = text->length == 0 ? nullptr : data;
    return JSC_OK;
}

int32_t GetPropertyU32(const HostReader& reader, uint64_t property, uint32_t* value) {
    const auto fn = Slot<JSC_GetPropertyU32Fn>(reader.host, JSC_HOST_GET_PROPERTY_U32);
    if (fn == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return fn(reader.ctx, property, value);
}

int32_t GetPropertyI32(const HostReader& reader, uint64_t property, int32_t* value) {
    const auto fn = Slot<JSC_GetPropertyI32Fn>(reader.host, JSC_HOST_GET_PROPERTY_I32);
    if (fn == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return fn(reader.ctx, property, value);
}

int32_t GetPropertyBool(const HostReader& reader, uint64_t property, uint8_t* value) {
    const auto fn = Slot<JSC_GetPropertyBoolFn>(reader.host, JSC_HOST_GET_PROPERTY_BOOL);
    if (fn == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return fn(reader.ctx, property, value);
}

int32_t GetPropertyU8(const HostReader& reader, uint64_t property, uint8_t* value) {
    const auto fn = Slot<JSC_GetPropertyU8Fn>(reader.host, JSC_HOST_GET_PROPERTY_U8);
    if (fn == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return fn(reader.ctx, property, value);
}

int32_t FindChainDevice(const HostReader& reader, uint32_t index, uint32_t* device, uint8_t* none) {
    const auto fn = Slot<JSC_FindChainDeviceFn>(reader.host, JSC_HOST_FIND_CHAIN_DEVICE);
    if (fn == nullptr || device == nullptr || none == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *none = 1;
    return fn(reader.ctx, index, device, none);
}

int32_t DescribeChainDevice(const HostReader& reader, uint32_t device, const char** typeName) {
    const auto fn = Slot<JSC_DescribeChainDeviceFn>(reader.host, JSC_HOST_DESCRIBE_CHAIN_DEVICE);
    if (fn == nullptr || typeName == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint32_t out1 = 0;
    uint32_t out2 = 0;
    uint32_t out3 = kDescribePreset;
    uint32_t out4 = 0;
    uint32_t out5 = 0;
    uint32_t out7 = 0;
    uint32_t out8 = 0;
    *typeName = nullptr;
    return fn(reader.ctx, device, &out1, &out2, &out3, &out4, &out5, typeName, &out7, &out8);
}

}  // namespace lp3
