// The chain report for scripts and for other JTAG tools: JSON, and tap
// declarations for a tool that numbers the taps from the probe's TDO.
#pragma once

#include <string>
#include <string_view>

#include "tools/scan_ops.h"

namespace lp3::tool {

// A JSON string literal of the text, quotes included.
[[nodiscard]] std::string JsonString(std::string_view text);

// One object: "devices" in the tool's order (0 nearest the probe's TDI),
// each with its place from either end, its IDCODE and fields (null without
// one) and its IR length (null when not known); "problem" when the chain
// could not be read.
[[nodiscard]] std::string ChainJson(const ChainReport& report);

// "jtag newtap" lines, nearest the probe's TDO first as that tool numbers
// them. A device whose IR length is not known cannot be declared: its line
// is left as a comment saying so.
[[nodiscard]] std::string ChainOpenocd(const ChainReport& report);

}  // namespace lp3::tool
