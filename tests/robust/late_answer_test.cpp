// An answer that comes late, short or not at all is never taken for the
// next one. Answers cross the virtual bus's USB link, and one of them
// reaches the receive queue only after its scan has given up. The scan that lost its answer fails,
// the probe is out of step and every later scan answers so without sending, until the failure
// refinement has resynchronised it; then captures are right again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boundary/lifecycle.h"
#include "boundary/table.h"
#include "engine/pins.h"
#include "sim/call_log.h"
#include "sim/faults.h"
#include "tests/robust/scenario.h"
#include "tests/support/routes.h"

namespace lp3::test {
namespace {

// Past every reply deadline of these scans.
constexpr uint64_t kLateNanos = 1'500'000'000;

constexpr uint32_t kGeneralBits = 96;  // three general registers of 32 bits

// Instruction 0 selects every device's general data register, which gives
// back on capture what the previous scan shifted in.
int32_t SelectGeneralRegisters(const JSC_Interface* table, JSC_Handle* h) {
    static const uint32_t zeros[1] = {0};
    const JSC_ScanRoute ir = ScanRoute(1, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(17, zeros);
    return reinterpret_cast<JSC_ScanFn>(table->slot[JSC_SLOT_SCAN_OUT])(h, &ir, &request);
}

int32_t ShiftGeneral(const JSC_Interface* table, JSC_Handle* h, const uint32_t out[3],
                     uint32_t in[3]) {
    const JSC_ScanRoute dr = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(kGeneralBits, out, in);
    return reinterpret_cast<JSC_ScanFn>(table->slot[JSC_SLOT_SCAN_IN_OUT])(h, &dr, &request);
}

struct Pattern {
    uint32_t w[3];
};
Pattern PatternOf(uint32_t k) {
    return {{0x01234567u * (k + 1), 0x89ABCDEFu ^ (k * 0x11111111u), 0x0F0F0F0Fu + k}};
}

enum class Loss : uint8_t { kLate, kReadFails, kReadShort, kBytesLost };

struct LossCase {
    const char* name;
    Loss loss;
    int32_t status;  // what the scan that lost its answer answers
};

size_t WritesSince(const sim::World& world, size_t mark) {
    size_t n = 0;
    for (size_t i = mark; i < world.Log().size(); ++i) {
        n += world.Log()[i].call == sim::Call::Write ? 1 : 0;
    }
    return n;
}

TEST(LateAnswers, AreNeverTakenForTheNextScansAnswer) {
    const LossCase cases[] = {
        {"the answer arrives after its scan gave up", Loss::kLate, JSC_ERR_BAD_REPLY},
        {"the read of the answer fails", Loss::kReadFails, JSC_ERR_READ_FAILED},
        {"the read hands back part of the answer", Loss::kReadShort, JSC_ERR_READ_FAILED},
        {"answer bytes are lost", Loss::kBytesLost, JSC_ERR_BAD_REPLY},
    };
    JSC_Interface* table = nullptr;
    ASSERT_EQ(CreateInterface(&table), JSC_OK);
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimProbe probe;
        JSC_Handle* h = probe.CreateHandle();
        ASSERT_NE(h, nullptr);
        uint8_t flag = 0;
        ASSERT_EQ(Connect(h, &flag), JSC_OK);
        ASSERT_EQ(SelectGeneralRegisters(table, h), JSC_OK);
        uint32_t in[3] = {kSentinel, kSentinel, kSentinel};
        ASSERT_EQ(ShiftGeneral(table, h, PatternOf(0).w, in), JSC_OK);

        // Over the USB link a capture still gives what the last one left.
        ASSERT_EQ(ShiftGeneral(table, h, PatternOf(1).w, in), JSC_OK);
        EXPECT_EQ(in[0], PatternOf(0).w[0]);
        EXPECT_EQ(in[2], PatternOf(0).w[2]);

        switch (c.loss) {
            case Loss::kLate:
                sim::LateAnswer(probe.world.faults, 1, kLateNanos);
                break;
            case Loss::kReadFails:
                sim::FailCall(probe.world.faults, sim::Call::Read);
                break;
            case Loss::kReadShort:
                probe.world.faults.shortRead = 5;
                break;
            case Loss::kBytesLost:
                probe.world.faults.dropAnswerBytes = 3;
                break;
        }
        uint32_t lost[3] = {kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(ShiftGeneral(table, h, PatternOf(2).w, lost), c.status);
        EXPECT_EQ(lost[0], kSentinel);
        EXPECT_EQ(lost[2], kSentinel);
        sim::ClearFaults(probe.world.faults);
        // Whatever was still on its way has arrived.
        probe.world.Advance(2 * kLateNanos);

        // The bridge shifted pattern 2 in; no later scan may answer with
        // what pattern 1's scan captured, nor anything else.
        for (uint32_t k = 3; k < 6; ++k) {
            SCOPED_TRACE(k);
            const size_t mark = probe.world.Log().size();
            uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
            EXPECT_EQ(ShiftGeneral(table, h, PatternOf(k).w, got), JSC_ERR_PROBE_OUT_OF_STEP);
            EXPECT_EQ(got[0], kSentinel);
            EXPECT_EQ(got[1], kSentinel);
            EXPECT_EQ(WritesSince(probe.world, mark), 0u);
        }
        const JSC_ScanRoute idle = MoveRoute(JSC_TAP_RUN_TEST_IDLE);
        const auto move =
            reinterpret_cast<JSC_MoveTapStateFn>(table->slot[JSC_SLOT_MOVE_TAP_STATE]);
        EXPECT_EQ(move(h, &idle, 0, 1), JSC_ERR_PROBE_OUT_OF_STEP);
        uint32_t faults = 0xFF;
        const auto readFaults =
            reinterpret_cast<JSC_ReadFaultInputsFn>(table->slot[JSC_SLOT_READ_FAULT_INPUTS]);
        EXPECT_EQ(readFaults(h, &faults), JSC_ERR_PROBE_OUT_OF_STEP);

        // No fault input explains the loss; the refinement resynchronises
        // and drains what came late.
        const auto refine =
            reinterpret_cast<JSC_RefineFailureFn>(table->slot[JSC_SLOT_REFINE_FAILURE]);
        EXPECT_EQ(refine(h, c.status), c.status);
        EXPECT_TRUE(probe.world.ChannelOf(probe.Device()).inFlight.empty());
        EXPECT_TRUE(probe.world.ChannelOf(probe.Device()).rx.empty());
        uint32_t ids[3] = {kSentinel, kSentinel, kSentinel};
        uint32_t want[3] = {};
        ExpectedIdcodeWords(want);
        ASSERT_EQ(CaptureIdcodes(h, ids), JSC_OK);
        EXPECT_EQ(ids[0], want[0]);
        EXPECT_EQ(ids[1], want[1]);
        EXPECT_EQ(ids[2], want[2]);
        ASSERT_EQ(SelectGeneralRegisters(table, h), JSC_OK);
        ASSERT_EQ(ShiftGeneral(table, h, PatternOf(7).w, in), JSC_OK);
        ASSERT_EQ(ShiftGeneral(table, h, PatternOf(8).w, in), JSC_OK);
        EXPECT_EQ(in[0], PatternOf(7).w[0]);
        EXPECT_EQ(in[1], PatternOf(7).w[1]);
        EXPECT_EQ(in[2], PatternOf(7).w[2]);
        ASSERT_EQ(Disconnect(h, &flag), JSC_OK);
    }
    (void)DeleteInterface(&table);
}

// The last disconnect shuts an out-of-step probe down all the same, and the
// next connect brings it up again: both get the probe back in step first.
TEST(LateAnswers, AnOutOfStepProbeIsShutDownAndBroughtUpAgain) {
    SimProbe probe;
    JSC_Handle* h = probe.CreateHandle();
    ASSERT_NE(h, nullptr);
    uint8_t flag = 0;
    ASSERT_EQ(Connect(h, &flag), JSC_OK);
    ASSERT_TRUE(probe.Bridge().Latch().clockFailEnable);
    sim::FailCall(probe.world.faults, sim::Call::Read);
    uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
    ASSERT_EQ(CaptureIdcodes(h, got), JSC_ERR_READ_FAILED);

    EXPECT_EQ(Disconnect(h, &flag), JSC_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(probe.Bridge().Latch().clockFailEnable);
    EXPECT_NE(h->block, nullptr);

    // Out of step again before the next bring-up.
    sim::FailCall(probe.world.faults, sim::Call::Read);
    uint32_t faults = 0;
    ASSERT_EQ(ReadFaultInputs(h, &faults), JSC_ERR_READ_FAILED);
    ASSERT_EQ(Connect(h, &flag), JSC_OK);
    EXPECT_EQ(flag, 1);
    uint32_t want[3] = {};
    ExpectedIdcodeWords(want);
    ASSERT_EQ(CaptureIdcodes(h, got), JSC_OK);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    ASSERT_EQ(Disconnect(h, &flag), JSC_OK);
}

}  // namespace
}  // namespace lp3::test
