// The path-log operation slots 28 to 33: the host creates, clears, reads
// and appends to a handle's two path logs.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

// Operation slots 28 to 33.
int32_t JSC_CALL CreatePathLog(JSC_Handle* handle, uint32_t which, uint8_t* done, uint32_t capacity,
                               uint32_t* granted);
int32_t JSC_CALL DeletePathLog(JSC_Handle* handle, uint32_t which, uint8_t* done);
int32_t JSC_CALL ResetPathLog(JSC_Handle* handle, uint32_t which, uint8_t* done);
int32_t JSC_CALL SetPathLogOverflow(JSC_Handle* handle, uint32_t which, uint8_t* done,
                                    uint8_t allow);
int32_t JSC_CALL ReadPathLog(JSC_Handle* handle, uint32_t which, uint8_t* done, uint32_t capacity,
                             uint32_t* buffer, uint32_t* count, uint32_t* total);
int32_t JSC_CALL AppendPathLog(JSC_Handle* handle, uint32_t which, uint8_t* done, uint32_t value);

}  // namespace lp3
