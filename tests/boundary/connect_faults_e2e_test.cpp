// Bring-ups that fail on the virtual probe: the status connect answers, the
// probe closed under the other handle of the block, and both handles
// released without leaving anything behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "tests/boundary/e2e_support.h"
#include "transport/probe.h"

namespace lp3::test {
namespace {

using Arm = std::function<void(SimProbe&)>;

// Two handles on one probe; the first one connects.
struct Pair {
    explicit Pair(const std::string& board) : probe(board) {
        entries = ShareEntryCount();
        a = probe.CreateHandle();
        b = probe.CreateHandle();
    }
    int32_t ConnectFirst(const Arm& arm) {
        arm(probe);
        from = probe.world.Log().size();
        uint8_t first = 0;
        return Connect(a, &first);
    }
    std::vector<Bytes> Writes() const { return WritesSince(probe.world, from); }

    SimProbe probe;
    uint32_t entries = 0;
    size_t from = 0;
    JSC_Handle* a = nullptr;
    JSC_Handle* b = nullptr;
};

// Writes of a connect that goes through, and how many of them come before
// the bypass sequence.
struct CleanRun {
    size_t writes = 0;
    size_t beforeBypass = 0;
};

CleanRun DryRun(const std::string& board, const Arm& arm) {
    Pair pair(board);
    CleanRun run;
    if (pair.ConnectFirst(arm) != JSC_OK) {
        return run;
    }
    const std::vector<Bytes> writes = pair.Writes();
    run.writes = writes.size();
    run.beforeBypass = writes.size();
    for (size_t i = 0; i < writes.size(); ++i) {
        if (CountPattern({writes[i]}, kIrAllOnes) != 0) {
            run.beforeBypass = i;
            break;
        }
    }
    return run;
}

// After the failed connect of `a`: the probe is closed for both handles,
// `b` is refused with the closed-probe status wherever it would reach the
// bridge, and both deletions free everything.
void ExpectAbandoned(Pair& pair, bool deleteFirstOne, const std::string& what) {
    SCOPED_TRACE(what);
    JSC_Handle* a = pair.a;
    JSC_Handle* b = pair.b;
    EXPECT_EQ(a->connected, 0);
    EXPECT_EQ(a->block, nullptr);
    ASSERT_NE(b->block, nullptr);
    EXPECT_FALSE(ProbeOpen(b->block));
    EXPECT_EQ(b->block->openCount, 1u);
    EXPECT_EQ(b->block->connectCount, 0u);
    EXPECT_EQ(pair.probe.world.ChannelOf(pair.probe.Device()).openId, 0u);
    // A failure inside the latch and status interface left the block's lines
    // on the target functions, so no later read takes a status bit for a
    // fault input.
    uint8_t alternate = 1;
    EXPECT_EQ(GetSignal(b, kAlternateIo, &alternate), JSC_OK);
    EXPECT_EQ(alternate, 0);

    const size_t mark = pair.probe.world.Log().size();
    uint8_t flag = 0;
    EXPECT_EQ(Connect(b, &flag), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(b->connected, 0);
    EXPECT_EQ(Connect(a, &flag), JSC_ERR_WRONG_STATE);
    EXPECT_EQ(WritePins(b), JSC_ERR_PROBE_CLOSED);
    uint32_t faults = 0;
    EXPECT_EQ(ReadFaultInputs(b, &faults), JSC_ERR_PROBE_CLOSED);
    const JSC_ScanRoute route = DrRoute();
    const uint32_t out = 0;
    uint32_t in = 0;
    JSC_ScanRequest request{1, 0, 32, 0, &out, &in};
    EXPECT_EQ(ScanInOut(b, &route, &request), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(ScanConstant(b, &route, &request), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(pair.probe.world.Log().size(), mark);  // no vendor call reached the bus

    JSC_Handle*& firstGone = deleteFirstOne ? pair.a : pair.b;
    JSC_Handle*& secondGone = deleteFirstOne ? pair.b : pair.a;
    EXPECT_EQ(pair.probe.DeleteHandle(firstGone), JSC_OK);
    EXPECT_EQ(firstGone, nullptr);
    EXPECT_EQ(pair.probe.DeleteHandle(secondGone), JSC_OK);
    EXPECT_EQ(secondGone, nullptr);
    EXPECT_EQ(ShareEntryCount(), pair.entries);
    EXPECT_EQ(CallsSince(pair.probe.world, sim::Call::Close), 1u);
}

void FailWrite(SimProbe& probe, size_t nth) {
    sim::FailCall(probe.world.faults, sim::Call::Write, static_cast<uint32_t>(nth));
}

TEST(ConnectFaults, EachFailureAnswersItsStatusAndAbandonsTheProbe) {
    struct Case {
        const char* what;
        const char* board;
        Arm arm;
        // The last write before the bypass sequence fails as well.
        bool failLastSetupWrite;
        int32_t status;
    };
    const Arm none = [](SimProbe&) {};
    const Case cases[] = {
        {"no target", "SIM.TARGET_PRESENT = 0\n", none, false, JSC_ERR_NO_TARGET},
        {"cable cut before the connect: no presence", "",
         [](SimProbe& p) { p.Bridge().RaiseFault(sim::Fault::kCableDisconnect); }, false,
         JSC_ERR_NO_TARGET},
        {"power gone for good: the reset pulse cannot clear it", "",
         [](SimProbe& p) { p.Bridge().RaiseFault(sim::Fault::kPowerLoss); }, false,
         JSC_ERR_POWER_LOSS},
        // Counting queue polls needs answers at once: with a USB delay the
        // presence check polls many times. Its two pin reads each count the
        // queue before their write and once after it: the fifth poll is
        // the first exchange's after the check.
        {"queue status fails after the presence check", "SIM.USB_LATENCY_US = 0\n",
         [](SimProbe& p) { sim::FailCall(p.world.faults, sim::Call::GetQueueStatus, 5); }, false,
         JSC_ERR_BAD_REPLY},
        {"read fails after the presence check", "",
         [](SimProbe& p) { sim::FailCall(p.world.faults, sim::Call::Read, 3); }, false,
         JSC_ERR_READ_FAILED},
        {"write fails, no fault input", "", none, true, JSC_ERR_WRITE_FAILED},
        {"write fails, cable cut during the bring-up", "",
         [](SimProbe& p) { p.Bridge().ScheduleFault(sim::Fault::kCableDisconnect, 1); }, true,
         JSC_ERR_CABLE_DISCONNECTED},
        {"write fails, clock failure detected", "",
         [](SimProbe& p) { p.Bridge().RaiseFault(sim::Fault::kClockFail); }, true,
         JSC_ERR_CLOCK_FAIL},
    };
    bool deleteFirstOne = true;
    for (const Case& c : cases) {
        Arm arm = c.arm;
        if (c.failLastSetupWrite) {
            const CleanRun clean = DryRun(c.board, c.arm);
            ASSERT_GT(clean.beforeBypass, 0u) << c.what;
            arm = [&c, clean](SimProbe& p) {
                c.arm(p);
                FailWrite(p, clean.beforeBypass);
            };
        }
        Pair pair(c.board);
        ASSERT_NE(pair.a, nullptr) << c.what;
        ASSERT_NE(pair.b, nullptr) << c.what;
        EXPECT_EQ(pair.ConnectFirst(arm), c.status) << c.what;
        ExpectAbandoned(pair, deleteFirstOne, c.what);
        deleteFirstOne = !deleteFirstOne;
    }
}

// A failure after the DOT7_BYPASS output was set still closes the chain with
// the bypass sequence before the connect reports it.
TEST(ConnectFaults, BypassSequenceRunsAfterAFailedStep) {
    const Arm none = [](SimProbe&) {};
    const CleanRun clean = DryRun("", none);
    ASSERT_GT(clean.beforeBypass, 0u);
    Pair pair("");
    const int32_t status =
        pair.ConnectFirst([&](SimProbe& p) { FailWrite(p, clean.beforeBypass); });
    EXPECT_EQ(status, JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(CountPattern(pair.Writes(), kIrAllOnes), 3u);
    ExpectAbandoned(pair, true, "bypass after failure");
}

// Every write of a bring-up that goes through, failing in turn. Inside the
// presence check only the sample counts; a failure in the working-state
// steps fails the connect; the bypass sequence's own results are not
// examined.
TEST(ConnectFaults, EveryWriteOfTheBringUpFailingInTurn) {
    const Arm none = [](SimProbe&) {};
    const CleanRun clean = DryRun("", none);
    Pair absent("SIM.TARGET_PRESENT = 0\n");
    ASSERT_EQ(absent.ConnectFirst(none), JSC_ERR_NO_TARGET);
    const size_t presenceWrites = absent.Writes().size();
    ASSERT_GT(presenceWrites, 0u);
    ASSERT_LT(presenceWrites, clean.beforeBypass);
    ASSERT_LT(clean.beforeBypass, clean.writes);

    for (size_t k = 1; k <= clean.writes; ++k) {
        const std::string what = "write " + std::to_string(k);
        Pair pair("");
        const int32_t status = pair.ConnectFirst([k](SimProbe& p) { FailWrite(p, k); });
        if (k > presenceWrites && k <= clean.beforeBypass) {
            EXPECT_EQ(status, JSC_ERR_WRITE_FAILED) << what;
        } else if (k <= presenceWrites) {
            EXPECT_TRUE(status == JSC_OK || status == JSC_ERR_NO_TARGET) << what << ": " << status;
        } else {
            EXPECT_EQ(status, JSC_OK) << what;
        }
        if (status != JSC_OK) {
            ExpectAbandoned(pair, k % 2 == 0, what);
            continue;
        }
        // A connect that went through left the board in its working state.
        sim::Bridge& bridge = pair.probe.Bridge();
        EXPECT_TRUE(bridge.Latch().clockFailEnable) << what;
        EXPECT_FALSE(bridge.TestReset()) << what;
        EXPECT_FALSE(bridge.AlternateIo()) << what;
        EXPECT_TRUE(bridge.Dot7Bypass()) << what;
        uint8_t flag = 7;
        EXPECT_EQ(Connect(pair.b, &flag), JSC_OK) << what;
        EXPECT_EQ(flag, 0) << what;
    }
}

// A failed shutdown abandons the probe like a failed bring-up; a handle
// created afterwards opens the probe again, its connect brings it up, and
// the last deletion closes it.
TEST(ConnectFaults, FailedShutdownAndTheProbeOpenedAgain) {
    Pair pair("");
    ASSERT_EQ(pair.ConnectFirst([](SimProbe&) {}), JSC_OK);
    FailWrite(pair.probe, 1);
    uint8_t last = 0;
    EXPECT_EQ(Disconnect(pair.a, &last), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(pair.a->block, nullptr);
    ASSERT_NE(pair.b->block, nullptr);
    ProbeBlock* block = pair.b->block;
    EXPECT_FALSE(ProbeOpen(block));
    EXPECT_EQ(block->openCount, 1u);
    EXPECT_EQ(block->connectCount, 0u);
    uint8_t flag = 0;
    EXPECT_EQ(Connect(pair.b, &flag), JSC_ERR_PROBE_CLOSED);

    int32_t status = JSC_ERR_BAD_ARGUMENT;
    JSC_Handle* c = pair.probe.CreateHandle(0, &status);
    ASSERT_EQ(status, JSC_OK);
    ASSERT_EQ(c->block, block);
    EXPECT_TRUE(ProbeOpen(block));
    EXPECT_EQ(block->openCount, 2u);
    EXPECT_EQ(CallsSince(pair.probe.world, sim::Call::OpenEx), 2u);
    flag = 0;
    ASSERT_EQ(Connect(c, &flag), JSC_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(pair.probe.Bridge().Latch().clockFailEnable);
    ASSERT_EQ(Connect(pair.b, &flag), JSC_OK);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(Disconnect(c, &last), JSC_OK);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(Disconnect(pair.b, &last), JSC_OK);
    EXPECT_EQ(last, 1);

    EXPECT_EQ(pair.probe.DeleteHandle(pair.a), JSC_OK);
    EXPECT_EQ(pair.probe.DeleteHandle(c), JSC_OK);
    EXPECT_NE(pair.probe.world.ChannelOf(pair.probe.Device()).openId, 0u);
    EXPECT_EQ(pair.probe.DeleteHandle(pair.b), JSC_OK);
    EXPECT_EQ(pair.probe.world.ChannelOf(pair.probe.Device()).openId, 0u);
    EXPECT_EQ(ShareEntryCount(), pair.entries);
}

}  // namespace
}  // namespace lp3::test
