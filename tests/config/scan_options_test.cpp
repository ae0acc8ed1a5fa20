#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::TestHost;

struct KeyValue {
    const char* key;
    const char* value;
};

class ScanOptionsTest : public ::testing::Test {
protected:
    int32_t Load(std::initializer_list<KeyValue> settings) {
        for (const KeyValue& kv : settings) {
            host.Set(kv.key, kv.value);
        }
        InitScanOptionSettings(&record);
        return LoadScanOptionSettings(host.Context(), host.Interface(), &record);
    }
    TestHost host;
    ScanOptionSettings record{};
};

TEST_F(ScanOptionsTest, NoConfigurationKeepsInitialDefaults) {
    host.SetNoConfiguration();
    host.Set("ORBEX.TDOEDGE", "x");
    EXPECT_EQ(Load({}), JSC_OK);
    EXPECT_EQ(record.configured, 0);
    EXPECT_EQ(record.slowFrq, 20000u);
    EXPECT_EQ(record.bootPinmap, 1u);
    EXPECT_TRUE(host.LookedUpKeys().empty());
}

TEST_F(ScanOptionsTest, EqualScopesAndFailingScopeQueries) {
    host.SetEqualScopes();
    EXPECT_EQ(Load({}), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(record.configured, 1);

    TestHost failing;
    failing.Fail(HostOp::QueryConfigScope, 9);
    ScanOptionSettings other{};
    InitScanOptionSettings(&other);
    EXPECT_EQ(LoadScanOptionSettings(failing.Context(), failing.Interface(), &other), 9);
    EXPECT_EQ(LoadScanOptionSettings(failing.Context(), nullptr, &other), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(LoadScanOptionSettings(failing.Context(), failing.Interface(), nullptr),
              JSC_ERR_BAD_ARGUMENT);
}

TEST_F(ScanOptionsTest, AbsentKeysGiveAbsentDefaults) {
    record.fastClk = 1;
    EXPECT_EQ(Load({}), JSC_OK);
    EXPECT_EQ(record.configured, 1);
    EXPECT_EQ(record.slowFrq, 20000u);
    EXPECT_EQ(record.bootPinmap, 1u);
    EXPECT_EQ(record.bootPinmapPresent, 0);
    EXPECT_EQ(record.tdoEdgeFall, 0);
    EXPECT_EQ(record.jtagBoot.mode, 0u);
    // Every key of the group is looked up once, in the configuration scope.
    for (const test::HostCall& call : host.Calls()) {
        if (call.op == HostOp::FindProperty) {
            EXPECT_EQ(call.scope, 2u) << call.key;
        }
    }
    EXPECT_EQ(host.LookedUpKeys().front(), "ORBEX.NOAMBLE");
    EXPECT_EQ(host.LookedUpKeys().back(), "ORBEX.RESET_ON_CONNECT");
}

TEST_F(ScanOptionsTest, BadValuesFailWithTheirCodes) {
    struct Case {
        const char* key;
        const char* value;
        int32_t status;
    };
    const Case cases[] = {
        {"ORBEX.TDOEDGE", "x", JSC_ERR_BAD_SETTING},
        {"ORBEX.TDIEDGE", "", JSC_ERR_BAD_SETTING},
        {"ORBEX.LINKDELAY_MODE", "on", JSC_ERR_BAD_SETTING},
        {"ORBEX.LINKDLY", "soon", JSC_ERR_BAD_SETTING},
        {"ORBEX.LINKDLY", "-x", JSC_ERR_BAD_SETTING},
        {"ORBEX.END_DELAY_MANY", "many", JSC_ERR_BAD_SETTING},
        {"ORBEX.JTAGBOOT_MODE", "on", JSC_ERR_JTAGBOOT_MODE},
        {"ORBEX.JTAGBOOT_VALUE", "2", JSC_ERR_JTAGBOOT_VALUE},
        {"ORBEX.POWERBOOT_MODE", "on", JSC_ERR_POWERBOOT_MODE},
        {"ORBEX.POWERBOOT_VALUE", "x", JSC_ERR_POWERBOOT_VALUE},
        {"ORBEX.EMUOUTPUT_MODE", "x", JSC_ERR_EMUOUTPUT_MODE},
        {"ORBEX.EMUOUTPUT_VALUE", "x", JSC_ERR_EMUOUTPUT_VALUE},
        {"ORBEX.LOOPBACK_MODE", "x", JSC_ERR_LOOPBACK_MODE},
        {"ORBEX.LOOPBACK_VALUE", "x", JSC_ERR_LOOPBACK_VALUE},
        {"ORBEX.BOOT_PINMAP", "TRD03", JSC_ERR_BOOT_PINMAP},
        {"ORBEX.JTAG_ISOLATE", "x", JSC_ERR_BAD_SETTING},
        // Host statuses pass unchanged.
        {"ORBEX.FASTCLK", "maybe", test::kStatusNotNumber},
        {"ORBEX.DLYTCK_POD2EMU", "-1", test::kStatusNotNumber},
        {"ORBEX.RESET_ON_CONNECT", "x", test::kStatusNotNumber},
    };
    for (const Case& c : cases) {
        TestHost fresh;
        fresh.Set(c.key, c.value);
        ScanOptionSettings r{};
        InitScanOptionSettings(&r);
        EXPECT_EQ(LoadScanOptionSettings(fresh.Context(), fresh.Interface(), &r), c.status)
            << c.key << " = " << c.value;
    }
}

TEST_F(ScanOptionsTest, AFailingLookupEndsTheGroup) {
    host.Fail(HostOp::FindProperty, "ORBEX.TDOEDGE", 42);
    EXPECT_EQ(Load({}), 42);
    EXPECT_FALSE(host.WasLookedUp("ORBEX.TDIEDGE"));
}

TEST_F(ScanOptionsTest, SlowFrequencyForcesTheSlowClock) {
    EXPECT_EQ(Load({{"ORBEX.SLOWFRQ", "100"}, {"ORBEX.FASTCLK", "true"}}), JSC_OK);
    EXPECT_EQ(record.slowFrq, 250u);
    EXPECT_EQ(record.slowClk, 1);
    EXPECT_EQ(record.slowClkPresent, 1);
    EXPECT_EQ(record.fastClk, 0);
    EXPECT_EQ(record.fastClkPresent, 0);
}

TEST_F(ScanOptionsTest, SlowClockWithoutFrequencyDropsTheFastClock) {
    EXPECT_EQ(Load({{"ORBEX.SLOWCLK", "yes"}, {"ORBEX.FASTCLK", "1"}}), JSC_OK);
    EXPECT_EQ(record.fastClk, 0);
    EXPECT_EQ(record.slowClk, 1);
    EXPECT_EQ(record.slowFrq, 20000u);
}

TEST(ScanOptionValuesTest, EdgesLoopbackAndBootPins) {
    struct Case {
        const char* key;
        const char* value;
        uint32_t ScanOptionSettings::*field32;
        uint8_t ScanOptionSettings::*field8;
        uint32_t expected;
    };
    using S = ScanOptionSettings;
    const Case cases[] = {
        {"ORBEX.TDOEDGE", "default", nullptr, &S::tdoEdgeFall, 1},
        {"ORBEX.TDOEDGE", "r", nullptr, &S::tdoEdgeFall, 0},
        {"ORBEX.TDIEDGE", "default", nullptr, &S::tdiEdgeFall, 0},
        {"ORBEX.TDIEDGE", "FALL", nullptr, &S::tdiEdgeFall, 1},
        {"ORBEX.BOOT_PINMAP", "E", &S::bootPinmap, nullptr, 2},
        {"ORBEX.BOOT_PINMAP", "trd02", &S::bootPinmap, nullptr, 1},
        {"ORBEX.JTAG_ISOLATE", "en", &S::jtagIsolate, nullptr, 1},
        {"ORBEX.RESET_ON_CONNECT", "0x10", &S::resetOnConnect, nullptr, 16},
        {"ORBEX.END_DELAY_ONCE", "d", &S::endDelayOnce, nullptr, 0},
        {"ORBEX.END_DELAY_ONCE", "300", &S::endDelayOnce, nullptr, 300},
        {"ORBEX.EXTRARESET_JTAG", "yes", nullptr, &S::extraResetJtag, 1},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set(c.key, c.value);
        S r{};
        InitScanOptionSettings(&r);
        r.endDelayOnce = 77;
        ASSERT_EQ(LoadScanOptionSettings(host.Context(), host.Interface(), &r), JSC_OK) << c.key;
        const uint32_t got = c.field32 != nullptr ? r.*c.field32 : r.*c.field8;
        EXPECT_EQ(got, c.expected) << c.key << " = " << c.value;
    }
}

TEST(ScanOptionValuesTest, PinDrivePairs) {
    struct Case {
        const char* mode;  // nullptr: key absent
        const char* value;
        uint32_t expectedMode;
        uint32_t expectedValue;
    };
    const Case cases[] = {
        {"enable", "hiz", 0, 0},   {"enable", "01", 1, 2},  {"enable", "0", 1, 1},
        {"e", "11", 1, 4},         {"disable", "10", 0, 0}, {nullptr, "10", 0, 0},
        {"enable", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        TestHost host;
        if (c.mode != nullptr) {
            host.Set("ORBEX.JTAGBOOT_MODE", c.mode);
        }
        if (c.value != nullptr) {
            host.Set("ORBEX.JTAGBOOT_VALUE", c.value);
        }
        ScanOptionSettings r{};
        InitScanOptionSettings(&r);
        ASSERT_EQ(LoadScanOptionSettings(host.Context(), host.Interface(), &r), JSC_OK);
        EXPECT_EQ(r.jtagBoot.mode, c.expectedMode) << (c.mode ? c.mode : "-");
        EXPECT_EQ(r.jtagBoot.value, c.expectedValue) << (c.value ? c.value : "-");
        EXPECT_EQ(r.jtagBoot.modePresent, c.mode != nullptr ? 1 : 0);
        EXPECT_EQ(r.jtagBoot.valuePresent, c.value != nullptr ? 1 : 0);
    }

    TestHost host;
    host.Set("ORBEX.LOOPBACK_MODE", "enable");
    host.Set("ORBEX.LOOPBACK_VALUE", "da");
    ScanOptionSettings r{};
    InitScanOptionSettings(&r);
    ASSERT_EQ(LoadScanOptionSettings(host.Context(), host.Interface(), &r), JSC_OK);
    EXPECT_EQ(r.loopback.mode, 1u);
    EXPECT_EQ(r.loopback.value, 1u);  // 'da' is "data", 'd' would be "default"
}

TEST(ScanOptionValuesTest, LinkDelay) {
    struct Case {
        const char* mode;  // nullptr: absent
        const char* valueKey;
        const char* value;
        uint8_t automatic;
        int32_t signedValue;
        uint32_t unsignedValue;
        uint8_t signedGiven;
        uint8_t unsignedGiven;
    };
    const Case cases[] = {
        {"disable", "ORBEX.LINKDELAY_VALUE", "5", 9, 9, 9, 9, 9},  // nothing stored
        {"enable", "ORBEX.LINKDELAY_VALUE", "-3", 0, -3, 0, 1, 0},
        {"enable", "ORBEX.LINKDELAY_VALUE", "+4", 0, 4, 0, 1, 0},
        {nullptr, "ORBEX.LINKDLY", "7", 0, 0, 7, 0, 1},
        {nullptr, "ORBEX.LINKDLY", "auto", 1, 0, 0, 0, 0},
        {nullptr, "ORBEX.LINKDLY", "DEF", 0, 0, 0, 0, 0},
        // Without a mode key the enable key is not the value key.
        {nullptr, "ORBEX.LINKDELAY_VALUE", "7", 9, 9, 9, 9, 9},
    };
    for (const Case& c : cases) {
        TestHost host;
        if (c.mode != nullptr) {
            host.Set("ORBEX.LINKDELAY_MODE", c.mode);
        }
        host.Set(c.valueKey, c.value);
        ScanOptionSettings r{};
        InitScanOptionSettings(&r);
        r.linkDelayAutomatic = 9;
        r.linkDelaySigned = 9;
        r.linkDelayUnsigned = 9;
        r.linkDelaySignedGiven = 9;
        r.linkDelayUnsignedGiven = 9;
        ASSERT_EQ(LoadScanOptionSettings(host.Context(), host.Interface(), &r), JSC_OK);
        const std::string label = std::string(c.valueKey) + " = " + c.value;
        EXPECT_EQ(r.linkDelayAutomatic, c.automatic) << label;
        EXPECT_EQ(r.linkDelaySigned, c.signedValue) << label;
        EXPECT_EQ(r.linkDelayUnsigned, c.unsignedValue) << label;
        EXPECT_EQ(r.linkDelaySignedGiven, c.signedGiven) << label;
        EXPECT_EQ(r.linkDelayUnsignedGiven, c.unsignedGiven) << label;
    }
}

}  // namespace
}  // namespace lp3
