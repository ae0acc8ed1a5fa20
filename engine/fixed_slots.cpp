// Operations that only check their arguments or answer fixed values.
#include "engine/operations.h"

namespace lp3 {

namespace {

// Capability answers by kind: supported and value.
struct Capability {
    uint32_t kind;
    uint8_t supported;
    uint32_t value;
};

constexpr Capability kCapabilities[] = {{1, 1, 4}, {2, 1, 0}, {3, 1, 12}, {4, 1, 0}};

constexpr uint16_t kControllerVersion = 256;
constexpr uint8_t kControllerCount = 1;

}  // namespace

int32_t JSC_CALL AcceptOperation(JSC_Handle*) {
    return JSC_OK;
}

int32_t JSC_CALL RejectOperation610(JSC_Handle*) {
    return JSC_ERR_REJECTED;
}

int32_t JSC_CALL ValidateOnly36(JSC_Handle* handle, void* p) {
    return handle == nullptr || p == nullptr ? JSC_ERR_BAD_ARGUMENT : JSC_OK;
}

int32_t JSC_CALL GetControllerInfo(JSC_Handle* handle, JSC_ControllerInfo* info) {
    if (handle == nullptr || info == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    info->version = kControllerVersion;
    info->count = kControllerCount;
    return JSC_OK;
}

int32_t JSC_CALL ValidateOnly40(JSC_Handle* handle, uint32_t, void* p) {
    return ValidateOnly36(handle, p);
}

int32_t JSC_CALL QueryCapability(JSC_Handle* handle, uint32_t kind, uint8_t* supported,
                                 uint32_t* value) {
    if (handle == nullptr || supported == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *supported = 0;
    *value = 0;
    for (const Capability& entry : kCapabilities) {
        if (entry.kind == kind) {
            *supported = entry.supported;
            *value = entry.value;
        }
    }
    return JSC_OK;
}

int32_t JSC_CALL ReportZero42(JSC_Handle* handle, uint32_t index, uint32_t, uint32_t* out) {
    if (handle == nullptr || out == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *out = 0;
    return index > 1 ? JSC_ERR_BAD_ARGUMENT : JSC_OK;
}

int32_t JSC_CALL ReportZero43(JSC_Handle* handle, uint32_t, uint8_t* out1, uint8_t* out2) {
    if (handle == nullptr || out1 == nullptr || out2 == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *out1 = 0;
    *out2 = 0;
    return JSC_OK;
}

int32_t JSC_CALL ReportZero44(JSC_Handle* handle, uint32_t, uint8_t* out1, uint8_t* out2,
                              uint32_t* out3) {
    if (handle == nullptr || out1 == nullptr || out2 == nullptr || out3 == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *out1 = 0;
    *out2 = 0;
    *out3 = 0;
    return JSC_OK;
}

int32_t JSC_CALL ValidateRequest45(JSC_Handle* handle, uint32_t, uint8_t* r1, uint8_t* r2,
                                   const uint8_t* q, uint32_t, uint32_t, void* d, int32_t e,
                                   uint32_t* r3) {
    if (handle == nullptr || r1 == nullptr || r2 == nullptr || q == nullptr || r3 == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // A request with both of these bytes set needs its data pointer and count.
    if (q[2] == 1 && q[4] == 1 && (d == nullptr || e == 0)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *r1 = 0;
    *r2 = 0;
    *r3 = 0;
    return JSC_OK;
}

int32_t JSC_CALL ReportDefaults46(JSC_Handle* handle, uint8_t* out1, uint8_t* out2) {
    if (handle == nullptr || out1 == nullptr || out2 == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *out1 = 1;
    *out2 = 0;
    return JSC_OK;
}

int32_t JSC_CALL ReportZero48(JSC_Handle* handle, uint32_t* out) {
    if (handle == nullptr || out == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *out = 0;
    return JSC_OK;
}

int32_t JSC_CALL RejectOperation49(JSC_Handle* handle) {
    return handle == nullptr ? JSC_ERR_BAD_ARGUMENT : JSC_ERR_UNAVAILABLE;
}

int32_t JSC_CALL RejectOperation50(JSC_Handle* handle, void* p) {
    return handle == nullptr || p == nullptr ? JSC_ERR_BAD_ARGUMENT : JSC_ERR_UNAVAILABLE;
}

int32_t JSC_CALL ValidateOnly51(JSC_Handle* handle) {
    return handle == nullptr ? JSC_ERR_BAD_ARGUMENT : JSC_OK;
}

int32_t JSC_CALL ValidateOnly52(JSC_Handle* handle, uint32_t, uint32_t, uint32_t, uint32_t,
                                void* p) {
    return ValidateOnly36(handle, p);
}

int32_t JSC_CALL RejectOperation120(JSC_Handle*) {
    return JSC_ERR_UNAVAILABLE;
}

}  // namespace lp3
