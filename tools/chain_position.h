// Addressing one device of a detected chain: the bits clocked around its
// register so that it alone takes a scan's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/scan_ops.h"

namespace lp3::tool {

// One register length per device, nearest the probe's TDI first; an empty
// entry is a length the chain report cannot tell.
using RegisterLengths = std::vector<std::optional<uint32_t>>;

// Which register of every device a scan passes through.
enum class ChainRegister {
    kInstruction,     // the instruction registers
    kDataAfterReset,  // IDCODE (32 bits) where there is one, else BYPASS
    kDataBypass,      // BYPASS everywhere (1 bit)
};

[[nodiscard]] RegisterLengths LengthsOf(const ChainReport& report, ChainRegister which);

struct Ambles {
    uint32_t pre = 0;
    uint32_t post = 0;
};

enum class AmbleResult { kOk, kNoSuchDevice, kUnknownLength };

// The preamble is clocked first, so it ends up in the devices nearest TDO,
// those after the target; the postamble fills the devices before it. The
// target's own length is not needed. On kUnknownLength `unknown` is the
// first device whose length is missing; a target past the chain (or a null
// output) is kNoSuchDevice.
[[nodiscard]] AmbleResult AmblesAround(const RegisterLengths& lengths, size_t target,
                                       Ambles* ambles, size_t* unknown);

}  // namespace lp3::tool
