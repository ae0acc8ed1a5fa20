#include "core/path_log.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace lp3 {

int32_t NewPathLog(PathLog** place, uint32_t capacity) {
    if (place == nullptr || capacity == 0 || capacity > JSC_PATH_LOG_MAX_ENTRIES) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    (void)FreePathLog(place);
    auto* log = static_cast<PathLog*>(std::calloc(1, sizeof(PathLog)));
    auto* entries = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
    if (log == nullptr || entries == nullptr) {
        std::free(log);
        std::free(entries);
        return JSC_ERR_NO_MEMORY;
    }
    log->entries = entries;
    log->capacity = capacity;
    log->entryBytes = uint64_t{capacity} * sizeof(uint32_t);
    log->count = 0;
    log->recording = 0;
    log->allowOverflow = 0;
    *place = log;
    return JSC_OK;
}

int32_t FreePathLog(PathLog** place) {
    if (place == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (*place != nullptr) {
        std::free((*place)->entries);
        std::free(*place);
        *place = nullptr;
    }
    return JSC_OK;
}

void RestartPathLog(PathLog* log, uint8_t recording) {
    if (log == nullptr) {
        return;
    }
    log->recording = recording;
    log->count = 0;
    std::fill(log->entries, log->entries + log->capacity, 0u);
}

void SetLogOverflow(PathLog* log, uint8_t allow) {
    if (log != nullptr) {
        log->allowOverflow = allow;
    }
}

void CopyPathLog(const PathLog* log, uint32_t capacity, uint32_t* buffer, uint32_t* count,
                 uint32_t* total) {
    if (log == nullptr || buffer == nullptr || count == nullptr || total == nullptr) {
        return;
    }
    const uint32_t frame = log->count + 2;  // size word, entries, closing 0
    *count = 0;
    *total = frame;
    if (log->recording == 0 || capacity < 3) {
        return;
    }
    const uint32_t copied = std::min(log->count, capacity - 2);
    buffer[0] = frame;
    std::copy_n(log->entries, copied, buffer + 1);
    buffer[1 + copied] = 0;
    // The full frame size, so that the caller sees a cut frame.
    *count = frame;
}

int32_t LogEvent(PathLog* log, uint32_t value) {
    if (log == nullptr || log->recording == 0) {
        return JSC_OK;
    }
    if (log->count >= log->capacity) {
        return log->allowOverflow != 0 ? JSC_OK : JSC_ERR_LOG_FULL;
    }
    log->entries[log->count++] = value;
    return JSC_OK;
}

int32_t LogTriple(PathLog* log, uint32_t event, uint32_t argument) {
    for (const uint32_t word : {kLogGroupStart, argument, event}) {
        const int32_t status = LogEvent(log, word);
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

}  // namespace lp3
