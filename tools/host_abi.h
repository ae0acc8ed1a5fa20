// The host's property interface over a board file: the component reads every
// board setting through this table while a handle is created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "linkport3.h"
#include "tools/board_file.h"
#include "tools/board_keys.h"

namespace lp3::tool {

// The context handed to every host call. Properties are entry positions plus
// one; 0 stands for an absent key, whose value calls answer 0 and empty
// values (the component asks for values of absent keys on purpose).
struct HostContext {
    const Board* board = nullptr;
    bool configured = true;  // false: the host reports no configuration
    std::string lastKey;     // the last key the component looked up
    std::string failedKey;   // the key whose value could not be read as asked
    std::string failedAs;    // what it was asked as ("u32", "bool" ...)
    uint32_t lookups = 0;    // FindProperty calls so far
    AskedKeys asked;         // every key the component looked up
};

// Fills every slot: the ten the component calls and a refusing stub in the
// others, so that no entry is null.
void FillHostInterface(JSC_HostPropertyInterface* table);

// Value conversions of the host; false when the text is not such a value.
[[nodiscard]] bool ParseU32Text(std::string_view text, uint32_t* out);
[[nodiscard]] bool ParseI32Text(std::string_view text, int32_t* out);
[[nodiscard]] bool ParseBoolText(std::string_view text, uint8_t* out);

}  // namespace lp3::tool
