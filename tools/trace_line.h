// A line of a trace of USB library calls, as the tracing shim and the
// virtual probe write it, read back into its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lp3::tool {

// One trace line: `[%8llu us ]Call [hN] ["text"] 0x.. -> status[ : bytes][ (xN)]`.
struct TraceLine {
    bool stamped = false;
    uint64_t micros = 0;
    std::string call;    // "Write"
    std::string handle;  // "h1"; empty when the call names none
    std::vector<uint64_t> args;
    int64_t status = 0;
    bool withBytes = false;  // a " :" part, though it may hold no byte
    std::vector<uint8_t> bytes;
    uint64_t count = 1;  // a run of identical calls folded into the line
};
// False when the text is not of that shape.
[[nodiscard]] bool ParseTraceLine(std::string_view text, TraceLine* out);

// The text without the spaces and line ends that close it.
[[nodiscard]] std::string_view TrimLineEnd(std::string_view text);

}  // namespace lp3::tool
