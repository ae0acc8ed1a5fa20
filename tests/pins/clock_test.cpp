#include "engine/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/operations.h"
#include "engine/pins.h"
#include "tests/pins/probe_model.h"

namespace lp3::test {
namespace {

using Bytes = std::vector<uint8_t>;

// 32 clocks with TMS held high, TDI high: from Test-Logic-Reset, or from
// an unknown state into it.
const Bytes kSettleClocks = {0x4B, 0x06, 0xFF, 0x4B, 0x06, 0xFF, 0x4B, 0x06,
                             0xFF, 0x4B, 0x06, 0xFF, 0x4B, 0x03, 0xFF, 0x87};

TEST(Frequency, PresetsAndOrder) {
    static_assert(kFreqLowest == 0xF220 && kFreqMinimum == 0xFF00 && kFreq30MHz == 0x0438);
    static_assert(kFreqHertzDivisor == 0x133A && kFreqLegacy == 0x0313);
    EXPECT_LT(FrequencyOrder(kFreqLowest), FrequencyOrder(kFreq1MHz));
    EXPECT_LT(FrequencyOrder(kFreqMinimum), FrequencyOrder(kFreq1MHz));
    EXPECT_LT(FrequencyOrder(kFreq6MHz), FrequencyOrder(kFreq10MHz));
    EXPECT_EQ(DecodeFrequency(kFreqLowest), 91u);
    EXPECT_EQ(DecodeFrequency(kFreqSuperLow), 488u);
    EXPECT_EQ(DecodeFrequency(kFreqLegacy), 10375000u);
    EXPECT_EQ(DecodeFrequency(kFreqHertzDivisor), 999424000000u);
}

TEST(Frequency, DivisorsOnBothClasses) {
    struct Case {
        uint32_t deviceClass;
        PackedFrequency p;
        uint16_t divisor;
        uint8_t baseCommand;
        uint32_t hertz;  // asked for
        double running;  // what the divisor gives
    };
    const Case cases[] = {
        {6, kFreq30MHz, 0, 0x8A, 30000000, 30e6},
        {6, kFreq1MHz, 29, 0x8A, 1000000, 1e6},
        {6, PackFrequency(2, 48), 4, 0x8A, 7000000, 6e6},  // 7 MHz runs at 6 MHz
        {6, kFreqLegacy, 2, 0x8A, 10375000, 10e6},
        {6, kFreqLowest, 0xFFFF, 0x8B, 91, 6e6 / 65536},
        {6, kFreqMaximum, 0, 0x8A, 64000000, 30e6},
        {4, kFreq6MHz, 0, 0, 6000000, 6e6},
        {4, kFreq1MHz, 5, 0, 1000000, 1e6},
        {4, kFreqLowest, 0xFFFF, 0, 91, 6e6 / 65536},
    };
    for (const Case& c : cases) {
        BareProbe probe(c.deviceClass);
        ASSERT_EQ(SetClockFrequency(probe.handle(), c.p), JSC_OK);
        EXPECT_EQ(probe.block()->tclkDivisor, c.divisor) << std::hex << c.p;
        EXPECT_EQ(probe.block()->clockBaseCommand, c.baseCommand) << std::hex << c.p;
        EXPECT_EQ(probe.block()->tclkFrequency, c.hertz) << std::hex << c.p;
        EXPECT_EQ(probe.block()->tclkRunning, c.running) << std::hex << c.p;
        EXPECT_TRUE(probe.driver()->writes.empty());
    }
}

TEST(TestClock, HighestClassSixFrequency) {
    WiredBoard b;
    ASSERT_EQ(SetTestClock(b.handle, 0, 5, 0x0438), JSC_OK);
    const std::vector<Bytes> expected = {
        {0x8A, 0x87}, {0x86, 0x00, 0x00, 0x87}, kSettleClocks, {0x97, 0x87}};
    EXPECT_EQ(b.driver().writes, expected);
    EXPECT_EQ(b.block->baseClock, 30000000.0);
    EXPECT_EQ(b.block->adaptiveClock, 0);
}

TEST(TestClock, ClassFourSendsNoDivideBy5Command) {
    BareProbe probe(4);
    ASSERT_EQ(SetTestClock(probe.handle(), 0, 5, 0x0220), JSC_OK);
    // Class 4 has no ADAPTIVE_CLOCK, so no adaptive command either.
    const std::vector<Bytes> expected = {{0x86, 0x00, 0x00, 0x87}, kSettleClocks};
    EXPECT_EQ(probe.driver()->writes, expected);
    EXPECT_EQ(probe.block()->baseClock, 6000000.0);
}

TEST(TestClock, OutOfRangeChangesNothing) {
    const struct {
        uint32_t deviceClass;
        uint32_t p;
    } cases[] = {{6, 0x0439}, {6, 0xF21F}, {6, 0x8000}, {4, 0x0221}, {6, 0x10000}};
    for (const auto& c : cases) {
        BareProbe probe(c.deviceClass);
        probe.block()->tclkDivisor = 42;
        EXPECT_EQ(SetTestClock(probe.handle(), 0, 5, c.p), JSC_ERR_TCLK_RANGE) << std::hex << c.p;
        EXPECT_EQ(probe.block()->tclkDivisor, 42);
        EXPECT_TRUE(probe.driver()->writes.empty());
    }
    EXPECT_EQ(SetTestClock(nullptr, 0, 5, 0x0000), JSC_ERR_BAD_ARGUMENT);
}

TEST(TestClock, AdaptivePrograms) {
    const struct {
        uint32_t program;
        uint8_t command;
    } cases[] = {{6, 0x96}, {7, 0x96}, {5, 0x97}, {8, 0x97}};
    for (const auto& c : cases) {
        WiredBoard b;
        ASSERT_EQ(SetTestClock(b.handle, 0, c.program, kFreq1MHz), JSC_OK);
        EXPECT_EQ(b.driver().writes.back(), (Bytes{c.command, 0x87})) << c.program;
        EXPECT_EQ(b.block->adaptiveClock, c.command == 0x96 ? 1 : 0);
    }
}

TEST(TestClock, NoAdaptiveCommandWithoutAdaptiveClockSignal) {
    WiredBoard b;
    b.block->signals[kAdaptiveClock] = SignalEntry{};
    b.block->adaptiveClock = 1;
    ASSERT_EQ(SetTestClock(b.handle, 0, 6, kFreq1MHz), JSC_OK);
    ASSERT_EQ(SetAdaptiveClocking(b.handle, 1, 1), JSC_OK);
    for (const Bytes& w : b.driver().writes) {
        EXPECT_EQ(std::count(w.begin(), w.end(), 0x96) + std::count(w.begin(), w.end(), 0x97), 0);
    }
    EXPECT_EQ(b.block->adaptiveClock, 0);
}

TEST(TestClock, FailedWriteAnswersWriteFailed) {
    WiredBoard b;
    b.driver().failCall = "Write";
    EXPECT_EQ(SetTestClock(b.handle, 0, 5, kFreq1MHz), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(b.block->tclkDivisor, 29);  // the block already holds the new divisor
}

TEST(CappedClocks, SlowDivisorAroundTheClocksAndRestore) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreq10MHz), JSC_OK);
    b.block->tapState = JSC_TAP_RUN_TEST_IDLE;
    ASSERT_EQ(RunCappedClocks(b.handle, JSC_TAP_RUN_TEST_IDLE, 8, 125), JSC_OK);
    ASSERT_EQ(b.driver().writes.size(), 1u);
    const Bytes& w = b.driver().writes[0];
    ASSERT_GE(w.size(), 7u);
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 3), (Bytes{0x86, 0x4B, 0x1D}));  // 7499
    EXPECT_EQ(Bytes(w.end() - 4, w.end()), (Bytes{0x86, 0x02, 0x00, 0x87}));
    ASSERT_EQ(b.model.runs.size(), 1u);
    EXPECT_EQ(b.model.runs[0].divisor, 7499);
    EXPECT_EQ(b.model.runs[0].clocks, 8u);
    EXPECT_EQ(b.model.divisor, 2);
}

TEST(CappedClocks, NoDivisorChangeWhenAlreadySlower) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreqLowest), JSC_OK);
    ASSERT_EQ(RunCappedClocks(b.handle, JSC_TAP_RUN_TEST_IDLE, 13, 125), JSC_OK);
    const Bytes all = b.driver().AllWritten();
    EXPECT_EQ(std::count(all.begin(), all.end(), 0x86), 0);
    EXPECT_EQ(b.model.TotalClocks(), 13u);
}

TEST(CappedClocks, RefusesUnstableStatesAndEmptyRuns) {
    WiredBoard b;
    EXPECT_EQ(RunCappedClocks(b.handle, JSC_TAP_SHIFT_DR, 8, 0), JSC_ERR_BAD_ARGUMENT);
    b.block->tapState = JSC_TAP_EXIT1_DR;
    EXPECT_EQ(RunCappedClocks(b.handle, JSC_TAP_RUN_TEST_IDLE, 8, 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(RunTestClocks(b.handle, 8), JSC_ERR_BAD_ARGUMENT);
    b.block->tapState = JSC_TAP_PAUSE_IR;
    EXPECT_EQ(RunTestClocks(b.handle, 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(b.driver().writes.empty());
}

TEST(CappedClocks, LongRunsAreSplitWithoutLosingClocks) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreq10MHz), JSC_OK);
    const uint32_t count = 2 * kMaxClocksPerRun + 13;
    ASSERT_EQ(RunTestClocks(b.handle, count), JSC_OK);
    EXPECT_EQ(b.driver().writes.size(), 3u);
    for (const Bytes& w : b.driver().writes) {
        EXPECT_LE(w.size(), kBufferSize);
        EXPECT_EQ(w.back(), 0x87);
    }
    EXPECT_EQ(b.model.TotalClocks(), count);
    EXPECT_FALSE(b.model.badStream);

    // Slow runs restore the divisor in every piece.
    b.driver().writes.clear();
    b.model.runs.clear();
    ASSERT_EQ(RunCappedClocks(b.handle, JSC_TAP_RUN_TEST_IDLE, kMaxClocksPerRun + 1, 125), JSC_OK);
    EXPECT_EQ(b.driver().writes.size(), 2u);
    EXPECT_EQ(b.model.TotalClocks(), kMaxClocksPerRun + 1);
    for (const ClockRun& run : b.model.runs) {
        EXPECT_EQ(run.divisor, 7499);
    }
    EXPECT_EQ(b.model.divisor, 2);
}

TEST(ClockFail, DetectionAndPriming) {
    WiredBoard b;
    ASSERT_EQ(SetClockFailDetection(b.handle, 1), JSC_OK);
    EXPECT_EQ(b.model.latchStrobes, 2u);  // first 0, then 1
    EXPECT_EQ(b.model.latch[0], 1);
    b.driver().writes.clear();
    const uint64_t before = b.probe.time().Micros();
    ASSERT_EQ(PrimeClockFailDetector(b.handle), JSC_OK);
    EXPECT_EQ(b.driver().writes, (std::vector<Bytes>{kSettleClocks}));
    EXPECT_GE(b.probe.time().Micros() - before, 1900u);  // 2000 units of 2^-20 s

    // Without the enable line both succeed and send nothing.
    b.block->signals[kClockFailEnable] = SignalEntry{};
    b.driver().writes.clear();
    EXPECT_EQ(SetClockFailDetection(b.handle, 1), JSC_OK);
    EXPECT_EQ(PrimeClockFailDetector(b.handle), JSC_OK);
    EXPECT_TRUE(b.driver().writes.empty());
}

TEST(ClosedProbe, ClockCommandsAnswerProbeClosed) {
    WiredBoard b;
    b.probe.CloseUnderHandle();
    EXPECT_EQ(SetTestClock(b.handle, 0, 6, kFreq1MHz), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(RunTestClocks(b.handle, 100), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(PrimeClockFailDetector(b.handle), JSC_ERR_PROBE_CLOSED);
}

}  // namespace
}  // namespace lp3::test
