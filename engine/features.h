// Probe feature controls: IEEE 1149.7 bypass, loopback and isolation latches,
// EMU boot pins and system reset.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

[[nodiscard]] int32_t SetDot7Bypass(JSC_Handle* handle, uint8_t value, uint8_t explicitValue);
[[nodiscard]] int32_t SetLoopback(JSC_Handle* handle, uint8_t value, uint8_t explicitValue);
[[nodiscard]] int32_t SetIsolate(JSC_Handle* handle, uint8_t value, uint8_t explicitValue);
// Feature-1 command word from the boot settings; false for an unknown value.
[[nodiscard]] bool BootPinCommand(const JSC_Handle* handle, uint32_t* command);
[[nodiscard]] int32_t ApplyBootPins(JSC_Handle* handle);

// Slot 37.
int32_t JSC_CALL ControlProbeFeature(JSC_Handle* handle, uint32_t feature, uint8_t queryOnly,
                                     uint8_t* available, uint32_t command, uint8_t settle);

}  // namespace lp3
