#include "engine/latch.h"

#include <gtest/gtest.h>

#include "engine/pins.h"
#include "tests/pins/probe_model.h"

namespace lp3::test {
namespace {

// The board after connect put the idle levels on the lines.
struct LatchBoard : WiredBoard {
    LatchBoard() {
        EXPECT_EQ(built, JSC_OK);
        EXPECT_EQ(WritePins(handle), JSC_OK);
        driver().writes.clear();
        model.pinWrites.clear();
    }
    // The sequence ended with the EMU pins back and ALTERNATE_IO released.
    void ExpectInterfaceReleased(uint16_t emuBefore) {
        EXPECT_EQ(model.levels & kLineAlternate, 0);
        EXPECT_EQ(model.levels & (kLineEmu0 | kLineEmu1 | kLineEmuEnable), emuBefore);
    }
};

TEST(TapStateIndex, OnlyTheListedIndicesHaveStates) {
    const uint32_t expected[16] = {1, 0, 0, 3, 0, 5, 0, 0, 2, 0, 0, 4, 0, 6, 0, 0};
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(TapStateOfIndex(i), expected[i]) << i;
    }
    EXPECT_EQ(TapStateOfIndex(16), 0u);
}

TEST(Latch, EveryWriteCarriesAllThreeBits) {
    LatchBoard b;
    const uint16_t emu = b.model.levels & (kLineEmu0 | kLineEmu1 | kLineEmuEnable);
    ASSERT_EQ(WriteLatch(b.handle, kClockFailEnable, 1), JSC_OK);
    ASSERT_EQ(WriteLatch(b.handle, kJtagIsolate, 1), JSC_OK);
    EXPECT_EQ(b.model.latchStrobes, 2u);
    EXPECT_EQ(b.model.latch[0], 1);  // clock-fail enable rewritten from its stored value
    EXPECT_EQ(b.model.latch[1], 0);
    EXPECT_EQ(b.model.latch[2], 1);
    ASSERT_EQ(WriteLatch(b.handle, kClockFailEnable, 0), JSC_OK);
    EXPECT_EQ(b.model.latch[0], 0);
    EXPECT_EQ(b.model.latch[2], 1);
    b.ExpectInterfaceReleased(emu);
    EXPECT_EQ(b.model.levels & kLinePowerLossReset, 0);
}

TEST(Latch, BadSignalIsRefusedBeforeAnythingIsSent) {
    LatchBoard b;
    EXPECT_EQ(WriteLatch(b.handle, kJtagLoopback + 10, 1), JSC_ERR_BAD_ARGUMENT);
    uint8_t value = 9;
    EXPECT_EQ(ReadStatusBank(b.handle, 0x30000 | kSrstN, &value), JSC_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(b.driver().writes.empty());
}

TEST(Latch, FailedEntryStillStoresTheValue) {
    LatchBoard b;
    b.driver().failCall = "GetQueueStatus";
    EXPECT_EQ(WriteLatch(b.handle, kJtagLoopback, 1), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(b.block->latchLoopback, 1);
    EXPECT_EQ(b.model.latchStrobes, 0u);
}

TEST(StatusBank, ReadsTheSelectedBankAndRestores) {
    LatchBoard b;
    const uint16_t emu = b.model.levels & (kLineEmu0 | kLineEmu1 | kLineEmuEnable);
    b.model.banks[3][1] = 1;  // target present
    b.model.banks[3][0] = 0;
    b.model.banks[0][1] = 0;
    uint8_t value = 0;
    ASSERT_EQ(ReadStatusBank(b.handle, 0x30010, &value), JSC_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(ReadStatusBank(b.handle, 0x3000F, &value), JSC_OK);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(ReadStatusBank(b.handle, 0x00010, &value), JSC_OK);  // bank 0
    EXPECT_EQ(value, 0);
    b.ExpectInterfaceReleased(emu);
}

TEST(ProbeTapState, BankBitsGiveTheStateAndLatch) {
    LatchBoard b;
    const uint16_t emu = b.model.levels & (kLineEmu0 | kLineEmu1 | kLineEmuEnable);
    b.model.banks[3][2] = 1;  // index 8: Run-Test/Idle
    b.model.banks[2][0] = 1;  // clock-fail enable latched
    b.model.banks[2][2] = 1;  // isolate latched
    ASSERT_EQ(ReadProbeTapState(b.handle), JSC_OK);
    EXPECT_EQ(b.block->tapState, JSC_TAP_RUN_TEST_IDLE);
    EXPECT_EQ(b.block->latchClockFailEnable, 1);
    EXPECT_EQ(b.block->latchLoopback, 0);
    EXPECT_EQ(b.block->latchIsolate, 1);
    b.ExpectInterfaceReleased(emu);

    b.model.banks[3][2] = 1;
    b.model.banks[1][0] = 1;
    b.model.banks[1][1] = 1;  // index 11: Shift-IR
    ASSERT_EQ(ReadProbeTapState(b.handle), JSC_OK);
    EXPECT_EQ(b.block->tapState, JSC_TAP_SHIFT_IR);
}

TEST(ProbeTapState, FailedFirstReadLeavesTestLogicReset) {
    LatchBoard b;
    b.block->tapState = JSC_TAP_SHIFT_DR;
    b.block->latchIsolate = 1;
    b.model.banks[3][2] = 1;
    b.driver().failCall = "GetQueueStatus";
    EXPECT_EQ(ReadProbeTapState(b.handle), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(b.block->tapState, JSC_TAP_TEST_LOGIC_RESET);
    EXPECT_EQ(b.block->latchIsolate, 0);
}

TEST(Latch, WithoutAlternateIoNothingIsSent) {
    BareProbe probe;
    JSC_Handle* h = probe.handle();
    ClearPins(h);
    SetPin(h, 0, "TRSTn");
    SetPin(h, 3, "ADAPTIVE_CLOCK");
    ASSERT_EQ(BuildSignalTable(h), JSC_OK);
    uint8_t value = 7;
    EXPECT_EQ(WriteLatch(h, kJtagIsolate, 1), JSC_OK);
    EXPECT_EQ(ReadStatusBank(h, 0x30010, &value), JSC_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(ReadProbeTapState(h), JSC_OK);
    uint8_t present = 9;
    uint8_t active = 9;
    EXPECT_EQ(SensePowerLoss(h, &present, &active), JSC_OK);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(active, 0);
    uint8_t done = 9;
    EXPECT_EQ(PulsePowerLossReset(h, &done), JSC_OK);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(probe.driver()->writes.empty());
}

TEST(PowerLoss, SenseAndPulse) {
    LatchBoard b;
    b.model.powerLoss = true;
    uint8_t present = 0;
    uint8_t active = 0;
    ASSERT_EQ(SensePowerLoss(b.handle, &present, &active), JSC_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(b.block->powerLossSeen, 1);
    uint8_t done = 0;
    ASSERT_EQ(PulsePowerLossReset(b.handle, &done), JSC_OK);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(b.model.pinWrites.size(), 2u);
    EXPECT_EQ(b.model.pinWrites[0] & kLinePowerLossReset, kLinePowerLossReset);
    EXPECT_EQ(b.model.pinWrites[1] & kLinePowerLossReset, 0);

    b.driver().failCall = "GetQueueStatus";
    EXPECT_EQ(SensePowerLoss(b.handle, &present, &active), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(active, 0);
}

}  // namespace
}  // namespace lp3::test
