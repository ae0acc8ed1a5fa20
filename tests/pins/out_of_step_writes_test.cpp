// Writes that go straight to the bridge, past the staging buffer, after a
// short write has cut a command: the bridge would take their first bytes for
// the rest of the cut command, so every one of them is refused without
// sending until the failure refinement has resynchronised the probe.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "boundary/lifecycle.h"
#include "engine/clock.h"
#include "engine/features.h"
#include "engine/latch.h"
#include "engine/operations.h"
#include "engine/pins.h"
#include "sim/call_log.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {
namespace {

constexpr uint32_t kProgramFixed = JSC_TCLK_PROGRAM_AUTOMATIC;
constexpr uint32_t kProgramAdaptive = JSC_TCLK_PROGRAM_ADAPTIVE;
constexpr uint32_t kSwjKey = 0x80008000;
// 0x0310: 2^3 * (1 + 16/64) MHz = 10 MHz, divisor 2 on the 30 MHz base.
constexpr uint32_t kTenMegahertz = 0x0310;
constexpr uint16_t kTenMegahertzDivisor = 2;
constexpr uint16_t kOneMegahertzDivisor = 29;

class DirectWritesOutOfStep : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t status = JSC_OK;
        handle_ = probe_.CreateHandle(0, &status);
        ASSERT_EQ(status, JSC_OK);
        uint8_t first = 0;
        ASSERT_EQ(Connect(handle_, &first), JSC_OK);
        ASSERT_EQ(SetTestClock(handle_, 0, kProgramFixed, kFreq30MHz), JSC_OK);
    }
    void TearDown() override { probe_.world.observer = nullptr; }

    // SetTestClock to 1 MHz, fixed clock, whose third write (the settle
    // clocks behind the divisor) the bridge takes only in part.
    void CutTheSettleClocks() {
        int writes = 0;
        probe_.world.observer = [this, &writes](const sim::CallRecord& record) {
            if (record.call == sim::Call::Write && ++writes == 2) {
                probe_.world.faults.shortWrite = 3;
            }
        };
        EXPECT_EQ(SetTestClock(handle_, 0, kProgramFixed, kFreq1MHz), JSC_ERR_WRITE_FAILED);
        probe_.world.observer = nullptr;
        ASSERT_EQ(writes, 3);
        ASSERT_EQ(handle_->block->outOfStep, 1);
    }

    size_t CallsSince(size_t mark) const { return probe_.world.Log().size() - mark; }

    SimProbe probe_;
    JSC_Handle* handle_ = nullptr;
};

struct DirectWrite {
    const char* name;
    std::function<int32_t(JSC_Handle*)> run;
};

TEST_F(DirectWritesOutOfStep, AreRefusedWithoutSendingUntilResynchronised) {
    uint8_t available = 0;
    uint16_t enable = 1;
    const DirectWrite writes[] = {
        {"SetTestClock",
         [](JSC_Handle* h) { return SetTestClock(h, 0, kProgramAdaptive, kTenMegahertz); }},
        {"adaptive clock switch", [](JSC_Handle* h) { return SetAdaptiveClocking(h, 1, 1); }},
        {"clock programming", [](JSC_Handle* h) { return ProgramClock(h); }},
        {"clock-fail detector priming", [](JSC_Handle* h) { return PrimeClockFailDetector(h); }},
        {"SelectJtagOnSwj",
         [&enable](JSC_Handle* h) { return SelectJtagOnSwj(h, 0, 0, kSwjKey, 0, &enable); }},
        {"loopback feature",
         [&available](JSC_Handle* h) { return ControlProbeFeature(h, 0, 0, &available, 0x13, 0); }},
        {"system reset feature",
         [&available](JSC_Handle* h) { return ControlProbeFeature(h, 2, 0, &available, 0x11, 0); }},
        {"latch write", [](JSC_Handle* h) { return WriteLatch(h, kJtagIsolate, 1); }},
        {"clock-fail detection", [](JSC_Handle* h) { return SetClockFailDetection(h, 1); }},
    };
    CutTheSettleClocks();
    const uint16_t divisor = probe_.Bridge().Divisor();
    const uint32_t frequency = handle_->block->tclkFrequency;
    for (const DirectWrite& w : writes) {
        SCOPED_TRACE(w.name);
        const size_t mark = probe_.world.Log().size();
        EXPECT_EQ(w.run(handle_), JSC_ERR_PROBE_OUT_OF_STEP);
        EXPECT_EQ(CallsSince(mark), 0u);
        EXPECT_EQ(handle_->block->outOfStep, 1);
    }
    // The refused clock change left the block's clock as it was.
    EXPECT_EQ(handle_->block->tclkFrequency, frequency);
    EXPECT_EQ(probe_.Bridge().Divisor(), divisor);
    EXPECT_FALSE(probe_.Bridge().Adaptive());

    EXPECT_EQ(RefineFailure(handle_, JSC_ERR_WRITE_FAILED), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(handle_->block->outOfStep, 0);
    // The restore puts back the clock the block holds: the 1 MHz one asked for.
    EXPECT_EQ(probe_.Bridge().Divisor(), kOneMegahertzDivisor);
    ASSERT_EQ(SetTestClock(handle_, 0, kProgramAdaptive, kTenMegahertz), JSC_OK);
    EXPECT_EQ(probe_.Bridge().Divisor(), kTenMegahertzDivisor);
    EXPECT_TRUE(probe_.Bridge().Adaptive());
}

// Before the first connect nothing is out of step and the clock may be set.
TEST(DirectWritesBeforeConnect, SetTestClockStillProgramsTheBridge) {
    SimProbe probe;
    int32_t status = JSC_OK;
    JSC_Handle* handle = probe.CreateHandle(0, &status);
    ASSERT_EQ(status, JSC_OK);
    ASSERT_EQ(SetTestClock(handle, 0, kProgramAdaptive, kTenMegahertz), JSC_OK);
    EXPECT_EQ(probe.Bridge().Divisor(), kTenMegahertzDivisor);
    EXPECT_TRUE(probe.Bridge().Adaptive());
}

}  // namespace
}  // namespace lp3::test
