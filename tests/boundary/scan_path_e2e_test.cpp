// Scan-path initialisation on a connected virtual probe: the events in path
// log 1, the test reset and the TAP move as the chain sees them.
#include <gtest/gtest.h>

#include <vector>

#include "boundary/lifecycle.h"
#include "core/path_log.h"
#include "engine/operations.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "engine/scan_path.h"
#include "tests/boundary/e2e_support.h"

namespace lp3::test {
namespace {

class ScanPathOnVirtualProbe : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = probe_.CreateHandle(JSC_FLAG_CREATE_PATH_LOGS);
        ASSERT_NE(handle_, nullptr);
        uint8_t first = 0;
        ASSERT_EQ(Connect(handle_, &first), JSC_OK);
        ASSERT_EQ(probe_.Bridge().DeviceState(0), sim::TapState::kRunTestIdle);
    }

    std::vector<uint32_t> Events() const {
        const PathLog* log = handle_->pathLog1;
        return std::vector<uint32_t>(log->entries, log->entries + log->count);
    }
    sim::Bridge& Bridge() { return probe_.Bridge(); }

    SimProbe probe_;
    JSC_Handle* handle_ = nullptr;
};

TEST_F(ScanPathOnVirtualProbe, RecordsItsEventsAndPulsesTheTestReset) {
    const std::vector<uint32_t> tail = {8, 28, 31, 22, 25, kLogGroupStart, 0, 40};
    auto with = [&](std::vector<uint32_t> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* what;
        bool assertedBefore;
        JSC_ScanPathRequest request;
        std::vector<uint32_t> events;
        // Where the chain ends: the pulse's clocks hold Test-Logic-Reset;
        // released from a reset the component did not track, the clocks
        // run in the tracked Run-Test/Idle.
        uint32_t tracked;
        sim::TapState chain;
    };
    const Case cases[] = {
        {"pulse",
         false,
         {0, 0, 0, 1, 1, 1},
         with({42, 57, 45}),
         JSC_TAP_TEST_LOGIC_RESET,
         sim::TapState::kTestLogicReset},
        {"no pulse asked",
         false,
         {0, 0, 0, 0, 0, 1},
         with({57, 45}),
         JSC_TAP_RUN_TEST_IDLE,
         sim::TapState::kRunTestIdle},
        {"asserted reset released",
         true,
         {0, 0, 0, 0, 0, 1},
         with({43, 57, 45}),
         JSC_TAP_RUN_TEST_IDLE,
         sim::TapState::kRunTestIdle},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetSignal(handle_, kTrstN, c.assertedBefore ? 1 : 0), JSC_OK);
        ASSERT_EQ(WritePins(handle_), JSC_OK);
        ASSERT_EQ(Bridge().TestReset(), c.assertedBefore);
        ASSERT_EQ(InitialiseScanPath(handle_, &c.request), JSC_OK) << c.what;
        EXPECT_EQ(Events(), c.events) << c.what;
        EXPECT_FALSE(Bridge().TestReset()) << c.what;
        EXPECT_EQ(handle_->block->tapState, c.tracked) << c.what;
        EXPECT_EQ(Bridge().DeviceState(0), c.chain) << c.what;
        // Back to Run-Test/Idle for the next case.
        JSC_ScanRoute idle{};
        idle.exitKind = JSC_PATH_DIRECT;
        idle.endState = JSC_TAP_RUN_TEST_IDLE;
        idle.idleMode = JSC_IDLE_FROM_ARG;
        idle.ambleMode = JSC_AMBLE_NONE;
        ASSERT_EQ(MoveTapState(handle_, &idle, 0, 1), JSC_OK);
        ASSERT_EQ(WritePins(handle_), JSC_OK);
        ASSERT_EQ(Bridge().DeviceState(0), sim::TapState::kRunTestIdle);
    }
}

TEST_F(ScanPathOnVirtualProbe, AFullLogFailsAtTheFourthEvent) {
    ASSERT_EQ(FreePathLog(&handle_->pathLog1), JSC_OK);
    ASSERT_EQ(NewPathLog(&handle_->pathLog1, 3), JSC_OK);
    const JSC_ScanPathRequest request{0, 0, 0, 1, 1, 1};
    EXPECT_EQ(InitialiseScanPath(handle_, &request), JSC_ERR_LOG_FULL);
    EXPECT_EQ(Events(), (std::vector<uint32_t>{42, 57, 45}));
}

TEST_F(ScanPathOnVirtualProbe, KeptStateMovesOnlyFromAnUnsettledState) {
    const JSC_ScanPathRequest request{1, 0, 1, 0, 0, 0};
    // Run-Test/Idle is settled: no pulse, no move, no clock at all.
    const uint64_t cycles = Bridge().TckCycles();
    ASSERT_EQ(InitialiseScanPath(handle_, &request), JSC_OK);
    ASSERT_EQ(WritePins(handle_), JSC_OK);
    EXPECT_EQ(Bridge().TckCycles(), cycles);
    EXPECT_EQ(Bridge().DeviceState(0), sim::TapState::kRunTestIdle);
    EXPECT_EQ(handle_->block->tapState, JSC_TAP_RUN_TEST_IDLE);

    // An unknown state is moved to Test-Logic-Reset with the next write.
    handle_->block->tapState = JSC_TAP_UNKNOWN;
    ASSERT_EQ(InitialiseScanPath(handle_, &request), JSC_OK);
    ASSERT_EQ(WritePins(handle_), JSC_OK);
    EXPECT_GT(Bridge().TckCycles(), cycles);
    EXPECT_FALSE(Bridge().TestReset());
    EXPECT_EQ(Bridge().DeviceState(0), sim::TapState::kTestLogicReset);
    EXPECT_EQ(handle_->block->tapState, JSC_TAP_TEST_LOGIC_RESET);
}

TEST_F(ScanPathOnVirtualProbe, UnequalTestResetBytesChangeNothing) {
    const JSC_ScanPathRequest logged{0, 0, 0, 1, 1, 1};
    ASSERT_EQ(InitialiseScanPath(handle_, &logged), JSC_OK);
    const std::vector<uint32_t> before = Events();
    const uint64_t cycles = Bridge().TckCycles();
    const JSC_ScanPathRequest unequal{1, 0, 0, 1, 0, 1};
    EXPECT_EQ(InitialiseScanPath(handle_, &unequal), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Events(), before);
    EXPECT_EQ(handle_->pathLog1->recording, 1);
    ASSERT_EQ(WritePins(handle_), JSC_OK);  // nothing was staged either
    EXPECT_EQ(Bridge().TckCycles(), cycles);
    EXPECT_EQ(Bridge().DeviceState(0), sim::TapState::kTestLogicReset);
}

}  // namespace
}  // namespace lp3::test
