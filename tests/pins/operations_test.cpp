#include "engine/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/path_log.h"
#include "engine/clock.h"
#include "engine/features.h"
#include "engine/pins.h"
#include "tests/pins/probe_model.h"

namespace lp3::test {
namespace {

using Bytes = std::vector<uint8_t>;

int CallCount(const ScriptedDriver& driver, const std::string& name) {
    return static_cast<int>(std::count(driver.calls.begin(), driver.calls.end(), name));
}

TEST(TestReset, AssertDrivesPresetsThenSlowClocks) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreq10MHz), JSC_OK);
    b.block->tapState = JSC_TAP_RUN_TEST_IDLE;
    ASSERT_EQ(DriveTestReset(b.handle, 1, 0), JSC_OK);
    // Default presets: EMU_PIN_0 1, EMU_PIN_1 1, EMU_PIN_ENABLE 0; TRSTn asserted.
    ASSERT_EQ(b.model.pinWrites.size(), 1u);
    EXPECT_EQ(b.model.pinWrites[0] & (kLineEmu0 | kLineEmu1 | kLineEmuEnable | kLineTrst),
              kLineEmu0 | kLineEmu1 | kLineTrst);
    EXPECT_EQ(b.block->tapState, JSC_TAP_TEST_LOGIC_RESET);
    ASSERT_EQ(b.model.runs.size(), 1u);
    EXPECT_EQ(b.model.runs[0].divisor, 7499);
    EXPECT_EQ(b.model.runs[0].clocks, 8u);
    EXPECT_EQ(b.model.divisor, 2);  // back to 10 MHz in the same stream
    uint8_t level = 1;
    ASSERT_EQ(ReadTestResetLevel(b.handle, &level), JSC_OK);
    EXPECT_EQ(level, 0);
}

TEST(TestReset, ReleaseUsesTheAfterResetPresets) {
    WiredBoard b;
    b.handle->emuPresets[3] = 0;  // EMU_PIN_0 after reset
    b.handle->emuPresets[4] = 1;
    ASSERT_EQ(DriveTestReset(b.handle, 1, 0), JSC_OK);
    b.model.runs.clear();
    ASSERT_EQ(DriveTestReset(b.handle, 1, 5), JSC_OK);
    ASSERT_EQ(b.model.pinWrites.size(), 3u);
    EXPECT_EQ(b.model.pinWrites[1] & kLineTrst, 0);
    EXPECT_EQ(b.model.pinWrites[2] & (kLineEmu0 | kLineEmu1 | kLineEmuEnable), kLineEmu1);
    ASSERT_EQ(b.model.runs.size(), 2u);
    EXPECT_EQ(b.model.runs[0].clocks, 8u);
    EXPECT_EQ(b.model.runs[1].clocks, 160u);
    uint8_t level = 0;
    ASSERT_EQ(ReadTestResetLevel(b.handle, &level), JSC_OK);
    EXPECT_EQ(level, 1);
}

TEST(TestReset, OnlyResetOneExists) {
    WiredBoard b;
    const uint16_t before = b.block->pinValue;
    EXPECT_EQ(DriveTestReset(b.handle, 2, 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(b.block->pinValue, before);
    EXPECT_TRUE(b.driver().writes.empty());
}

TEST(TestReset, PulseReleasesAnAssertedResetOrPulses) {
    WiredBoard b;
    ASSERT_EQ(NewPathLog(&b.handle->pathLog1, 8), JSC_OK);
    RestartPathLog(b.handle->pathLog1, 1);
    // Released and no pulse asked: nothing happens.
    ASSERT_EQ(PulseTestReset(b.handle, 0, 1), JSC_OK);
    EXPECT_TRUE(b.driver().writes.empty());
    // Pulse: assert then release.
    ASSERT_EQ(PulseTestReset(b.handle, 1, 1), JSC_OK);
    ASSERT_EQ(b.model.pinWrites.size(), 3u);
    EXPECT_EQ(b.model.pinWrites[0] & kLineTrst, kLineTrst);
    EXPECT_EQ(b.model.pinWrites[2] & kLineTrst, 0);
    // Asserted: released only.
    ASSERT_EQ(SetSignal(b.handle, kTrstN, 1), JSC_OK);
    b.model.pinWrites.clear();
    ASSERT_EQ(PulseTestReset(b.handle, 1, 1), JSC_OK);
    EXPECT_EQ(b.model.pinWrites.size(), 2u);
    const PathLog* log = b.handle->pathLog1;
    ASSERT_EQ(log->count, 2u);
    EXPECT_EQ(log->entries[0], 42u);
    EXPECT_EQ(log->entries[1], 43u);
    EXPECT_EQ(FreePathLog(&b.handle->pathLog1), JSC_OK);
}

TEST(ScanParameters, SelectedGroupsAndBoardEndDelays) {
    WiredBoard b;
    b.handle->scanOptions.endDelayOnce = 11;
    b.handle->scanOptions.endDelayOncePresent = 1;
    JSC_ScanParameters p{};
    p.idleCounts[0] = 5;
    p.ambles[2] = 3;
    ASSERT_EQ(SetScanParameters(b.handle, &p), JSC_OK);  // nothing selected
    EXPECT_EQ(b.handle->idleCounts[0], 11u);
    EXPECT_EQ(b.handle->ambles[2], 0u);

    p.amblesSelected = 1;
    p.idleSelected = 1;
    p.idleCounts[1] = 6;
    b.handle->scanOptions.endDelayMany = 22;
    b.handle->scanOptions.endDelayManyPresent = 1;
    ASSERT_EQ(SetScanParameters(b.handle, &p), JSC_OK);
    EXPECT_EQ(b.handle->ambles[2], 3u);
    EXPECT_EQ(b.handle->idleCounts[0], 11u);
    EXPECT_EQ(b.handle->idleCounts[1], 22u);

    JSC_ScanParameters out{};
    out.amblesSelected = 1;
    out.word0 = 77;
    ASSERT_EQ(GetScanParameters(b.handle, &out), JSC_OK);
    EXPECT_EQ(out.ambles[2], 3u);
    EXPECT_EQ(out.word0, 77u);  // not selected, not touched
    EXPECT_EQ(out.idleCounts[1], 0u);
    EXPECT_EQ(SetScanParameters(b.handle, nullptr), JSC_ERR_BAD_ARGUMENT);
}

TEST(LinkDelay, AdjustmentOutOfRangeStaysUntilBroughtBack) {
    WiredBoard b;
    uint32_t lo = 9, hi = 9, current = 9;
    ASSERT_EQ(GetLinkDelayRange(b.handle, &lo, &hi, &current), JSC_OK);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 24u);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(AdjustLinkDelay(b.handle, -1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(b.block->linkDelayAdjust, -1);
    EXPECT_EQ(GetLinkDelayRange(b.handle, &lo, &hi, &current), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(AdjustLinkDelay(b.handle, 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(AdjustLinkDelay(b.handle, 1), JSC_OK);
    EXPECT_EQ(AdjustLinkDelay(b.handle, 25), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(AdjustLinkDelay(b.handle, -1), JSC_OK);
    ASSERT_EQ(GetLinkDelayRange(b.handle, &lo, &hi, &current), JSC_OK);
    EXPECT_EQ(current, 24u);
}

TEST(Refine, FaultInputsExplainAFailure) {
    struct Case {
        const char* what;
        int32_t status;
        bool cable, power, noCheck;
        int32_t answer;
        int setBitModes;
    };
    const Case cases[] = {
        {"cable", JSC_ERR_READ_FAILED, true, true, false, JSC_ERR_CABLE_DISCONNECTED, 2},
        {"power", JSC_ERR_BAD_REPLY, false, true, false, JSC_ERR_POWER_LOSS, 2},
        {"nothing", JSC_ERR_READ_FAILED, false, false, false, JSC_ERR_READ_FAILED, 2},
        {"no check", JSC_ERR_READ_FAILED, true, false, true, JSC_ERR_READ_FAILED, 0},
        {"power loss at connect", JSC_CHECK_FAULTS, false, false, false, JSC_CHECK_FAULTS, 0},
        {"success", JSC_OK, true, false, false, JSC_OK, 0},
        // Statuses are 0 or negative: a positive one is no failure to refine.
        {"positive", 1, true, false, false, JSC_ERR_BAD_ARGUMENT, 0},
        {"largest positive", INT32_MAX, false, false, false, JSC_ERR_BAD_ARGUMENT, 0},
    };
    for (const Case& c : cases) {
        WiredBoard b;
        b.model.cable = c.cable;
        b.model.powerLoss = c.power;
        b.handle->scanOptions.noCheck = c.noCheck ? 1 : 0;
        EXPECT_EQ(RefineFailure(b.handle, c.status), c.answer) << c.what;
        EXPECT_EQ(CallCount(b.driver(), "SetBitMode"), c.setBitModes) << c.what;
        if (c.noCheck || c.status >= JSC_OK) {
            EXPECT_TRUE(b.driver().calls.empty()) << c.what;
        }
    }
}

TEST(Refine, LoopbackAnswersUnchanged) {
    WiredBoard b;
    b.model.cable = true;
    b.block->latchLoopback = 1;
    EXPECT_EQ(RefineFailure(b.handle, JSC_ERR_READ_FAILED), JSC_ERR_READ_FAILED);
    EXPECT_TRUE(b.driver().calls.empty());
}

TEST(Resync, DrainsALongQueueInPieces) {
    WiredBoard b;
    const uint32_t waiting = 2 * kBufferSize + 100;
    b.driver().receiveQueue.assign(waiting, 0x5A);
    ASSERT_EQ(ResyncProbe(b.handle), JSC_OK);
    EXPECT_TRUE(b.driver().receiveQueue.empty());
    EXPECT_EQ(CallCount(b.driver(), "Read"), 3);
    EXPECT_GE(b.probe.time().Micros(), 470000u);  // 500,000 units

    b.driver().receiveQueue.assign(10, 0);
    b.driver().shortRead = 4;
    EXPECT_EQ(ResyncProbe(b.handle), JSC_ERR_READ_FAILED);
    b.driver().failCall = "SetBitMode";
    EXPECT_EQ(ResyncProbe(b.handle), JSC_ERR_BAD_REPLY);
}

Bytes ExpectedSwjStream() {
    const Bytes line = {0x4B, 0x04, 0xFF};
    const Bytes toSwd = {0x4B, 0x03, 0x8E, 0x4B, 0x03, 0x89, 0x4B, 0x03, 0x87, 0x4B, 0x03, 0x8E};
    const Bytes toJtag = {0x4B, 0x03, 0x8C, 0x4B, 0x03, 0x83, 0x4B, 0x03, 0x87, 0x4B, 0x03, 0x8E};
    Bytes all;
    auto lineReset = [&] {
        for (int i = 0; i < 10; ++i) {
            all.insert(all.end(), line.begin(), line.end());
        }
    };
    for (int i = 0; i < 5; ++i) {
        lineReset();
        all.insert(all.end(), toSwd.begin(), toSwd.end());
        lineReset();
        all.insert(all.end(), toJtag.begin(), toJtag.end());
    }
    lineReset();
    return all;
}

TEST(Swj, SelectStreamOnTheRightKeyOnly) {
    WiredBoard b;
    uint16_t enable = 1;
    EXPECT_EQ(SelectJtagOnSwj(b.handle, 0, 0, 0x80008001, 0, &enable), JSC_OK);
    enable = 0;
    EXPECT_EQ(SelectJtagOnSwj(b.handle, 0, 0, 0x80008000, 0, &enable), JSC_OK);
    EXPECT_TRUE(b.driver().writes.empty());
    EXPECT_EQ(SelectJtagOnSwj(b.handle, 0, 0, 0x80008000, 0, nullptr), JSC_ERR_BAD_ARGUMENT);

    enable = 1;
    b.block->tapState = JSC_TAP_SHIFT_DR;
    ASSERT_EQ(SelectJtagOnSwj(b.handle, 0, 0, 0x80008000, 0, &enable), JSC_OK);
    ASSERT_EQ(b.driver().writes.size(), 1u);
    EXPECT_EQ(b.driver().writes[0].size(), 450u);
    EXPECT_EQ(b.driver().writes[0], ExpectedSwjStream());
    EXPECT_EQ(b.block->tapState, JSC_TAP_TEST_LOGIC_RESET);
    EXPECT_EQ(b.block->queue.length, 0u);

    b.block->tapState = JSC_TAP_SHIFT_DR;
    b.driver().shortWrite = 449;
    EXPECT_EQ(SelectJtagOnSwj(b.handle, 0, 0, 0x80008000, 0, &enable), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(b.block->tapState, JSC_TAP_SHIFT_DR);
}

TEST(ClosedProbe, OperationsAnswerProbeClosed) {
    WiredBoard b;
    b.probe.CloseUnderHandle();
    EXPECT_EQ(ResyncProbe(b.handle), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(DriveTestReset(b.handle, 1, 0), JSC_ERR_PROBE_CLOSED);
    uint16_t enable = 1;
    EXPECT_EQ(SelectJtagOnSwj(b.handle, 0, 0, 0x80008000, 0, &enable), JSC_ERR_PROBE_CLOSED);
    uint8_t available = 0;
    EXPECT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x11, 0), JSC_ERR_PROBE_CLOSED);
    // The refinement still answers from what it knows, without a driver.
    EXPECT_EQ(RefineFailure(b.handle, JSC_ERR_READ_FAILED), JSC_ERR_READ_FAILED);
}

}  // namespace
}  // namespace lp3::test
