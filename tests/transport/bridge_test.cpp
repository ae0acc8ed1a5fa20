#include "transport/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scripted_driver.h"
#include "tests/support/virtual_time.h"

namespace lp3 {
namespace {

using test::ScriptedDriver;
using test::VirtualTime;

// Receive over a bridge that only looks at its queue: exactly the bytes
// asked, or an outcome that reads nothing; the limit counts from the first
// look, and the clock is read only while the wait waits.
TEST(ReceiveByPolling, AnswersByWhatWaitsAndReadsOnlyAnExactAnswer) {
    struct Case {
        const char* name;
        std::vector<uint8_t> waiting;  // in the queue before the call
        int failLook;                  // this look at the queue fails (1 = the first), 0 none
        int64_t shortRead;
        BridgeStatus status;
        bool clockRead;
        size_t left;  // bytes still queued afterwards
    };
    const Case cases[] = {
        {"exactly the answer", {1, 2, 3}, 0, -1, BridgeStatus::kOk, false, 0},
        {"more than asked", {1, 2, 3, 4}, 0, -1, BridgeStatus::kTooMany, false, 4},
        {"too few by the deadline", {1, 2}, 0, -1, BridgeStatus::kTimedOut, true, 2},
        {"the first look fails", {1, 2, 3}, 1, -1, BridgeStatus::kNoCount, false, 3},
        {"a look while waiting fails", {1}, 2, -1, BridgeStatus::kNoCount, true, 1},
        {"a short read", {1, 2, 3}, 0, 2, BridgeStatus::kFailed, false, 1},
    };
    constexpr uint32_t kLimitMicros = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTime time;
        time.stepNanos = 1000;
        ScriptedDriver bridge;
        bridge.receiveQueue.assign(c.waiting.begin(), c.waiting.end());
        bridge.shortRead = c.shortRead;
        int looks = 0;
        bridge.onCall = [&](const std::string& name) {
            if (name == "GetQueueStatus" && ++looks == c.failLook) {
                bridge.failCall = "GetQueueStatus";
                bridge.failOnce = true;
            }
        };
        uint8_t into[3] = {};
        EXPECT_EQ(ReceiveByPolling(bridge, time.Source(), into, kLimitMicros), c.status);
        EXPECT_EQ(time.reads != 0, c.clockRead);
        EXPECT_EQ(bridge.receiveQueue.size(), c.left);
        const bool read = c.status == BridgeStatus::kOk || c.status == BridgeStatus::kFailed;
        EXPECT_EQ(bridge.calls.back() == "Read", read);
        if (c.status == BridgeStatus::kOk) {
            EXPECT_EQ(into[2], 3);
        }
        if (c.status == BridgeStatus::kTimedOut) {
            EXPECT_GE(time.Micros(), kLimitMicros);
            EXPECT_LT(time.Micros(), kLimitMicros + 100);
        }
    }
}

// An answer that is not there at the first look is a USB transfer or a
// scan away: the wait sleeps between looks instead of looking thousands of
// times, and still sees the answer soon after it came.
TEST(ReceiveByPolling, AnAnswerOnItsWayCostsAFewLooksNotASpin) {
    struct Case {
        uint64_t arrivesNanos;
        size_t mostLooks;
    };
    const Case cases[] = {
        {200'000, 5},      // a USB transfer
        {80'000'000, 90},  // a long scan: about a look per latency period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrivesNanos);
        VirtualTime time;
        time.stepNanos = 1000;
        ScriptedDriver bridge;
        size_t looks = 0;
        bridge.onCall = [&](const std::string& name) {
            if (name != "GetQueueStatus") {
                return;
            }
            ++looks;
            if (time.nanos >= c.arrivesNanos && bridge.receiveQueue.empty()) {
                bridge.receiveQueue.assign({1, 2, 3});
            }
        };
        uint8_t into[3] = {};
        ASSERT_EQ(ReceiveByPolling(bridge, time.Source(), into, 1000000), BridgeStatus::kOk);
        EXPECT_LE(looks, c.mostLooks);
        EXPECT_GT(time.sleeps, 0u);
        // Seen within a latency period of its arrival.
        EXPECT_LT(time.nanos, c.arrivesNanos + 1'100'000);
    }
}

}  // namespace
}  // namespace lp3
