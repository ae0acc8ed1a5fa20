// Controller handle creation and deletion, and connect and disconnect.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "transport/platform.h"

namespace lp3 {

// JSC_CreateHandle on a given platform; the shipped export passes
// DefaultPlatform().
[[nodiscard]] int32_t CreateHandleOn(JSC_Handle** handle, const JSC_HandleParams* params,
                                     const Platform* platform);
[[nodiscard]] int32_t DeleteHandle(JSC_Handle** handle);

// Slots 0 and 1.
int32_t JSC_CALL Connect(JSC_Handle* handle, uint8_t* firstConnect);
int32_t JSC_CALL Disconnect(JSC_Handle* handle, uint8_t* lastDisconnect);

}  // namespace lp3
