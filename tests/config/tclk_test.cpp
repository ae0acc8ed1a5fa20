#include <gtest/gtest.h>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::TestHost;

int32_t LoadWith(TestHost& host, TclkSettings* r) {
    InitTclkSettings(r);
    return LoadTclkSettings(host.Context(), host.Interface(), r);
}

TEST(TclkTest, AbsentDefaultsDifferFromInitialOnesOnlyInOverflow) {
    TclkSettings initial{};
    InitTclkSettings(&initial);
    EXPECT_EQ(initial.overflow, 1u);

    TestHost host;
    TclkSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.configured, 1);
    EXPECT_EQ(r.program, 5u);
    EXPECT_EQ(r.beginning, 0xFF00u);
    EXPECT_EQ(r.frequency, 0x0313u);
    EXPECT_EQ(r.reference, 0x0100u);
    EXPECT_EQ(r.advance, 12u);
    EXPECT_EQ(r.retreat, 8u);
    EXPECT_EQ(r.overflow, 0u);
    EXPECT_EQ(r.initial, 1);
    EXPECT_EQ(r.terminal, 1);
    EXPECT_EQ(r.scanBits, 2048u);
    EXPECT_EQ(r.scanBitsGiven, 0);
}

TEST(TclkTest, KeywordsAndFrequencies) {
    struct Case {
        const char* key;
        const char* value;
        uint32_t TclkSettings::*field;
        uint32_t expected;
    };
    using T = TclkSettings;
    const Case cases[] = {
        {"ORBEX.TCLK_PROGRAM", "d", &T::program, 2},  // "default" is not the absent 5
        {"ORBEX.TCLK_PROGRAM", "a", &T::program, 5},
        {"ORBEX.TCLK_PROGRAM", "ex", &T::program, 1},
        {"ORBEX.TCLK_PROGRAM", "MAX", &T::program, 12},
        {"ORBEX.TCLK_BEGINNING", "max", &T::beginning, 0x0600},
        {"ORBEX.TCLK_BEGINNING", "12.5", &T::beginning, 0x0324},
        {"ORBEX.TCLK_BEGINNING", "100kHz", &T::beginning, 0xFC27},
        {"ORBEX.TCLK_FREQUENCY", "super", &T::frequency, 0xF500},
        {"ORBEX.TCLK_REFERENCE", "1", &T::reference, 0x0000},
        {"ORBEX.TCLK_REFERENCE", "10", &T::reference, 0x0310},
        {"ORBEX.TCLK_REFERENCE", "5", &T::reference, 0x0210},
        {"ORBEX.TCLK_REFERENCE", "3.3MHz", &T::reference, 0x012A},
        {"ORBEX.TCLK_ADVANCE", "63", &T::advance, 63},
        {"ORBEX.TCLK_RETREAT", "1", &T::retreat, 1},
        {"ORBEX.TCLK_TESTMODE", "s", &T::testMode, 3},
        {"ORBEX.TCLK_OVERFLOW", "f", &T::overflow, 1},
        {"ORBEX.TCLK_SCAN_BITS", "1000", &T::scanBits, 992},
        {"ORBEX.TCLK_SCAN_BITS", "longest", &T::scanBits, 524288},
        {"ORBEX.TCLK_SCAN_BITS", "n", &T::scanBits, 0},
        {"ORBEX.TCLK_PATH_DRSIZE", "524288", &T::drSize, 524288},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set(c.key, c.value);
        TclkSettings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK) << c.key << " = " << c.value;
        EXPECT_EQ(r.*c.field, c.expected) << c.key << " = " << c.value;
    }
}

TEST(TclkTest, BadValuesFailWithTheirCodes) {
    struct Case {
        const char* key;
        const char* value;
        int32_t status;
    };
    const Case cases[] = {
        {"ORBEX.TCLK_PROGRAM", "fast", JSC_ERR_TCLK_PROGRAM},
        {"ORBEX.TCLK_BEGINNING", "65", JSC_ERR_TCLK_BEGINNING},
        {"ORBEX.TCLK_FREQUENCY", "10 MHz", JSC_ERR_TCLK_FREQUENCY},
        {"ORBEX.TCLK_ADVANCE", "0", JSC_ERR_TCLK_ADVANCE},
        {"ORBEX.TCLK_ADVANCE", "64", JSC_ERR_TCLK_ADVANCE},
        {"ORBEX.TCLK_RETREAT", "x", JSC_ERR_TCLK_RETREAT},
        {"ORBEX.TCLK_TESTMODE", "x", JSC_ERR_TCLK_TESTMODE},
        {"ORBEX.TCLK_OVERFLOW", "x", JSC_ERR_TCLK_OVERFLOW},
        {"ORBEX.TCLK_REFERENCE", "65", JSC_ERR_TCLK_REFERENCE},
        {"ORBEX.TCLK_INITIAL", "maybe", JSC_ERR_TCLK_INITIAL},
        {"ORBEX.TCLK_TERMINAL", "maybe", JSC_ERR_TCLK_TERMINAL},
        {"ORBEX.TCLK_SCAN_BITS", "255", JSC_ERR_TCLK_SCAN_BITS},
        {"ORBEX.TCLK_SCAN_BITS", "524289", JSC_ERR_TCLK_SCAN_BITS},
        {"ORBEX.TCLK_SCAN_BITS", "lots", JSC_ERR_BAD_SETTING},
        {"ORBEX.TCLK_PATH_IRSIZE", "524289", JSC_ERR_TCLK_PATH_IRSIZE},
        {"ORBEX.TCLK_PATH_DRSIZE", "524289", JSC_ERR_TCLK_PATH_DRSIZE},
        {"ORBEX.TCLK_PATH_DRSIZE", "x", JSC_ERR_BAD_SETTING},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set(c.key, c.value);
        TclkSettings r{};
        EXPECT_EQ(LoadWith(host, &r), c.status) << c.key << " = " << c.value;
    }
}

TEST(TclkTest, SpecificProgramStartsNoFasterThanItRuns) {
    struct Case {
        const char* frequency;
        const char* beginning;  // nullptr: absent
        PackedFrequency expected;
    };
    const Case cases[] = {
        {"0.1MHz", nullptr, 0xFC26},
        {"20", nullptr, 0xFF00},
        {"0.1MHz", "0.5", 0xFF00},
        {"0.1MHz", "max", 0x0600},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set("ORBEX.TCLK_PROGRAM", "specific");
        host.Set("ORBEX.TCLK_FREQUENCY", c.frequency);
        if (c.beginning != nullptr) {
            host.Set("ORBEX.TCLK_BEGINNING", c.beginning);
        }
        TclkSettings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK);
        EXPECT_EQ(r.beginning, c.expected) << c.frequency;
    }
    // Another program keeps the default beginning.
    TestHost host;
    host.Set("ORBEX.TCLK_FREQUENCY", "0.1MHz");
    TclkSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.beginning, 0xFF00u);
}

TEST(TclkTest, EdgesAndPathSizes) {
    TestHost host;
    host.Set("ORBEX.TCLK_INITIAL", "d");
    host.Set("ORBEX.TCLK_TERMINAL", "false");
    host.Set("ORBEX.TCLK_PATH_IRSIZE", "measure");
    host.Set("ORBEX.TCLK_PATH_DRSIZE", "0");
    TclkSettings r{};
    InitTclkSettings(&r);
    r.initial = 0;
    r.irSize = 5;
    r.irSizeGiven = 1;
    ASSERT_EQ(LoadTclkSettings(host.Context(), host.Interface(), &r), JSC_OK);
    EXPECT_EQ(r.initial, 1);
    EXPECT_EQ(r.terminal, 0);
    EXPECT_EQ(host.CountCalls(HostOp::GetPropertyBool, "ORBEX.TCLK_TERMINAL"), 1u);
    EXPECT_EQ(host.CountCalls(HostOp::GetPropertyBool, "ORBEX.TCLK_INITIAL"), 0u);
    EXPECT_EQ(r.irSize, 0u);
    EXPECT_EQ(r.irSizeGiven, 0);
    EXPECT_EQ(r.drSize, 0u);
    EXPECT_EQ(r.drSizeGiven, 1);
}

TEST(TclkTest, HostStatusOfALookupPassesThrough) {
    TestHost host;
    host.Fail(HostOp::GetPropertyText, "ORBEX.TCLK_OVERFLOW", 17);
    host.Set("ORBEX.TCLK_OVERFLOW", "silent");
    TclkSettings r{};
    EXPECT_EQ(LoadWith(host, &r), 17);
    EXPECT_FALSE(host.WasLookedUp("ORBEX.TCLK_REFERENCE"));
}

}  // namespace
}  // namespace lp3
