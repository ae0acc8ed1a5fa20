// Test clock frequencies as the component takes them: a packed value
// 2^e * (1 + m/64) MHz with e a signed byte in bits 15..8 and m in bits 7..0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/clock.h"

namespace lp3::tool {

// "10MHz", "500 kHz", "91.5Hz", "2.5" (megahertz without a unit). False when
// the text is no positive frequency.
[[nodiscard]] bool ParseFrequencyText(std::string_view text, double* hertz);
// Packing, the clock the bridge runs for a packed value, the units and
// FormatHertz are the component's own (protocol/clock.h), included here for
// the tool's users.

// A test clock program by keyword ("specific", "adaptive" ...) or number 0..12.
[[nodiscard]] bool ParseClockProgram(std::string_view text, uint32_t* program);

}  // namespace lp3::tool
