// Test clock programming: frequency to divisor, adaptive clocking, clock-fail
// detection and capped clock runs.
#pragma once

#include <cstdint>

#include "core/device_class.h"
#include "core/handle.h"
#include "core/settings.h"

namespace lp3 {

// Highest frequency SetTestClock takes on a device class.
inline constexpr PackedFrequency HighestFrequency(uint32_t deviceClass) {
    return deviceClass == kDeviceClassHighSpeed ? kFreq30MHz : kFreq6MHz;
}

// Divisor for f hertz at a base clock: (base - f) / f truncated, 0..0xFFFF.
uint16_t DivisorFor(double baseClock, double hertz);

// Clocks one stream carries; longer runs go out as several streams.
inline constexpr uint32_t kMaxClocksPerRun = (kBufferSize - 64) * 8;

// Divisor that keeps a half period of at least halfPeriodUs.
uint16_t CappedDivisor(double baseClock, uint32_t halfPeriodUs);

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
