// Moves and scans end to end: the component drives the virtual probe, whose
// chain of three devices (instruction lengths 4, 5 and 8, nearest the bridge
// first) shows where the TAPs really are and what reached the registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/lifecycle.h"
#include "engine/exchange.h"
#include "engine/scan.h"
#include "sim/bridge.h"
#include "tests/engine/scan_cases.h"
#include "tests/support/case_name.h"
#include "tests/support/sim_fixture.h"

namespace lp3 {
namespace {

using sim::TapState;

// The middle device is addressed; the others are in BYPASS.
constexpr uint32_t kTarget = 1;
constexpr uint32_t kGeneralInstruction = 0x05;

uint32_t Code(TapState s) {
    switch (s) {
        case TapState::kTestLogicReset:
            return 1;
        case TapState::kRunTestIdle:
            return 2;
        case TapState::kShiftDr:
            return 3;
        case TapState::kShiftIr:
            return 4;
        case TapState::kPauseDr:
            return 5;
        case TapState::kPauseIr:
            return 6;
        case TapState::kExit1Dr:
            return 8;
        case TapState::kExit1Ir:
            return 9;
        default:
            return 100 + static_cast<uint32_t>(s);  // never a tracked state
    }
}

class Chain : public testing::Test {
protected:
    explicit Chain(uint32_t linkDelay = 0)
        : probe(linkDelay > 0 ? "SIM.LINK_DELAY = " + std::to_string(linkDelay) + "\n" : ""),
          linkDelay_(linkDelay) {}

    // A failed creation or connect stops the test here: a handle whose
    // connect failed has no block to scan on.
    void SetUp() override {
        handle = probe.CreateHandle();
        ASSERT_NE(handle, nullptr);
        uint8_t first = 0;
        // The first connect brings the probe up and releases the target.
        ASSERT_EQ(Connect(handle, &first), JSC_OK) << "connect failed";
        ASSERT_NE(handle->block, nullptr);
        handle->block->linkDelayBase = linkDelay_;
        handle->block->linkDelayAdjust = 0;
        // IR: 8 bits of the last device before the target, 4 of the first
        // after it; DR: one bypass bit on each side.
        const uint32_t ambles[4] = {8, 4, 1, 1};
        std::copy(ambles, ambles + 4, handle->ambles);
    }

    sim::Bridge& bridge() { return probe.Bridge(); }
    uint32_t& tapState() { return handle->block->tapState; }

    // Sends what moves left staged.
    void Settle() {
        ProbeBlock* b = handle->block;
        if (b->queue.length > 0) {
            // A direct write of nothing new sends the staged bytes first.
            const uint8_t sendImmediate = 0x87;
            ASSERT_EQ(WriteDirect(handle, &sendImmediate, 1), JSC_OK);
            ASSERT_EQ(b->queue.length, 0u);
        }
    }

    // Every device of the chain is where the component believes the TAP is.
    void ExpectTracked() {
        Settle();
        for (size_t d = 0; d < 3; ++d) {
            EXPECT_EQ(Code(bridge().DeviceState(d)), tapState()) << "device " << d;
        }
    }

    JSC_ScanRoute Route(uint32_t reg, uint32_t wordSize = 4) {
        JSC_ScanRoute r = test::IdleToIdleRoute();
        r.scanRegister = reg;
        r.ambleMode = JSC_AMBLE_BOTH;
        r.wordSize = wordSize;
        return r;
    }

    void LoadInstruction() {
        const uint32_t ir[1] = {kGeneralInstruction};
        const JSC_ScanRoute route = Route(1);
        const JSC_ScanRequest request = test::OneRepetition(5, ir);
        ASSERT_EQ(ScanOut(handle, &route, &request), JSC_OK);
        ASSERT_EQ(bridge().Instruction(kTarget), kGeneralInstruction);
        ASSERT_EQ(bridge().Instruction(0), 0xFu) << "the others stay in BYPASS";
        ASSERT_EQ(bridge().Instruction(2), 0xFFu);
    }

    size_t Writes() {
        size_t n = 0;
        for (const sim::CallRecord& c : probe.world.Log()) {
            n += c.call == sim::Call::Write ? 1 : 0;
        }
        return n;
    }

    test::SimProbe probe;
    JSC_Handle* handle = nullptr;
    uint32_t linkDelay_ = 0;
};

// The link delay of the probe and of the component agree: the captures and
// what reaches the registers are the same for every delay.
class DelayedChain : public Chain, public testing::WithParamInterface<uint32_t> {
protected:
    DelayedChain() : Chain(GetParam()) {}
};

TEST_F(Chain, TrackedStateFollowsTheChainThroughMovesAndScans) {
    ASSERT_NE(handle, nullptr);
    struct Step {
        uint32_t entryKind, reg, exitKind, endState;
    };
    const Step moves[] = {
        {0, 0, 1, JSC_TAP_RUN_TEST_IDLE}, {1, 2, 1, JSC_TAP_PAUSE_DR},
        {2, 1, 2, JSC_TAP_EXIT1_DR},      {3, 2, 3, JSC_TAP_PAUSE_IR},
        {0, 0, 2, JSC_TAP_SHIFT_DR},      {3, 1, 3, JSC_TAP_EXIT1_IR},
        {0, 0, 1, JSC_TAP_SHIFT_IR},      {0, 0, 1, JSC_TAP_TEST_LOGIC_RESET},
    };
    for (const Step& m : moves) {
        SCOPED_TRACE(testing::Message() << "move to " << m.endState);
        JSC_ScanRoute route{};
        route.entryKind = m.entryKind;
        route.scanRegister = m.reg;
        route.exitKind = m.exitKind;
        route.endState = m.endState;
        ASSERT_EQ(MoveTapState(handle, &route, 0, 1), JSC_OK);
        EXPECT_EQ(tapState(), m.endState);
        ExpectTracked();
    }
    const uint32_t out[2] = {0x12345678, 0x9ABCDEF0};
    uint32_t in[2] = {};
    for (uint32_t end : {JSC_TAP_PAUSE_IR, JSC_TAP_SHIFT_DR, JSC_TAP_EXIT1_IR,
                         JSC_TAP_TEST_LOGIC_RESET, JSC_TAP_RUN_TEST_IDLE}) {
        SCOPED_TRACE(testing::Message() << "scans to " << end);
        JSC_ScanRoute route = Route(2);
        route.exitKind = JSC_PATH_THROUGH_SELECT;
        route.endState = end;
        if (end == JSC_TAP_RUN_TEST_IDLE) {
            route.exitKind = JSC_PATH_DIRECT;
        }
        const JSC_ScanRequest request = test::OneRepetition(40, out, in);
        ASSERT_EQ(ScanOut(handle, &route, &request), JSC_OK);
        ExpectTracked();
        ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
        ExpectTracked();
        ASSERT_EQ(ScanConstant(handle, &route, &request), JSC_OK);
        ExpectTracked();
    }
}

TEST_P(DelayedChain, DataReachesTheAddressedRegisterAndTheCaptureIsWhatItHeld) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    for (uint32_t wordSize : {3u, 4u}) {
        SCOPED_TRACE(wordSize);
        const JSC_ScanRoute route = Route(2, wordSize);
        // 32 bits as two 16-bit words or one 32-bit word.
        const uint32_t first = 0xC0FFEE11u + wordSize;
        const uint32_t second = 0x0BADF00Du;
        uint32_t out[1] = {first};
        uint32_t in[1] = {0};
        JSC_ScanRequest request = test::OneRepetition(32, out, in);
        ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
        EXPECT_EQ(bridge().LastDrShifted(kTarget), first);
        out[0] = second;
        ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
        EXPECT_EQ(bridge().LastDrShifted(kTarget), second);
        EXPECT_EQ(in[0], first) << "the capture is the value shifted in before";
    }
}

TEST_P(DelayedChain, InstructionScanCapturesEveryDevicesPattern) {
    ASSERT_NE(handle, nullptr);
    // The whole chain's 17 instruction bits at once: each device captures
    // 0...01, the device nearest TDO first.
    JSC_ScanRoute route = Route(1);
    route.ambleMode = JSC_AMBLE_NONE;
    const uint32_t out[1] = {0x1FFFF};
    uint32_t in[1] = {};
    JSC_ScanRequest request = test::OneRepetition(17, out, in);
    ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
    // Bits of the last byte past the count hold whatever was sampled after
    // the data, which depends on the link delay; the capture is the 17 bits.
    EXPECT_EQ(in[0] & 0x1FFFFu, 0x1u | 0x1u << 8 | 0x1u << 13);
    // Only the target's 5 bits, between the others' bypass codes.
    route.ambleMode = JSC_AMBLE_BOTH;
    const uint32_t instruction[1] = {kGeneralInstruction};
    request = test::OneRepetition(5, instruction, in);
    ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
    EXPECT_EQ(in[0] & 0x1Fu, 0x1u);
    EXPECT_EQ(bridge().Instruction(kTarget), kGeneralInstruction);
    ExpectTracked();
}

TEST_P(DelayedChain, RepeatedScansAdvanceOrRepeatTheOutWords) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    const uint32_t out[3] = {0x11111111, 0x22222222, 0x33333333};
    for (uint32_t outRepeat : {0u, 2u}) {
        SCOPED_TRACE(outRepeat);
        uint32_t seed[1] = {0xAAAA5555};
        uint32_t ignored[1] = {};
        JSC_ScanRoute route = Route(2);
        JSC_ScanRequest once = test::OneRepetition(32, seed, ignored);
        ASSERT_EQ(ScanInOut(handle, &route, &once), JSC_OK);
        route.outRepeat = outRepeat;
        uint32_t in[3] = {};
        JSC_ScanRequest request = test::OneRepetition(32, out, in);
        request.repeatCount = 3;
        ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
        EXPECT_EQ(in[0], 0xAAAA5555u);
        EXPECT_EQ(in[1], 0x11111111u);
        EXPECT_EQ(in[2], outRepeat == 2 ? 0x11111111u : 0x22222222u);
        EXPECT_EQ(bridge().LastDrShifted(kTarget), outRepeat == 2 ? 0x11111111u : 0x33333333u);
    }
}

TEST_P(DelayedChain, RestoreReadsTheRegisterAndLeavesItAsItWas) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    const JSC_ScanRoute route = Route(2, 3);
    uint16_t seed[2] = {0xBEEF, 0xCAFE};
    JSC_ScanRequest write = test::OneRepetition(32, seed);
    ASSERT_EQ(ScanOut(handle, &route, &write), JSC_OK);
    uint16_t buffer[2] = {0, 0};
    JSC_ScanRequest restore = test::OneRepetition(32, nullptr, buffer);
    ASSERT_EQ(ScanInRestore(handle, &route, &restore), JSC_OK);
    EXPECT_EQ(buffer[0], 0xBEEF);
    EXPECT_EQ(buffer[1], 0xCAFE);
    EXPECT_EQ(bridge().LastDrShifted(kTarget), 0xCAFEBEEFu);
    ExpectTracked();
}

// A read and restore whose route ends in Exit1-DR or Shift-DR puts the
// value back and leaves the TAP there; the idle count is clocked in Pause
// after the read.
TEST_P(DelayedChain, RestoreEndingInExit1OrShiftPutsTheValueBack) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    const JSC_ScanRoute idle = test::MoveTo(JSC_TAP_RUN_TEST_IDLE);
    for (uint32_t end : {JSC_TAP_EXIT1_DR, JSC_TAP_SHIFT_DR}) {
        SCOPED_TRACE(testing::Message() << "end state " << end);
        JSC_ScanRoute route = Route(2);
        route.idleMode = JSC_IDLE_FROM_ARG;
        const uint32_t value[1] = {0x5EED0000u + end};
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        JSC_ScanRequest write = test::OneRepetition(32, value);
        ASSERT_EQ(ScanOut(handle, &route, &write), JSC_OK);
        route.exitKind = end == JSC_TAP_EXIT1_DR ? JSC_PATH_THROUGH_SELECT : JSC_PATH_DIRECT;
        route.endState = end;
        uint32_t buffer[1] = {0};
        JSC_ScanRequest restore = test::OneRepetition(32, nullptr, buffer);
        restore.idleArg = 5;
        ASSERT_EQ(ScanInRestore(handle, &route, &restore), JSC_OK);
        EXPECT_EQ(buffer[0], value[0]);
        ExpectTracked();
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        ExpectTracked();
        // The clock that leaves Shift-DR shifts once more, TDI high.
        EXPECT_EQ(bridge().LastDrShifted(kTarget),
                  end == JSC_TAP_SHIFT_DR ? value[0] >> 1 | 0x80000000u : value[0]);
    }
}

// Moves and scans that end in an Exit1 or a shift state leave every TAP of
// the chain there, whatever the link delay: no clock may follow them that
// moves the TAP on or shifts the register. A capture whose delayed samples
// the postamble and the path cannot cover is refused before anything is
// sent; one they cover reads what the register held.
TEST_P(DelayedChain, MovesAndScansEndingInExit1OrShiftLeaveTheTapThere) {
    ASSERT_NE(handle, nullptr);
    const uint32_t delay = GetParam();
    const JSC_ScanRoute idle = test::MoveTo(JSC_TAP_RUN_TEST_IDLE);
    ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
    uint32_t value = 0x600DCAFE;
    for (uint32_t end : {JSC_TAP_EXIT1_DR, JSC_TAP_EXIT1_IR, JSC_TAP_SHIFT_DR, JSC_TAP_SHIFT_IR}) {
        SCOPED_TRACE(testing::Message() << "end state " << end);
        const bool exit1 = end == JSC_TAP_EXIT1_DR || end == JSC_TAP_EXIT1_IR;
        const bool ir = end == JSC_TAP_EXIT1_IR || end == JSC_TAP_SHIFT_IR;
        const JSC_ScanRoute move = test::MoveTo(end);
        ASSERT_EQ(MoveTapState(handle, &move, 0, 1), JSC_OK);
        ExpectTracked();
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        // Leaving an instruction state loads what it captured.
        LoadInstruction();

        // Exit1 states are reached through Update and Capture. The data
        // register's scans check what reached it, the instruction
        // register's where the TAPs are.
        JSC_ScanRoute route = Route(ir ? 1 : 2);
        route.exitKind = exit1 ? JSC_PATH_THROUGH_SELECT : JSC_PATH_DIRECT;
        route.endState = end;
        value = value * 5 + 1;
        const uint32_t out[1] = {ir ? kGeneralInstruction : value};
        const uint32_t bits = ir ? 5 : 32;
        JSC_ScanRequest request = test::OneRepetition(bits, out);
        ASSERT_EQ(ScanConstant(handle, &route, &request), JSC_OK);
        ExpectTracked();
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        LoadInstruction();
        ASSERT_EQ(ScanOut(handle, &route, &request), JSC_OK);
        ExpectTracked();
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        ExpectTracked();
        // The clock that leaves Shift-DR shifts once more, TDI high; no
        // other clock may shift the register on.
        const uint32_t held = end == JSC_TAP_SHIFT_DR ? value >> 1 | 0x80000000u : value;
        if (!ir) {
            EXPECT_EQ(bridge().LastDrShifted(kTarget), held);
        }
        LoadInstruction();
        if (!ir) {
            ASSERT_EQ(ScanOut(handle, &route, &request), JSC_OK);
            ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        }
        Settle();

        const size_t writes = Writes();
        const uint64_t cycles = bridge().TckCycles();
        uint32_t in[1] = {0xDEADBEEF};
        request.inData = in;
        const int32_t status = ScanInOut(handle, &route, &request);
        // The postamble (1 bit of the data register, 4 of the instruction
        // register) and the path out (3 to 5 clocks) cover a delay of 4 at
        // least; none covers 6 on the data register or 10 on the other.
        if (delay <= 4) {
            EXPECT_EQ(status, JSC_OK);
        } else if (delay >= (ir ? 10u : 6u)) {
            EXPECT_EQ(status, JSC_ERR_BAD_ARGUMENT);
        }
        if (status == JSC_OK) {
            // An instruction register captures 0...01.
            EXPECT_EQ(in[0] & ((1u << (bits - 1) << 1) - 1), ir ? 1u : held);
        } else {
            EXPECT_EQ(status, JSC_ERR_BAD_ARGUMENT);
            EXPECT_EQ(in[0], 0xDEADBEEFu);
            EXPECT_EQ(Writes(), writes) << "a refused capture sends nothing";
            EXPECT_EQ(bridge().TckCycles(), cycles);
        }
        ExpectTracked();
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        ExpectTracked();

        // The host's own idle clocks: in a shift state they shift the
        // register as asked and may bring the delayed samples in; in an
        // Exit1 state they would move the TAP on, and are refused.
        route.idleMode = JSC_IDLE_FROM_ARG;
        request.idleArg = 24;
        in[0] = 0xDEADBEEF;
        const size_t before = Writes();
        const int32_t idled = ScanInOut(handle, &route, &request);
        if (exit1) {
            EXPECT_EQ(idled, JSC_ERR_BAD_ARGUMENT);
            EXPECT_EQ(Writes(), before);
            EXPECT_EQ(MoveTapState(handle, &move, 1, 1), JSC_ERR_BAD_ARGUMENT);
        } else {
            EXPECT_EQ(idled, JSC_OK);
            EXPECT_EQ(in[0] & ((1u << (bits - 1) << 1) - 1), ir ? 1u : held);
        }
        ExpectTracked();
        ASSERT_EQ(MoveTapState(handle, &idle, 0, 1), JSC_OK);
        LoadInstruction();
    }
}

TEST_F(Chain, FaultDuringCaptureFailsTheScanAndKeepsTheWords) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    const JSC_ScanRoute route = Route(2);
    const uint32_t out[1] = {0x12345678};
    uint32_t in[1] = {0xDEADBEEF};
    const JSC_ScanRequest request = test::OneRepetition(32, out, in);
    bridge().RaiseFault(sim::Fault::kCableDisconnect);
    EXPECT_EQ(ScanInOut(handle, &route, &request), JSC_ERR_CABLE_DISCONNECTED);
    EXPECT_EQ(in[0], 0xDEADBEEFu);
    bridge().ClearFault(sim::Fault::kCableDisconnect);
    EXPECT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
}

TEST_F(Chain, StagedStreamsGoOutWithTheNextWritingOperation) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    const size_t before = Writes();
    JSC_ScanRoute staged = Route(2);
    staged.flushMode = JSC_FLUSH_STAGE;
    const uint32_t out[1] = {0x0F0F0F0F};
    uint32_t in[1] = {};
    const JSC_ScanRequest request = test::OneRepetition(32, out, in);
    ASSERT_EQ(ScanOut(handle, &staged, &request), JSC_OK);
    JSC_ScanRoute move{};
    move.exitKind = JSC_PATH_DIRECT;
    move.endState = JSC_TAP_PAUSE_DR;
    ASSERT_EQ(MoveTapState(handle, &move, 0, 1), JSC_OK);
    EXPECT_EQ(Writes(), before);
    const JSC_ScanRoute route = Route(2);
    ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
    EXPECT_EQ(Writes(), before + 1);
    EXPECT_EQ(in[0], 0x0F0F0F0Fu) << "the staged scan reached the register first";
    ExpectTracked();
}

TEST_P(DelayedChain, CapturesDoNotDependOnTheLinkDelay) {
    ASSERT_NE(handle, nullptr);
    LoadInstruction();
    struct Case {
        uint32_t ambleMode;  // which bypass bits are shifted with the data
        uint32_t preamble, postamble;
    };
    // With the other devices' bits left out the target's register is
    // misaligned, but what comes back is still fixed by the chain alone.
    for (const Case& c : {Case{4, 1, 1}, Case{4, 1, 7}, Case{2, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "postamble " << c.postamble);
        handle->ambles[2] = c.preamble;
        handle->ambles[3] = c.postamble;
        JSC_ScanRoute route = Route(2);
        route.ambleMode = c.ambleMode;
        const uint32_t first[1] = {0x8BADF00D};
        const uint32_t second[1] = {0x13579BDF};
        uint32_t in[1] = {};
        JSC_ScanRequest request = test::OneRepetition(32, first, in);
        ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
        request.outData = second;
        ASSERT_EQ(ScanInOut(handle, &route, &request), JSC_OK);
        if (c.postamble == 1) {
            EXPECT_EQ(in[0], 0x8BADF00Du);
            EXPECT_EQ(bridge().LastDrShifted(kTarget), 0x13579BDFu);
        } else if (c.postamble == 0) {
            // The preamble one went in ahead of the data.
            EXPECT_EQ(in[0], 0x8BADF00Du << 1 | 1u);
        } else {
            EXPECT_EQ(in[0], 0x8BADF00Du >> 6 | 0xFC000000u)
                << "the postamble ones went in after the data";
        }
        ExpectTracked();
    }
}

INSTANTIATE_TEST_SUITE_P(LinkDelays, DelayedChain, testing::Range(0u, 25u), test::DelayName);

}  // namespace
}  // namespace lp3
