#include "transport/bridge.h"

#include <algorithm>

#include "core/probe_block.h"
#include "transport/timebase.h"

namespace lp3 {

void BridgeDeleter::operator()(Bridge* bridge) const noexcept {
    delete bridge;
}

namespace {

// An answer that is not there at the first look is at least a USB transfer
// away: looking again at once only spins the host's core (thousands of
// looks for one answer). Between looks the wait sleeps, first briefly, then
// longer up to the latency timer's period, by which the bridge sends what
// it holds. The last pause ends at the deadline, with one more look there.
constexpr uint32_t kFirstPauseMicros = 50;
constexpr uint32_t kLongestPauseMicros = 1000;

}  // namespace

bool AwaitWaiting(Bridge& bridge, const TimeSource& time, uint32_t size, uint32_t limitMicros,
                  uint32_t* waiting) {
    if (bridge.Waiting(waiting) != BridgeStatus::kOk) {
        return false;
    }
    if (*waiting >= size) {
        return true;
    }
    const Stopwatch watch = StartStopwatch(time);
    uint32_t pause = kFirstPauseMicros;
    for (;;) {
        const uint64_t elapsed = ElapsedMicros(time, watch);
        if (elapsed >= limitMicros) {
            return true;
        }
        const uint64_t left = limitMicros - elapsed;
        const bool last = left <= pause;
        PauseMicros(time, last ? static_cast<uint32_t>(left) : pause);
        pause = std::min(pause * 2, kLongestPauseMicros);
        if (bridge.Waiting(waiting) != BridgeStatus::kOk) {
            return false;
        }
        if (*waiting >= size || last) {
            return true;
        }
    }
}

BridgeStatus Bridge::ReceiveFirst(std::span<uint8_t> into, const TimeSource& time,
                                  uint32_t limitMicros) {
    const auto size = static_cast<uint32_t>(into.size());
    uint32_t waiting = 0;
    if (!AwaitWaiting(*this, time, size, limitMicros, &waiting)) {
        return BridgeStatus::kNoCount;
    }
    if (waiting < size) {
        return BridgeStatus::kTimedOut;
    }
    uint32_t got = 0;
    return Read(into, &got) == BridgeStatus::kOk && got == size ? BridgeStatus::kOk
                                                                : BridgeStatus::kFailed;
}

BridgeStatus ReceiveByPolling(Bridge& bridge, const TimeSource& time, std::span<uint8_t> into,
                              uint32_t limitMicros) {
    const auto size = static_cast<uint32_t>(into.size());
    uint32_t waiting = 0;
    if (!AwaitWaiting(bridge, time, size, limitMicros, &waiting)) {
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
