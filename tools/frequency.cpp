#include "tools/frequency.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/board_file.h"
#include "tools/host_abi.h"

namespace lp3::tool {

bool ParseFrequencyText(std::string_view raw, double* hertz) {
    if (hertz == nullptr) {
        return false;
    }
    const std::string text(TrimBlanks(raw));
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(number) || number <= 0.0) {
        return false;
    }
    const std::string_view unit = TrimBlanks(std::string_view(end));
    if (unit.empty()) {
        *hertz = number * kDefaultUnitHertz;
        return true;
    }
    for (const FrequencyUnit& known : kFrequencyUnits) {
        if (SameKey(unit, known.name)) {
            *hertz = number * known.hertz;
            return true;
        }
    }
    return false;
}

bool ParseClockProgram(std::string_view text, uint32_t* program) {
    static constexpr const char* kPrograms[] = {
        "nothing",  "external", "default", "reference", "specific", "automatic", "adaptive",
        "inverter", "superlow", "minimum", "legacy",    "exchange", "maximum"};
    if (program == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < std::size(kPrograms); ++i) {
        if (SameKey(text, kPrograms[i])) {
            *program = i;
            return true;
        }
    }
    uint32_t number = 0;
    if (!ParseU32Text(text, &number) || number >= std::size(kPrograms)) {
        return false;
    }
    *program = number;
    return true;
}

}  // namespace lp3::tool
