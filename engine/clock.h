// Test clock programming: frequency to divisor, adaptive clocking, clock-fail
// detection and capped clock runs.
//
// The settle clocks of ProgramClock (and so SetTestClock) and the priming
// clocks of PrimeClockFailDetector hold TMS where it keeps the TAP: high in
// Test-Logic-Reset, low in Run-Test/Idle and Pause-DR/IR. Exit1-DR/IR goes
// on to Pause with TMS low, an unknown state to Test-Logic-Reset with TMS
// high; the tracked state follows. In Shift-DR/IR, where every clock shifts
// the register, they are refused with JSC_ERR_WRONG_STATE before anything
// is changed or sent.
#pragma once

#include <cstdint>

#include "protocol/clock.h"
#include "core/device_class.h"
#include "core/handle.h"
#include "core/settings.h"

namespace lp3 {

// Clocks one stream carries; longer runs go out as several streams.
inline constexpr uint32_t kMaxClocksPerRun = (kBufferSize - 64) * 8;

[[nodiscard]] int32_t SetClockFrequency(JSC_Handle* handle, PackedFrequency p);
[[nodiscard]] int32_t ProgramClock(JSC_Handle* handle);
[[nodiscard]] int32_t SetTestClockNow(JSC_Handle* handle, uint32_t program, PackedFrequency p);
[[nodiscard]] int32_t SetAdaptiveClocking(JSC_Handle* handle, uint8_t on, uint8_t explicitValue);
[[nodiscard]] int32_t SetClockFailDetection(JSC_Handle* handle, uint8_t enable);
[[nodiscard]] int32_t PrimeClockFailDetector(JSC_Handle* handle);
[[nodiscard]] int32_t RunCappedClocks(JSC_Handle* handle, uint32_t state, uint32_t count,
                                      uint32_t halfPeriodUs);

// Slot 47.
int32_t JSC_CALL SetTestClock(JSC_Handle* handle, uint32_t unused, uint32_t program,
                              uint32_t packedFrequency);

}  // namespace lp3
