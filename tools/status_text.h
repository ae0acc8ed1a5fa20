// Names and one-line meanings of the component's statuses, and the board key
// that each code of the settings families stands for.
#pragma once

#include <cstdint>
#include <string>

namespace lp3::tool {

// "JSC_ERR_NO_TARGET", or null for a value the header does not name.
[[nodiscard]] const char* StatusName(int32_t status);
[[nodiscard]] const char* StatusMeaning(int32_t status);
// The key whose bad value the code reports ("ORBEX.TCLK_PROGRAM" for -300),
// or null for the general codes.
[[nodiscard]] const char* StatusKey(int32_t status);
// "JSC_ERR_NO_TARGET (-182): the target-presence status reads inactive".
[[nodiscard]] std::string DescribeStatus(int32_t status);

}  // namespace lp3::tool
