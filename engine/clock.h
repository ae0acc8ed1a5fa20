// Test clock programming: frequency to divisor, adaptive clocking, clock-fail
// detection and capped clock runs.
#pragma once

#include <cstdint>

#include "boundary/records.h"
#include "config/settings.h"

namespace lp3 {

inline constexpr PackedFrequency PackFrequency(int8_t e, uint8_t m) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(e)) << 8) | m;
}
// Hertz of a packed frequency, truncated.
uint64_t DecodeFrequency(PackedFrequency p);
// Divisor for f hertz at a base clock: (base - f) / f truncated, 0..0xFFFF.
uint16_t DivisorFor(double baseClock, double hertz);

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
