// Scan-path initialisation (slot 34).
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

int32_t JSC_CALL InitialiseScanPath(JSC_Handle* handle, const JSC_ScanPathRequest* request);

}  // namespace lp3
