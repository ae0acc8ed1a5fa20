// The TAP controllers of the chain, driven through the bridge's TMS command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/bridge.h"
#include "tests/sim/probe_harness.h"

namespace lp3::sim {
namespace {

using S = TapState;

struct Probe : test::ProbeHarness {
    using ProbeHarness::ProbeHarness;
    // TMS bits given as text, first bit first ("0110").
    void Tms(const std::string& bits) {
        for (char c : bits) {
            Send({0x4B, 0x00, static_cast<uint8_t>(c == '1' ? 0x01 : 0x00)});
        }
    }
};

// From Test-Logic-Reset, the TMS bits that reach each state.
struct Path {
    S state;
    const char* tms;
};
constexpr Path kPaths[] = {
    {S::kTestLogicReset, ""}, {S::kRunTestIdle, "0"},  {S::kSelectDr, "01"},
    {S::kCaptureDr, "010"},   {S::kShiftDr, "0100"},   {S::kExit1Dr, "0101"},
    {S::kPauseDr, "01010"},   {S::kExit2Dr, "010101"}, {S::kUpdateDr, "01011"},
    {S::kSelectIr, "011"},    {S::kCaptureIr, "0110"}, {S::kShiftIr, "01100"},
    {S::kExit1Ir, "01101"},   {S::kPauseIr, "011010"}, {S::kExit2Ir, "0110101"},
    {S::kUpdateIr, "011011"},
};

// IEEE 1149.1: next state for TMS 0 and TMS 1.
struct Edge {
    S from;
    S onLow;
    S onHigh;
};
constexpr Edge kEdges[] = {
    {S::kTestLogicReset, S::kRunTestIdle, S::kTestLogicReset},
    {S::kRunTestIdle, S::kRunTestIdle, S::kSelectDr},
    {S::kSelectDr, S::kCaptureDr, S::kSelectIr},
    {S::kCaptureDr, S::kShiftDr, S::kExit1Dr},
    {S::kShiftDr, S::kShiftDr, S::kExit1Dr},
    {S::kExit1Dr, S::kPauseDr, S::kUpdateDr},
    {S::kPauseDr, S::kPauseDr, S::kExit2Dr},
    {S::kExit2Dr, S::kShiftDr, S::kUpdateDr},
    {S::kUpdateDr, S::kRunTestIdle, S::kSelectDr},
    {S::kSelectIr, S::kCaptureIr, S::kTestLogicReset},
    {S::kCaptureIr, S::kShiftIr, S::kExit1Ir},
    {S::kShiftIr, S::kShiftIr, S::kExit1Ir},
    {S::kExit1Ir, S::kPauseIr, S::kUpdateIr},
    {S::kPauseIr, S::kPauseIr, S::kExit2Ir},
    {S::kExit2Ir, S::kShiftIr, S::kUpdateIr},
    {S::kUpdateIr, S::kRunTestIdle, S::kSelectDr},
};

const char* PathTo(S state) {
    for (const Path& p : kPaths) {
        if (p.state == state) {
            return p.tms;
        }
    }
    return nullptr;
}

TEST(ChainTap, EveryStateMovesAsTheStandardSays) {
    for (const Edge& edge : kEdges) {
        for (bool tms : {false, true}) {
            Probe probe("SIM.DEVICE0 = IR 4\nSIM.DEVICE1 = IR 6, NO_IDCODE\n");
            probe.Tms(std::string("11111") + PathTo(edge.from));
            ASSERT_EQ(probe.bridge.DeviceState(0), edge.from) << TapStateName(edge.from);
            probe.Tms(tms ? "1" : "0");
            const S want = tms ? edge.onHigh : edge.onLow;
            EXPECT_EQ(probe.bridge.DeviceState(0), want)
                << TapStateName(edge.from) << " TMS " << tms;
            // All devices of a chain move together.
            EXPECT_EQ(probe.bridge.DeviceState(1), want);
        }
    }
}

TEST(ChainTap, FiveTmsHighReachResetFromAnywhere) {
    for (const Path& p : kPaths) {
        Probe probe;
        probe.Tms(std::string("11111") + p.tms);
        // One TMS command of five bits.
        probe.Send({0x4B, 0x04, 0x1F});
        EXPECT_EQ(probe.bridge.DeviceState(0), S::kTestLogicReset) << TapStateName(p.state);
    }
}

TEST(ChainTap, ResetSelectsIdcodeOrBypass) {
    Probe probe(
        "SIM.DEVICE0 = IR 5, IDCODE 0x1234567, IDCODE_OP 0x01\n"
        "SIM.DEVICE1 = IR 3, NO_IDCODE\n"
        "SIM.DEVICE2 = IR 4\n");
    probe.Tms("11111");
    const JtagChain& chain = probe.bridge.Chain();
    EXPECT_EQ(chain.Device(0).Selected(), DataRegister::kIdcode);
    EXPECT_EQ(chain.Device(0).Instruction(), 0x01u);
    EXPECT_EQ(chain.Device(1).Selected(), DataRegister::kBypass);
    EXPECT_EQ(chain.Device(1).Instruction(), 0x7u);
    // Without an opcode given, IDCODE is the all-ones instruction less one.
    EXPECT_EQ(chain.Device(2).Instruction(), 0xEu);
    EXPECT_EQ(chain.Device(2).Selected(), DataRegister::kIdcode);
}

}  // namespace
}  // namespace lp3::sim
