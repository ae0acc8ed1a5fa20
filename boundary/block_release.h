// Letting go of a handle's share of its probe block.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

// Releases the handle's share and clears its block. The last user of a
// block first closes its probe and destroys a bridge that a failed open left
// behind, since the block's memory goes with the share.
[[nodiscard]] int32_t LetGoOfBlock(JSC_Handle* handle);

}  // namespace lp3
