// Test clock programming: frequency to divisor, adaptive clocking, clock-fail
// detection and capped clock runs.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "core/settings.h"

namespace lp3 {

inline constexpr PackedFrequency PackFrequency(int8_t e, uint8_t m) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(e)) << 8) | m;
}
inline constexpr int8_t FrequencyExponent(PackedFrequency p) {
    return static_cast<int8_t>(static_cast<uint8_t>(p >> 8));
}
// A key that orders packed frequencies: signed exponent, then mantissa.
inline constexpr int32_t FrequencyOrder(PackedFrequency p) {
    return FrequencyExponent(p) * 256 + static_cast<int32_t>(p & 0xFF);
}

// The frequency presets.
inline constexpr PackedFrequency kFreqLowest = PackFrequency(-14, 32);   // 91.55 Hz
inline constexpr PackedFrequency kFreqSuperLow = PackFrequency(-11, 0);  // 488.28 Hz
inline constexpr PackedFrequency kFreqMinimum = PackFrequency(-1, 0);    // 500 kHz
inline constexpr PackedFrequency kFreq1MHz = PackFrequency(0, 0);
inline constexpr PackedFrequency kFreq2MHz = PackFrequency(1, 0);
inline constexpr PackedFrequency kFreq4MHz = PackFrequency(2, 0);
inline constexpr PackedFrequency kFreq5MHz = PackFrequency(2, 16);
inline constexpr PackedFrequency kFreq6MHz = PackFrequency(2, 32);  // class 4 limit
inline constexpr PackedFrequency kFreq10MHz = PackFrequency(3, 16);
inline constexpr PackedFrequency kFreqLegacy = PackFrequency(3, 19);         // 10.375 MHz
inline constexpr PackedFrequency kFreqDot7 = PackFrequency(4, 36);           // 25 MHz
inline constexpr PackedFrequency kFreq30MHz = PackFrequency(4, 56);          // class 6 limit
inline constexpr PackedFrequency kFreqExchange = PackFrequency(5, 6);        // 35 MHz
inline constexpr PackedFrequency kFreqAdaptive = PackFrequency(5, 32);       // 48 MHz
inline constexpr PackedFrequency kFreqMaximum = PackFrequency(6, 0);         // 64 MHz
inline constexpr PackedFrequency kFreqKiloDivisor = PackFrequency(9, 61);    // 1000
inline constexpr PackedFrequency kFreqHertzDivisor = PackFrequency(19, 58);  // about 10^6

// Highest frequency SetTestClock takes on a device class.
inline constexpr PackedFrequency HighestFrequency(uint32_t deviceClass) {
    return deviceClass == 6 ? kFreq30MHz : kFreq6MHz;
}

// Hertz of a packed frequency, truncated.
uint64_t DecodeFrequency(PackedFrequency p);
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
