// Test clock frequencies as the component takes them: a packed value
// 2^e * (1 + m/64) MHz with e a signed byte in bits 15..8 and m in bits 7..0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lp3::tool {

// "10MHz", "500 kHz", "91.5Hz", "2.5" (megahertz without a unit). False when
// the text is no positive frequency.
[[nodiscard]] bool ParseFrequencyText(std::string_view text, double* hertz);
// The nearest packed value; false when e would not fit its byte.
[[nodiscard]] bool PackHertz(double hertz, uint32_t* packed);
[[nodiscard]] double UnpackHertz(uint32_t packed);

// The clock the high-speed bridge runs for a packed request: the fastest
// base / (1 + divisor) at or below it over the 30 MHz and 6 MHz bases, the
// slowest setting (6 MHz / 65536) below that. The component sends the same
// divisor, so this is the clock the TAPs see.
[[nodiscard]] double RunningHertz(uint32_t packed);
// "7.5 MHz", "500 kHz", "91.6 Hz": three significant digits in the largest
// unit that keeps the number at 1 or more.
[[nodiscard]] std::string FormatHertz(double hertz);

// A test clock program by keyword ("specific", "adaptive" ...) or number 0..12.
[[nodiscard]] bool ParseClockProgram(std::string_view text, uint32_t* program);

}  // namespace lp3::tool
