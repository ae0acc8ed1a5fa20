// Path logs: fixed-size event logs; a handle has two.
#pragma once

#include <cstdint>

#include "linkport3.h"

namespace lp3 {

struct PathLog {
    uint32_t* entries;
    uint64_t entryBytes;
    uint32_t count;
    uint32_t capacity;
    uint8_t recording;
    uint8_t allowOverflow;
};

inline constexpr uint32_t kLogGroupStart = 0xFFFFFFFF;

// JSC_ERR_BAD_ARGUMENT for a null place, a capacity of 0 or one above
// JSC_PATH_LOG_MAX_ENTRIES (the place keeps its log); JSC_ERR_NO_MEMORY out of memory.
[[nodiscard]] int32_t NewPathLog(PathLog** place, uint32_t capacity);
int32_t FreePathLog(PathLog** place);
void RestartPathLog(PathLog* log, uint8_t recording);
void SetLogOverflow(PathLog* log, uint8_t allow);
void CopyPathLog(const PathLog* log, uint32_t capacity, uint32_t* buffer, uint32_t* count,
                 uint32_t* total);
[[nodiscard]] int32_t LogEvent(PathLog* log, uint32_t value);
[[nodiscard]] int32_t LogTriple(PathLog* log, uint32_t event, uint32_t argument);

}  // namespace lp3
