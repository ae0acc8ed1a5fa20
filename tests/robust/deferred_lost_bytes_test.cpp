// Answer bytes lost on the way while deferred batches are in flight. A
// batch read with the next one behind it must never complete with that
// one's bytes: the loss fails the batch it struck with JSC_ERR_BAD_REPLY,
// never with a fault status read from moved samples, the batches before it
// are delivered right, and no word of it or of a later batch is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/lifecycle.h"
#include "engine/deferred.h"
#include "engine/scan.h"
#include "sim/bridge.h"
#include "sim/faults.h"
#include "tests/support/routes.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {
namespace {

constexpr uint32_t kCount = 5000;  // several batches of 32-bit captures
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Every device in BYPASS: a 32-bit capture reads three zeros, then the
// first 29 bits of what went in.
struct BypassChain {
    BypassChain() {
        handle = probe.CreateHandle();
        uint8_t first = 0;
        ok = handle != nullptr && Connect(handle, &first) == JSC_OK;
        const uint32_t ones = 0x1FFFF;
        const JSC_ScanRoute ir = Route(JSC_REGISTER_INSTRUCTION, JSC_TAP_RUN_TEST_IDLE);
        const JSC_ScanRequest select = OneRepetition(17, &ones);
        ok = ok && ScanOut(handle, &ir, &select) == JSC_OK;
    }
    SimProbe probe;
    JSC_Handle* handle = nullptr;
    bool ok = false;
};

TEST(DeferredLostAnswerBytes, FailTheBatchTheyStruckAndNoLaterOne) {
    std::vector<uint32_t> out(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        out[i] = i * 2654435761u + 1;
    }
    const uint32_t losses[] = {1, 2, 3, 5};
    // The loss takes the front of the answer of the batch written after the
    // n-th write of the run: the second batch is read with the third in
    // flight, the third with the fourth.
    for (const uint32_t nth : {1u, 2u, 3u}) {
        for (const uint32_t lost : losses) {
            SCOPED_TRACE(std::to_string(lost) + " bytes lost after write " + std::to_string(nth));
            BypassChain chain;
            ASSERT_TRUE(chain.ok);
            sim::World& world = chain.probe.world;
            uint32_t writes = 0;
            world.observer = [&](const sim::CallRecord& record) {
                if (record.call == sim::Call::Write && ++writes == nth) {
                    world.faults.dropAnswerBytes = lost;
                }
            };
            std::vector<uint32_t> in(kCount, kUntouched);
            const JSC_ScanRoute route = Route(JSC_REGISTER_DATA, JSC_TAP_RUN_TEST_IDLE);
            const JSC_ScanRequest request{kCount, 0, 32, 0, out.data(), in.data()};
            const int32_t queued = DeferScanInOut(chain.handle, &route, &request);
            uint32_t delivered = kUntouched;
            const int32_t status = SyncDeferred(chain.handle, &delivered);
            world.observer = nullptr;
            EXPECT_TRUE(queued == JSC_OK || queued == JSC_ERR_BAD_REPLY) << queued;
            EXPECT_EQ(status, JSC_ERR_BAD_REPLY);
            EXPECT_NE(chain.handle->block->outOfStep, 0);
            // The batches before the struck one, and nothing of it or after.
            EXPECT_GT(delivered, 0u);
            EXPECT_LT(delivered, kCount);
            for (uint32_t i = 0; i < kCount && delivered < kCount; ++i) {
                ASSERT_EQ(in[i], i < delivered ? out[i] << 3 : kUntouched) << "capture " << i;
            }
        }
    }
}

}  // namespace
}  // namespace lp3::test
