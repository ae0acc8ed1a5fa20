#include "engine/scan_path.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/path_log.h"
#include "engine/pins.h"
#include "tests/support/bare_probe.h"

namespace lp3 {
namespace {

constexpr uint32_t kGroup = kLogGroupStart;

// A probe whose TRSTn is wired (active low) and whose handle has a path
// log 1 of the given capacity.
class ScanPath : public ::testing::Test {
protected:
    void SetUp() override {
        probe_.block()->signals[kTrstN] = SignalEntry{0x0100, 1, 1, 1};
        probe_.block()->pinDirection = 0x0100;
        SetTestReset(false);
    }
    void TearDown() override { (void)FreePathLog(&probe_.handle()->pathLog1); }

    void MakeLog(uint32_t capacity) {
        ASSERT_EQ(NewPathLog(&probe_.handle()->pathLog1, capacity), JSC_OK);
    }
    void SetTestReset(bool asserted) {
        ASSERT_EQ(SetSignal(probe_.handle(), kTrstN, asserted ? 1 : 0), JSC_OK);
    }
    bool TestResetAsserted() {
        uint8_t level = 0;
        EXPECT_EQ(GetSignal(probe_.handle(), kTrstN, &level), JSC_OK);
        return level != 0;
    }
    std::vector<uint32_t> Events() {
        const PathLog* log = probe_.handle()->pathLog1;
        return std::vector<uint32_t>(log->entries, log->entries + log->count);
    }
    size_t Written() { return probe_.driver()->AllWritten().size(); }

    test::BareProbe probe_;
};

TEST_F(ScanPath, RecordsItsEventsInOrder) {
    struct Case {
        const char* what;
        JSC_ScanPathRequest request;
        bool asserted;
        std::vector<uint32_t> events;
    };
    const std::vector<uint32_t> tail = {8, 28, 31, 22, 25, kGroup, 0, 40};
    auto with = [&](std::vector<uint32_t> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"pulse from released", {0, 0, 0, 1, 1, 1}, false, with({42, 57, 45})},
        {"no pulse asked", {0, 0, 0, 0, 0, 1}, false, with({57, 45})},
        {"release of an asserted reset", {0, 0, 0, 0, 0, 1}, true, with({43, 57, 45})},
        {"asserted reset with pulse", {0, 0, 0, 1, 1, 1}, true, with({43, 57, 45})},
        {"kept state leaves the reset alone", {0, 0, 1, 1, 1, 1}, true, with({57, 45})},
    };
    for (const Case& c : cases) {
        MakeLog(64);
        SetTestReset(c.asserted);
        EXPECT_EQ(InitialiseScanPath(probe_.handle(), &c.request), JSC_OK) << c.what;
        EXPECT_EQ(Events(), c.events) << c.what;
        EXPECT_EQ(TestResetAsserted(), c.asserted && c.request.keepState != 0) << c.what;
    }
}

TEST_F(ScanPath, TheFourthEventOfAFullLogFails) {
    MakeLog(3);
    const JSC_ScanPathRequest request{0, 0, 0, 1, 1, 1};
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_ERR_LOG_FULL);
    EXPECT_EQ(Events(), (std::vector<uint32_t>{42, 57, 45}));

    // With overflow allowed the extra events are dropped instead.
    MakeLog(3);
    SetLogOverflow(probe_.handle()->pathLog1, 1);
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_OK);
    EXPECT_EQ(Events(), (std::vector<uint32_t>{42, 57, 45}));
}

TEST_F(ScanPath, ConnectsRequestEmptiesTheLogAndStopsRecording) {
    MakeLog(8);
    RestartPathLog(probe_.handle()->pathLog1, 1);
    ASSERT_EQ(LogEvent(probe_.handle()->pathLog1, 99), JSC_OK);
    const JSC_ScanPathRequest request{0, 0, 0, 1, 1, 0};
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_OK);
    EXPECT_EQ(probe_.handle()->pathLog1->count, 0u);
    EXPECT_EQ(probe_.handle()->pathLog1->recording, 0);
    // The reset was pulsed and is released again.
    EXPECT_GT(Written(), 0u);
    EXPECT_FALSE(TestResetAsserted());
    EXPECT_EQ(probe_.block()->tapState, JSC_TAP_TEST_LOGIC_RESET);
}

TEST_F(ScanPath, UnequalTestResetBytesChangeNothing) {
    MakeLog(8);
    RestartPathLog(probe_.handle()->pathLog1, 1);
    ASSERT_EQ(LogEvent(probe_.handle()->pathLog1, 99), JSC_OK);
    const JSC_ScanPathRequest request{1, 1, 0, 1, 0, 1};
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Events(), (std::vector<uint32_t>{99}));
    EXPECT_EQ(Written(), 0u);
}

TEST_F(ScanPath, WithoutPathLogsLoggingIsHarmless) {
    const JSC_ScanPathRequest request{0, 0, 0, 1, 1, 1};
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_OK);
}

TEST_F(ScanPath, KeptStateMovesOnlyFromAnUnsettledTapState) {
    struct Case {
        uint32_t recorded;
        uint32_t after;
    };
    const Case cases[] = {
        {JSC_TAP_RUN_TEST_IDLE, JSC_TAP_RUN_TEST_IDLE},
        {JSC_TAP_PAUSE_IR, JSC_TAP_PAUSE_IR},
        {JSC_TAP_UNKNOWN, JSC_TAP_TEST_LOGIC_RESET},
        {JSC_TAP_EXIT1_DR, JSC_TAP_TEST_LOGIC_RESET},
    };
    const JSC_ScanPathRequest request{1, 0, 1, 0, 0, 0};
    for (const Case& c : cases) {
        probe_.block()->tapState = c.recorded;
        EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_OK) << c.recorded;
        EXPECT_EQ(probe_.block()->tapState, c.after) << c.recorded;
    }
}

TEST_F(ScanPath, NullArgumentsAndAMissingBlockAreRefused) {
    const JSC_ScanPathRequest request{0, 0, 1, 0, 0, 0};
    EXPECT_EQ(InitialiseScanPath(nullptr, &request), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), nullptr), JSC_ERR_BAD_ARGUMENT);
    probe_.handle()->block = nullptr;
    EXPECT_EQ(InitialiseScanPath(probe_.handle(), &request), JSC_ERR_BAD_ARGUMENT);
    probe_.handle()->block = probe_.block();
}

}  // namespace
}  // namespace lp3
