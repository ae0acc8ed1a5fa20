// The probe's latch, status banks, its own view of the TAP state and the
// power-loss indicator, reached through ALTERNATE_IO and the EMU lines.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

[[nodiscard]] int32_t SensePowerLoss(JSC_Handle* handle, uint8_t* present, uint8_t* active);
[[nodiscard]] int32_t PulsePowerLossReset(JSC_Handle* handle, uint8_t* done);
[[nodiscard]] int32_t WriteLatch(JSC_Handle* handle, uint32_t signal, uint8_t value);
// selector: bits 0..15 the status signal, bits 16..17 the bank.
[[nodiscard]] int32_t ReadStatusBank(JSC_Handle* handle, uint32_t selector, uint8_t* value);
[[nodiscard]] int32_t ReadProbeTapState(JSC_Handle* handle);

// Probe TAP state of a 4-bit bank index, 0 for indices without a state.
uint32_t TapStateOfIndex(uint32_t index);

}  // namespace lp3
