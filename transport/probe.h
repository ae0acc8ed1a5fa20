// Finding, opening, setting up and closing the probe's bridge.
#pragma once

#include <cstdint>

#include "boundary/records.h"

namespace lp3 {

[[nodiscard]] int32_t OpenProbe(JSC_Handle* handle);
[[nodiscard]] int32_t CloseProbe(JSC_Handle* handle);

}  // namespace lp3
