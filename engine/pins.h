// The probe's signal pins: one 16-bit image of line levels and directions in
// the shared block, the table of 18 logical signals built from the pin map,
// and the fault inputs.
#pragma once

#include <cstdint>

#include "boundary/records.h"

namespace lp3 {

[[nodiscard]] int32_t BuildSignalTable(JSC_Handle* handle);
[[nodiscard]] int32_t MapPinSetting(JSC_Handle* handle, uint32_t pinIndex);
[[nodiscard]] int32_t ApplyIdleLevels(JSC_Handle* handle);
[[nodiscard]] int32_t GetSignal(JSC_Handle* handle, uint32_t signal, uint8_t* value);
[[nodiscard]] int32_t SetSignal(JSC_Handle* handle, uint32_t signal, uint8_t value);
[[nodiscard]] int32_t SaveEmuPins(JSC_Handle* handle, uint8_t* enable, uint8_t* pin1,
                                  uint8_t* pin0);
[[nodiscard]] int32_t SetEmuPins(JSC_Handle* handle, uint8_t enable, uint8_t pin1, uint8_t pin0);
[[nodiscard]] int32_t WritePins(JSC_Handle* handle);
[[nodiscard]] int32_t ReadPins(JSC_Handle* handle);
// Append the pin read to the stream being built / merge its reply after the
// stream's reply has been read.
[[nodiscard]] int32_t QueuePinRead(JSC_Handle* handle);
[[nodiscard]] int32_t TakePinReply(JSC_Handle* handle);
[[nodiscard]] int32_t CollectFaultInputs(JSC_Handle* handle, uint32_t* faults);
[[nodiscard]] int32_t CheckFaultInputs(JSC_Handle* handle);

// Slot 38.
int32_t JSC_CALL ReadFaultInputs(JSC_Handle* handle, uint32_t* faults);

}  // namespace lp3
