// A bridge double for the queue's tests: it keeps every write, answers
// each write with the bytes its responder gives, and keeps them waiting
// until they are read. Receive follows the contract exactly, with no time;
// the members the queue never calls refuse, as the null bridge's do.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "transport/null_bridge.h"
#include "transport/timebase.h"

namespace lp3::test {

class FakeBridge final : public NullBridge {
public:
    std::vector<std::vector<uint8_t>> writes;
    std::deque<uint8_t> waiting;
    // The answer the bridge gives to one write.
    std::function<std::vector<uint8_t>(std::span<const uint8_t>)> responder;
    bool failWrite = false;
    bool shortWrite = false;
    uint32_t waitingCalls = 0;
    uint32_t bufferedCalls = 0;

    // Stands for a device that is open and set up: the queue asks no more.
    const void* Device() const override { return this; }

    BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) override {
        if (failWrite) {
            *put = 0;
            return BridgeStatus::kFailed;
        }
        const size_t n = shortWrite ? bytes.size() - 1 : bytes.size();
        writes.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        *put = static_cast<uint32_t>(n);
        if (responder) {
            for (uint8_t b : responder(bytes.first(n))) {
                waiting.push_back(b);
            }
        }
        return BridgeStatus::kOk;
    }
    BridgeStatus Waiting(uint32_t* count) override {
        ++waitingCalls;
        *count = static_cast<uint32_t>(waiting.size());
        return BridgeStatus::kOk;
    }
    // What a library that reads the bus only when asked holds already.
    BridgeStatus Buffered(uint32_t* count) override {
        ++bufferedCalls;
        *count = static_cast<uint32_t>(waiting.size());
        return BridgeStatus::kOk;
    }
    BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) override {
        const size_t n = std::min(into.size(), waiting.size());
        for (size_t i = 0; i < n; ++i) {
            into[i] = waiting.front();
            waiting.pop_front();
        }
        *got = static_cast<uint32_t>(n);
        return BridgeStatus::kOk;
    }
    // The oldest answer as a bridge of the vendor's driver finds it.
    BridgeStatus ReceiveFirst(std::span<uint8_t> into, const TimeSource& time,
                              uint32_t limitMicros) override {
        return Bridge::ReceiveFirst(into, time, limitMicros);
    }
    BridgeStatus Receive(std::span<uint8_t> into, uint32_t) override {
        if (waiting.size() < into.size()) {
            return BridgeStatus::kTimedOut;
        }
        if (waiting.size() > into.size()) {
            return BridgeStatus::kTooMany;
        }
        uint32_t got = 0;
        return Read(into, &got);
    }
};

// A clock that moves one second at every look, so that a wait for an
// answer that is not there ends after a few looks.
inline const TimeSource& HastyTime() {
    static uint32_t millis = 0;
    static const TimeSource time{nullptr, [](void*) -> uint32_t { return millis += 1000; },
                                 [](void*, int64_t* f) {
                                     *f = 0;
                                     return false;
                                 },
                                 [](void*) -> int64_t { return 0; }, [](void*, uint32_t) {}};
    return time;
}

}  // namespace lp3::test
