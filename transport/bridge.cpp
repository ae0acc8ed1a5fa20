#include "transport/bridge.h"

#include "core/probe_block.h"
#include "transport/timebase.h"

namespace lp3 {

void BridgeDeleter::operator()(Bridge* bridge) const noexcept {
    delete bridge;
}

namespace {

// Polls until at least `size` bytes wait or limitMicros have passed since
// start; the count seen last goes to *waiting.
[[nodiscard]] bool PollUntil(Bridge& bridge, const TimeSource& time, uint32_t size,
                             uint32_t limitMicros, uint32_t* waiting) {
    const uint32_t start = NowMicros(time);
    for (;;) {
        if (bridge.Waiting(waiting) != BridgeStatus::kOk) {
            return false;
        }
        if (*waiting >= size || !WithinDeadline(NowMicros(time), start, limitMicros, false)) {
            return true;
        }
    }
}

}  // namespace

BridgeStatus ReceiveByPolling(Bridge& bridge, const TimeSource& time, std::span<uint8_t> into,
                              uint32_t limitMicros) {
    const auto size = static_cast<uint32_t>(into.size());
    uint32_t waiting = 0;
    // An answer that is already there costs this one look and the read.
    if (bridge.Waiting(&waiting) != BridgeStatus::kOk) {
        return BridgeStatus::kNoCount;
    }
    if (waiting < size && !PollUntil(bridge, time, size, limitMicros, &waiting)) {
        return BridgeStatus::kNoCount;
    }
    if (waiting != size) {
        return waiting < size ? BridgeStatus::kTimedOut : BridgeStatus::kTooMany;
    }
    uint32_t got = 0;
    if (bridge.Read(into, &got) != BridgeStatus::kOk || got != size) {
        return BridgeStatus::kFailed;
    }
    return BridgeStatus::kOk;
}

}  // namespace lp3
