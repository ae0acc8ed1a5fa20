#include "engine/features.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/pins.h"
#include "tests/pins/probe_model.h"

namespace lp3::test {
namespace {

TEST(BootPins, CommandWordFromTheBootSettings) {
    struct Case {
        uint32_t jtagMode, jtagValue, powerMode, powerValue;
        bool ok;
        uint32_t word;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true, 0x1313}, {1, 1, 0, 0, true, 0x1318}, {1, 4, 0, 0, true, 0x131B},
        {0, 0, 1, 1, true, 0x1813}, {1, 2, 1, 3, true, 0x1A19}, {1, 0, 0, 0, false, 0},
        {0, 0, 1, 5, false, 0},
    };
    for (const Case& c : cases) {
        BareProbe probe;
        ScanOptionSettings& options = probe.handle()->scanOptions;
        options.jtagBoot = PinDriveSetting{c.jtagMode, c.jtagValue, 1, 1};
        options.powerBoot = PinDriveSetting{c.powerMode, c.powerValue, 1, 1};
        uint32_t word = 0;
        EXPECT_EQ(BootPinCommand(probe.handle(), &word), c.ok) << c.jtagValue << c.powerValue;
        if (c.ok) {
            EXPECT_EQ(word, c.word) << std::hex << c.word;
        } else {
            EXPECT_EQ(ApplyBootPins(probe.handle()), JSC_ERR_BAD_ARGUMENT);
        }
    }
}

TEST(Features, ArgumentsAndAvailability) {
    WiredBoard b;
    uint8_t available = 9;
    EXPECT_EQ(ControlProbeFeature(b.handle, 3, 1, &available, 0, 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(ControlProbeFeature(b.handle, 0, 1, nullptr, 0, 0), JSC_ERR_BAD_ARGUMENT);
    for (uint32_t feature = 0; feature < 3; ++feature) {
        EXPECT_EQ(ControlProbeFeature(b.handle, feature, 1, &available, 0x1F, 1), JSC_OK);
        EXPECT_EQ(available, 1) << feature;
    }
    EXPECT_TRUE(b.driver().writes.empty());

    b.block->signals[kEmuPin1] = SignalEntry{};
    EXPECT_EQ(ControlProbeFeature(b.handle, 1, 0, &available, 0x1018, 0), JSC_OK);
    EXPECT_EQ(available, 0);
    EXPECT_TRUE(b.driver().writes.empty());
}

TEST(Features, EmuPinPresetsAndAfterResetLevels) {
    WiredBoard b;
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 1, 0, &available, 0x1018, 0), JSC_OK);
    const uint8_t expected[6] = {0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(b.handle->emuPresets[i], expected[i]) << i;
    }
    EXPECT_EQ(b.model.levels & (kLineEmu0 | kLineEmu1 | kLineEmuEnable), 0);

    ASSERT_EQ(ControlProbeFeature(b.handle, 1, 0, &available, 0x1B00, 0), JSC_OK);
    EXPECT_EQ(b.handle->emuPresets[3], 1);
    EXPECT_EQ(b.handle->emuPresets[4], 1);
    EXPECT_EQ(b.handle->emuPresets[5], 1);
    EXPECT_EQ(b.handle->emuPresets[2], 1);  // bit 4 clear: reset-time presets kept
    EXPECT_EQ(b.model.levels & (kLineEmu0 | kLineEmu1 | kLineEmuEnable), kLineEmu0 | kLineEmu1);
}

TEST(Features, LoopbackLatch) {
    const struct {
        uint32_t command;
        uint8_t latched;
    } cases[] = {{0x11, 1}, {0x12, 1}, {0x13, 1}, {0x10, 0}, {0x03, 0}};
    for (const auto& c : cases) {
        WiredBoard b;
        b.block->latchLoopback = 1 - c.latched;
        uint8_t available = 0;
        ASSERT_EQ(ControlProbeFeature(b.handle, 0, 0, &available, c.command, 1), JSC_OK);
        EXPECT_EQ(b.model.latch[1], c.latched) << c.command;
        EXPECT_EQ(b.block->latchLoopback, c.latched);
    }
}

TEST(Features, SystemResetAssertAndRelease) {
    WiredBoard b;
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x11, 0), JSC_OK);
    EXPECT_EQ(b.model.levels & kLineSrst, kLineSrst);
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x01, 0), JSC_OK);
    EXPECT_EQ(b.model.levels & kLineSrst, kLineSrst);  // bit 4 clear: nothing applied
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x12, 0), JSC_OK);
    EXPECT_EQ(b.model.levels & kLineSrst, 0);
    EXPECT_EQ(b.model.TotalClocks(), 0u);
}

// The pulse drives SRSTn against the probe's reset status; at 1 MHz the
// wait between the two rounds is 50,000 test clocks.
TEST(Features, SystemResetPulseWaitsInTestClocks) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreq1MHz), JSC_OK);
    b.model.banks[3][0] = 0;  // reset released
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x13, 0), JSC_OK);
    EXPECT_EQ(b.model.TotalClocks(), 50000u);
    EXPECT_EQ(b.model.levels & kLineSrst, kLineSrst);

    // With settle: T before, T between, 2T after.
    b.model.runs.clear();
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x13, 1), JSC_OK);
    EXPECT_EQ(b.model.TotalClocks(), 200000u);
    EXPECT_FALSE(b.model.badStream);
}

// The wait counts clocks of the clock that runs: 7 MHz asked for runs at
// 6 MHz, so 50 ms are 300,000 clocks, not 350,000.
TEST(Features, SystemResetPulseWaitCountsTheRunningClock) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, PackFrequency(2, 48)), JSC_OK);
    b.model.banks[3][0] = 0;
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x13, 0), JSC_OK);
    EXPECT_EQ(b.model.TotalClocks(), 300000u);
}

TEST(Features, SystemResetPulseAtFastClockIsSplit) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreq30MHz), JSC_OK);
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x13, 1), JSC_OK);
    EXPECT_EQ(b.model.TotalClocks(), 4u * 1500000u);
    for (const auto& w : b.driver().writes) {
        EXPECT_LE(w.size(), kBufferSize);
    }
}

TEST(Features, SystemResetPulseInDelayModeSendsNoClocks) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreq1MHz), JSC_OK);
    const uint64_t before = b.probe.time().Micros();
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x17, 0), JSC_OK);
    EXPECT_EQ(b.model.TotalClocks(), 0u);
    EXPECT_GE(b.probe.time().Micros() - before, 47000u);  // 50,000 units
}

TEST(Features, BelowOneKilohertzThePulseWaitSendsNothing) {
    WiredBoard b;
    ASSERT_EQ(SetClockFrequency(b.handle, kFreqSuperLow), JSC_OK);
    uint8_t available = 0;
    ASSERT_EQ(ControlProbeFeature(b.handle, 2, 0, &available, 0x13, 1), JSC_OK);
    EXPECT_EQ(b.model.TotalClocks(), 0u);
}

TEST(Features, BypassLoopbackAndIsolateFromSettings) {
    WiredBoard b;
    // Give the board a bypass line (APIO_H4 shares the POWER_LOSS_RESET line,
    // which is fine for the image).
    SetPin(b.handle, 20, "DOT7_BYPASS");
    ASSERT_EQ(BuildSignalTable(b.handle), JSC_OK);
    b.handle->dot7.dtsUsage = 1;
    ASSERT_EQ(SetDot7Bypass(b.handle, 0, 0), JSC_OK);
    EXPECT_EQ(b.block->dot7Bypass, 1);
    b.handle->dot7.dtsUsage = 3;
    ASSERT_EQ(SetDot7Bypass(b.handle, 0, 0), JSC_OK);
    EXPECT_EQ(b.block->dot7Bypass, 0);

    b.handle->scanOptions.loopback = PinDriveSetting{1, 1, 1, 1};  // enable, data
    b.block->latchLoopback = 1;
    ASSERT_EQ(SetLoopback(b.handle, 0, 0), JSC_OK);
    EXPECT_EQ(b.model.latch[1], 0);
    b.handle->scanOptions.loopback = PinDriveSetting{1, 3, 1, 1};  // enable, total
    ASSERT_EQ(SetLoopback(b.handle, 0, 0), JSC_OK);
    EXPECT_EQ(b.model.latch[1], 1);

    b.handle->scanOptions.jtagIsolate = 1;
    ASSERT_EQ(SetIsolate(b.handle, 0, 0), JSC_OK);
    EXPECT_EQ(b.model.latch[2], 1);
    ASSERT_EQ(SetIsolate(b.handle, 0, 1), JSC_OK);
    EXPECT_EQ(b.model.latch[2], 0);
}

TEST(Features, WithoutAlternateIoTheSettersRecordZero) {
    WiredBoard b;
    b.block->signals[kAlternateIo] = SignalEntry{};
    b.block->dot7Bypass = 1;
    b.block->latchLoopback = 1;
    b.block->latchIsolate = 1;
    EXPECT_EQ(SetDot7Bypass(b.handle, 1, 1), JSC_OK);
    EXPECT_EQ(SetLoopback(b.handle, 1, 1), JSC_OK);
    EXPECT_EQ(SetIsolate(b.handle, 1, 1), JSC_OK);
    EXPECT_EQ(b.block->dot7Bypass, 0);
    EXPECT_EQ(b.block->latchLoopback, 0);
    EXPECT_EQ(b.block->latchIsolate, 0);
    EXPECT_TRUE(b.driver().writes.empty());
}

}  // namespace
}  // namespace lp3::test
