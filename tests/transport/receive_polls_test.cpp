// How often the component looks at the receive queue for one answer on the
// virtual probe, whose answers reach the host a USB transfer after the
// bridge sends them: a handful of looks, not a spin.
#include <gtest/gtest.h>

#include <algorithm>

#include "queue/command_queue.h"
#include "sim/call_log.h"
#include "tests/support/sim_fixture.h"

namespace lp3 {
namespace {

TEST(ReceivePolls, AnAnswerOneTransferAwayCostsAFewLooks) {
    test::SimProbe probe;
    JSC_Handle* handle = probe.CreateHandle();
    ASSERT_NE(handle, nullptr);
    CommandQueue& q = handle->block->queue;
    Bridge& bridge = *handle->block->bridge;
    constexpr int kExchanges = 20;
    probe.world.ClearLog();
    for (int i = 0; i < kExchanges; ++i) {
        // One pin read: a byte of the low lines.
        uint8_t* at = QueueReserve(q, 2);
        ASSERT_NE(at, nullptr);
        at[0] = 0x81;
        at[1] = 0x87;
        QueueExpect(q, kExpectFixed, 1);
        ASSERT_EQ(ExchangeQueue(q, bridge, handle->platform->time, 1000000), JSC_OK) << i;
    }
    const auto& log = probe.world.Log();
    const auto looks = std::count_if(log.begin(), log.end(), [](const sim::CallRecord& r) {
        return r.call == sim::Call::GetQueueStatus;
    });
    // The look after the write, a few while the transfer is on its way, and
    // the first after the clear of the open that looks for stale bytes.
    EXPECT_LE(looks, 5 * kExchanges + 1);
    probe.DeleteHandle(handle);
}

TEST(ReceivePolls, TheOpensSynchronisationCostsAFewLooks) {
    test::SimProbe probe;
    probe.world.ClearLog();
    JSC_Handle* handle = probe.CreateHandle();
    ASSERT_NE(handle, nullptr);
    const auto& log = probe.world.Log();
    const auto looks = std::count_if(log.begin(), log.end(), [](const sim::CallRecord& r) {
        return r.call == sim::Call::GetQueueStatus;
    });
    // The drain of the set-up, and the wait for the sync answer, which is a
    // USB transfer away.
    EXPECT_LE(looks, 12);
    probe.DeleteHandle(handle);
}

}  // namespace
}  // namespace lp3
