// Stale bytes in the bridge's receive queue: a capture is never taken from
// the wrong bytes (the exchange fails instead), and once the failure
// refinement has resynchronised the probe the captures are right again.
#include <gtest/gtest.h>

#include <cstdint>

#include "boundary/lifecycle.h"
#include "engine/operations.h"
#include "engine/scan.h"
#include "engine/tap.h"
#include "sim/bridge.h"
#include "sim/call_log.h"
#include "tests/robust/scenario.h"
#include "tests/support/routes.h"

namespace lp3::test {
namespace {

// Where in the capturing exchange the stale bytes turn up.
enum class Moment : uint8_t {
    kBeforeScan,        // left over from earlier
    kAfterWrite,        // arrive while the answer is awaited
    kAfterQueueStatus,  // arrive between the count and the read
};

struct StaleCase {
    const char* name;
    Moment moment;
    uint32_t count;
    // The exchange that sees them must fail; later ones may meet them too.
    bool scanMustFail;
};

class StaleAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t status = JSC_OK;
        handle_ = probe_.CreateHandle(0, &status);
        ASSERT_EQ(status, JSC_OK);
        uint8_t first = 0;
        ASSERT_EQ(Connect(handle_, &first), JSC_OK);
        ExpectedIdcodeWords(want_);
    }
    void TearDown() override {
        probe_.world.observer = nullptr;
        uint8_t last = 0;
        (void)Disconnect(handle_, &last);
        EXPECT_EQ(probe_.DeleteHandle(handle_), JSC_OK);
    }

    // Arms the injection for the next capturing exchange.
    void Arm(Moment moment, uint32_t count) {
        auto inject = [this, count] { probe_.world.InjectStaleBytes(probe_.Device(), 0, count); };
        if (moment == Moment::kBeforeScan) {
            inject();
            return;
        }
        const sim::Call after =
            moment == Moment::kAfterWrite ? sim::Call::Write : sim::Call::GetQueueStatus;
        // The move to Test-Logic-Reset is staged and goes out with the scan
        // in its one write.
        armed_ = true;
        probe_.world.observer = [this, after, inject](const sim::CallRecord& record) {
            if (!armed_ || record.call != after) {
                return;
            }
            armed_ = false;
            inject();
        };
    }

    // A capture either fails and leaves the words alone, or is right.
    ::testing::AssertionResult CaptureFailsOrIsRight(int32_t* statusOut) {
        uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
        const int32_t status = CaptureIdcodes(handle_, got);
        *statusOut = status;
        if (status == JSC_OK) {
            if (got[0] == want_[0] && got[1] == want_[1] && got[2] == want_[2]) {
                return ::testing::AssertionSuccess();
            }
            return ::testing::AssertionFailure() << "success with a wrong capture " << std::hex
                                                 << got[0] << " " << got[1] << " " << got[2];
        }
        if (got[0] != kSentinel || got[1] != kSentinel || got[2] != kSentinel) {
            return ::testing::AssertionFailure() << "failure " << status << " wrote the capture";
        }
        return ::testing::AssertionSuccess();
    }

    // A capture of the identification codes goes through and is right.
    void ExpectIdcodesRead() {
        uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
        ASSERT_EQ(CaptureIdcodes(handle_, got), JSC_OK);
        EXPECT_EQ(got[0], want_[0]);
        EXPECT_EQ(got[1], want_[1]);
        EXPECT_EQ(got[2], want_[2]);
    }

    SimProbe probe_;
    JSC_Handle* handle_ = nullptr;
    uint32_t want_[3] = {};
    bool armed_ = false;
};

TEST_F(StaleAnswers, NeverShiftACaptureAndResyncRestoresIt) {
    const StaleCase cases[] = {
        {"one byte left over", Moment::kBeforeScan, 1, true},
        {"a full reply's worth left over", Moment::kBeforeScan, 11, true},
        {"two bytes while waiting", Moment::kAfterWrite, 2, true},
        // Behind the counted answer: this read is right, the next one meets them.
        {"three bytes after the count", Moment::kAfterQueueStatus, 3, false},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Arm(c.moment, c.count);
        int32_t status = JSC_OK;
        EXPECT_TRUE(CaptureFailsOrIsRight(&status));
        if (c.scanMustFail) {
            EXPECT_EQ(status, JSC_ERR_BAD_REPLY);
        }
        probe_.world.observer = nullptr;
        // Without a resync the junk may still sit there: fail or be right.
        int32_t next = JSC_OK;
        EXPECT_TRUE(CaptureFailsOrIsRight(&next));
        if (status != JSC_OK || next != JSC_OK) {
            // No fault input explains the failure: the status stays.
            EXPECT_EQ(RefineFailure(handle_, JSC_ERR_BAD_REPLY), JSC_ERR_BAD_REPLY);
        }
        EXPECT_EQ(probe_.world.ChannelOf(probe_.Device()).rx.size(), 0u);
        ExpectIdcodesRead();
    }
}

// The refinement through the operation table's slot drains the queue too.
TEST_F(StaleAnswers, RefinementDrainsWhatTheQueueHolds) {
    probe_.world.InjectStaleBytes(probe_.Device(), 0, 5);
    EXPECT_EQ(RefineFailure(handle_, JSC_ERR_READ_FAILED), JSC_ERR_READ_FAILED);
    EXPECT_TRUE(probe_.world.ChannelOf(probe_.Device()).rx.empty());
    ExpectIdcodesRead();
}

// A refinement whose resync fails, or whose restore write is cut, leaves
// the bridge's lines undriven and perhaps old answers queued: scans then
// fail without sending instead of reading the pull-ups as data, until a
// refinement resynchronises and restores the bridge.
TEST_F(StaleAnswers, ScansFailUntilTheBridgeIsRestored) {
    enum class Cut : uint8_t { kBitModeCall, kRestoreWrite };
    for (const Cut cut : {Cut::kBitModeCall, Cut::kRestoreWrite}) {
        SCOPED_TRACE(cut == Cut::kBitModeCall ? "bit-mode call fails" : "restore write cut");
        bool armed = false;
        if (cut == Cut::kBitModeCall) {
            probe_.world.InjectStaleBytes(probe_.Device(), 0, 3);
            sim::FailCall(probe_.world.faults, sim::Call::SetBitMode, 1);
            armed = true;
        }
        probe_.world.observer = [&](const sim::CallRecord& record) {
            // After MPSSE is entered again the lines and the clock are set
            // up before anything is read: the next write is the restore's.
            if (!armed && record.call == sim::Call::SetBitMode && record.args.size() >= 2 &&
                record.args[1] == 0x02) {
                probe_.world.faults.shortWrite = 0;
                armed = true;
            }
        };
        EXPECT_EQ(RefineFailure(handle_, JSC_ERR_BAD_REPLY), JSC_ERR_BAD_REPLY);
        probe_.world.observer = nullptr;
        ASSERT_TRUE(armed);
        EXPECT_FALSE(probe_.world.faults.shortWrite.has_value());
        for (int attempt = 0; attempt < 2; ++attempt) {
            const size_t mark = probe_.world.Log().size();
            uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
            EXPECT_EQ(CaptureIdcodes(handle_, got), JSC_ERR_PROBE_OUT_OF_STEP) << attempt;
            EXPECT_EQ(got[0], kSentinel) << attempt;
            EXPECT_EQ(got[2], kSentinel) << attempt;
            // Scans without capture are refused alike, with the same status.
            const JSC_ScanRoute dr = lp3::test::Route(2, JSC_TAP_RUN_TEST_IDLE);
            const JSC_ScanRequest out = lp3::test::OneRepetition(32, got);
            EXPECT_EQ(ScanOut(handle_, &dr, &out), JSC_ERR_PROBE_OUT_OF_STEP) << attempt;
            EXPECT_EQ(ScanConstant(handle_, &dr, &out), JSC_ERR_PROBE_OUT_OF_STEP) << attempt;
            EXPECT_EQ(probe_.world.Log().size(), mark) << attempt;
        }
        EXPECT_EQ(RefineFailure(handle_, JSC_ERR_PROBE_OUT_OF_STEP), JSC_ERR_PROBE_OUT_OF_STEP);
        EXPECT_TRUE(probe_.world.ChannelOf(probe_.Device()).rx.empty());
        ExpectIdcodesRead();
    }
}

// Out of MPSSE the lines float, TRSTn with them, and the chain is reset:
// after a refinement the recorded state is unknown, and a scan from there
// still captures the instruction registers right.
TEST_F(StaleAnswers, AResyncLeavesTheTapStateUnknown) {
    const JSC_ScanRoute idle = MoveRoute(JSC_TAP_RUN_TEST_IDLE);
    ASSERT_EQ(MoveTapState(handle_, &idle, 0, 1), JSC_OK);
    EXPECT_EQ(RefineFailure(handle_, JSC_ERR_BAD_REPLY), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(probe_.Bridge().DeviceState(0), sim::TapState::kTestLogicReset);
    uint32_t state = JSC_TAP_RUN_TEST_IDLE;
    ASSERT_EQ(GetTapState(handle_, &state), JSC_OK);
    EXPECT_EQ(state, JSC_TAP_UNKNOWN);

    // Each instruction register captures ...01; the one nearest TDO first.
    uint32_t want = 0;
    uint32_t bits = 0;
    for (size_t d = 3; d-- > 0;) {
        want |= 1u << bits;
        bits += kSimIrLengths[d];
    }
    const uint32_t ones = (1u << bits) - 1;
    uint32_t got = kSentinel;
    const JSC_ScanRoute route = ScanRoute(1, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request{1, 0, bits, 0, &ones, &got};
    ASSERT_EQ(ScanInOut(handle_, &route, &request), JSC_OK);
    EXPECT_EQ(got, want);
    EXPECT_EQ(probe_.Bridge().DeviceState(0), sim::TapState::kRunTestIdle);
}

}  // namespace
}  // namespace lp3::test
