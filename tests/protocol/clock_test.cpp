// The packed frequency: every preset's encoding and hertz, the order of the
// presets, and the edges of the encoding that parsing and the clock range
// check rely on.
#include "protocol/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lp3 {
namespace {

struct Preset {
    const char* name;
    PackedFrequency p;
    uint32_t packed;
    int32_t exponent;
    uint32_t mantissa;
    uint64_t hertz;
};

// In rising frequency.
const Preset kPresets[] = {
    {"lowest", kFreqLowest, 0xF220, -14, 32, 91},
    {"superlow", kFreqSuperLow, 0xF500, -11, 0, 488},
    {"minimum", kFreqMinimum, 0xFF00, -1, 0, 500000},
    {"1 MHz", kFreq1MHz, 0x0000, 0, 0, 1000000},
    {"2 MHz", kFreq2MHz, 0x0100, 1, 0, 2000000},
    {"4 MHz", kFreq4MHz, 0x0200, 2, 0, 4000000},
    {"5 MHz", kFreq5MHz, 0x0210, 2, 16, 5000000},
    {"6 MHz", kFreq6MHz, 0x0220, 2, 32, 6000000},
    {"10 MHz", kFreq10MHz, 0x0310, 3, 16, 10000000},
    {"legacy", kFreqLegacy, 0x0313, 3, 19, 10375000},
    {"dot7", kFreqDot7, 0x0424, 4, 36, 25000000},
    {"30 MHz", kFreq30MHz, 0x0438, 4, 56, 30000000},
    {"exchange", kFreqExchange, 0x0506, 5, 6, 35000000},
    {"adaptive", kFreqAdaptive, 0x0520, 5, 32, 48000000},
    {"maximum", kFreqMaximum, 0x0600, 6, 0, 64000000},
    {"kilohertz divisor", kFreqKiloDivisor, 0x093D, 9, 61, 1000000000},
    {"hertz divisor", kFreqHertzDivisor, 0x133A, 19, 58, 999424000000},
};

TEST(PackedFrequency, PresetsEncodeAndDecode) {
    for (const Preset& c : kPresets) {
        EXPECT_EQ(c.p, c.packed) << c.name;
        EXPECT_EQ(PackFrequency(c.exponent, c.mantissa), c.packed) << c.name;
        EXPECT_EQ(FrequencyExponent(c.p), c.exponent) << c.name;
        EXPECT_EQ(FrequencyMantissa(c.p), c.mantissa) << c.name;
        EXPECT_TRUE(IsPackedFrequency(c.p)) << c.name;
        EXPECT_EQ(DecodeFrequency(c.p), c.hertz) << c.name;
    }
}

// Signed exponent first, then mantissa: the raw value would put every
// frequency below 1 MHz above the others.
TEST(PackedFrequency, PresetsOrderByFrequency) {
    const size_t n = sizeof kPresets / sizeof kPresets[0];
    for (size_t i = 0; i < n; ++i) {
        EXPECT_FALSE(FrequencyLess(kPresets[i].p, kPresets[i].p)) << kPresets[i].name;
        for (size_t j = i + 1; j < n; ++j) {
            EXPECT_TRUE(FrequencyLess(kPresets[i].p, kPresets[j].p))
                << kPresets[i].name << " below " << kPresets[j].name;
            EXPECT_FALSE(FrequencyLess(kPresets[j].p, kPresets[i].p))
                << kPresets[j].name << " not below " << kPresets[i].name;
            EXPECT_LT(FrequencyOrder(kPresets[i].p), FrequencyOrder(kPresets[j].p))
                << kPresets[i].name << " below " << kPresets[j].name;
        }
    }
}

TEST(PackedFrequency, EncodingEdges) {
    struct Case {
        const char* what;
        PackedFrequency p;
        uint32_t packed;
        int32_t exponent;
        uint32_t mantissa;
    };
    const Case cases[] = {
        {"lowest exponent", PackFrequency(-128, 0), 0x8000, -128, 0},
        {"highest exponent", PackFrequency(127, 63), 0x7F3F, 127, 63},
        {"exponent wraps to 8 bits", PackFrequency(128, 1), 0x8001, -128, 1},
        {"exponent -129 wraps", PackFrequency(-129, 0), 0x7F00, 127, 0},
        {"mantissa keeps its low byte", PackFrequency(0, 0x140), 0x0040, 0, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p, c.packed) << c.what;
        EXPECT_EQ(FrequencyExponent(c.p), c.exponent) << c.what;
        EXPECT_EQ(FrequencyMantissa(c.p), c.mantissa) << c.what;
    }
    // A mantissa of 64, as rounding leaves it, decodes as the next power of
    // two and orders above every mantissa of its exponent.
    EXPECT_EQ(DecodeFrequency(PackFrequency(2, 64)), 8000000u);
    EXPECT_TRUE(FrequencyLess(PackFrequency(2, 63), PackFrequency(2, 64)));
    EXPECT_TRUE(FrequencyLess(PackFrequency(2, 64), PackFrequency(3, 0)));
    // Only the low 16 bits carry a frequency.
    EXPECT_TRUE(IsPackedFrequency(0xFFFF));
    EXPECT_FALSE(IsPackedFrequency(kNoFrequency));
    EXPECT_FALSE(IsPackedFrequency(0xFFFFFFFFu));
    EXPECT_EQ(FrequencyOrder(kNoFrequency | kFreqLegacy), FrequencyOrder(kFreqLegacy));
}

// The test clock's arithmetic both the component and jsc-host use, beyond
// what the component's own divisor table (tests/pins) shows: a slower base
// losing to the faster one's divisor, divisors between the extremes, the
// slowest setting for a request below it, the base commands, and the
// divisor that keeps a half period.

constexpr uint32_t kHigh = mpsse::kChipHighSpeed;
constexpr uint32_t kOlder = mpsse::kChipOther;

TEST(ClockSetting, FastestSettingAtOrBelowTheRequestOnEachBridge) {
    struct Case {
        const char* what;
        uint32_t deviceClass;
        PackedFrequency request;
        uint8_t command;
        uint16_t divisor;
        double running;
    } cases[] = {
        {"5 MHz is 30 / 6, not 6 / 2", kHigh, kFreq5MHz, kDivideBy5OffCommand, 5, 5e6},
        {"488.28 Hz is 30 MHz / 61440", kHigh, kFreqSuperLow, kDivideBy5OffCommand, 61439,
         488.28125},
        {"below the lowest: the slowest", kHigh, PackFrequency(-20, 0), kDivideBy5OnCommand, 0xFFFF,
         6e6 / 65536},
        {"older: 30 MHz runs undivided", kOlder, kFreq30MHz, 0, 0, 6e6},
        {"older: 5 MHz is 6 / 2", kOlder, kFreq5MHz, 0, 1, 3e6},
        {"older: 488.28 Hz is 6 MHz / 12288", kOlder, kFreqSuperLow, 0, 12287, 488.28125},
        {"older: below the lowest: the slowest", kOlder, PackFrequency(-20, 0), 0, 0xFFFF,
         6e6 / 65536},
    };
    for (const Case& c : cases) {
        const ClockSetting s = ClockSettingFor(c.deviceClass, c.request);
        EXPECT_EQ(s.baseCommand, c.command) << c.what;
        EXPECT_EQ(s.divisor, c.divisor) << c.what;
        EXPECT_DOUBLE_EQ(s.running, c.running) << c.what;
        EXPECT_DOUBLE_EQ(s.baseClock / (1.0 + s.divisor), s.running) << c.what;
        EXPECT_DOUBLE_EQ(ClockHertzAtOrBelow(c.deviceClass, c.request), c.running) << c.what;
        // Never faster than asked, unless asked for less than the slowest.
        EXPECT_LE(s.running, std::max(FrequencyHertz(c.request), 6e6 / 65536)) << c.what;
    }
}

TEST(ClockSetting, BaseCommandsAndHalfPeriodDivisors) {
    EXPECT_EQ(ClockBaseCommand(kHigh, 30e6), kDivideBy5OffCommand);
    EXPECT_EQ(ClockBaseCommand(kHigh, 6e6), kDivideBy5OnCommand);
    EXPECT_EQ(ClockBaseCommand(kHigh, 12e6), 0);
    EXPECT_EQ(ClockBaseCommand(kOlder, 6e6), 0);
    struct Case {
        double base;
        uint32_t halfPeriodUs;
        uint16_t divisor;
    } cases[] = {
        {30e6, 1, 59},        // 500 kHz: 30 MHz / 60
        {6e6, 1, 11},         // 6 MHz / 12
        {6e6, 5461, 65531},   // 65532 steps still fit
        {6e6, 5462, 0xFFFF},  // 65544 steps do not: the slowest
        {30e6, 100000, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CappedDivisor(c.base, c.halfPeriodUs), c.divisor)
            << c.base << " Hz, " << c.halfPeriodUs << " us";
    }
}

}  // namespace
}  // namespace lp3
