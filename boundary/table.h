// The identity record and the operation table.
#pragma once

#include <cstdint>

#include "linkport3.h"

namespace lp3 {

[[nodiscard]] int32_t CreateProperty(JSC_Property** property);
[[nodiscard]] int32_t DeleteProperty(JSC_Property** property);
[[nodiscard]] int32_t CreateInterface(JSC_Interface** table);
[[nodiscard]] int32_t DeleteInterface(JSC_Interface** table);

// The default entry point of every slot without an operation.
int32_t JSC_CALL NotSupported(JSC_Handle* handle);

}  // namespace lp3
