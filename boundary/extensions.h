// JSC_GetExtensions.
#pragma once

#include <cstdint>

#include "linkport3.h"

namespace lp3 {

[[nodiscard]] int32_t GetExtensions(JSC_Extensions* extensions);

}  // namespace lp3
