#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::TestHost;

// The six records of one handle, starting from their initial defaults.
struct Records {
    Records() {
        InitPortSettings(&port);
        InitScanOptionSettings(&scanOptions);
        InitTclkSettings(&tclk);
        InitPodLogSettings(&podLog);
        InitPinMapSettings(&pinMap);
        InitDot7Settings(&dot7);
    }
    SettingsRecords View() { return {&port, &scanOptions, &tclk, &podLog, &pinMap, &dot7}; }
    PortSettings port;
    ScanOptionSettings scanOptions;
    TclkSettings tclk;
    PodLogSettings podLog;
    PinMapSettings pinMap;
    Dot7Settings dot7;
};

template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

TEST(LoadConfigurationTest, WithoutConfigurationEveryRecordKeepsItsInitialDefaults) {
    TestHost host;
    host.SetNoConfiguration();
    host.Set("ORBEX.TCLK_PROGRAM", "bad");
    Records records;
    const Records initial;
    ASSERT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()), JSC_OK);
    EXPECT_TRUE(SameBytes(records.port, initial.port));
    EXPECT_TRUE(SameBytes(records.scanOptions, initial.scanOptions));
    EXPECT_TRUE(SameBytes(records.tclk, initial.tclk));
    EXPECT_TRUE(SameBytes(records.podLog, initial.podLog));
    EXPECT_TRUE(SameBytes(records.pinMap, initial.pinMap));
    EXPECT_TRUE(SameBytes(records.dot7, initial.dot7));
    // Each of the six groups asks its two scope questions and nothing more.
    EXPECT_EQ(host.CountCalls(HostOp::QueryConfigScope), 6u);
    EXPECT_TRUE(host.LookedUpKeys().empty());
}

TEST(LoadConfigurationTest, GroupsAreReadInOrder) {
    TestHost host;
    host.Set("TALV.POD_LOGMODE", "1");
    Records records;
    ASSERT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()), JSC_OK);
    const auto keys = host.LookedUpKeys();
    const auto at = [&](const std::string& key) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                return i;
            }
        }
        ADD_FAILURE() << key << " not looked up";
        return keys.size();
    };
    EXPECT_LT(at("ORBEX.DUAL_UART_FOR_RADAR"), at("ORBEX.NOAMBLE"));
    EXPECT_LT(at("ORBEX.RESET_ON_CONNECT"), at("ORBEX.TCLK_PROGRAM"));
    EXPECT_LT(at("ORBEX.TCLK_PATH_DRSIZE"), at("TALV.RMT_HOST"));
    EXPECT_LT(at("TALV.POD_LOGFILE"), at("FTDI_FT2232.GPIO_L0"));
    EXPECT_LT(at("FTDI_FT2232.USB_PID"), at("DOT7.DTS_USAGE"));
    EXPECT_EQ(keys.back(), "DOT7.TS_EDGE");
    EXPECT_EQ(records.dot7.configured, 1);
    EXPECT_EQ(records.dot7.tsFlush, 2048u);
}

TEST(LoadConfigurationTest, AFailingGroupKeepsItsRecordAndStopsTheRest) {
    TestHost host;
    host.Set("TALV.POD_DRVR", "pod.dll");
    host.Set("ORBEX.NOCHECK", "yes");
    host.Set("ORBEX.TCLK_PROGRAM", "specific");
    host.Set("ORBEX.TCLK_ADVANCE", "64");
    host.Set("FTDI_FT2232.GPIO_L0", "TRSTn");
    Records records;
    const Records initial;
    EXPECT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()),
              JSC_ERR_TCLK_ADVANCE);
    EXPECT_STREQ(records.port.podDriver, "pod.dll");
    EXPECT_EQ(records.scanOptions.noCheck, 1);
    // Not even the program that was read before the bad key survives.
    EXPECT_TRUE(SameBytes(records.tclk, initial.tclk));
    EXPECT_TRUE(SameBytes(records.podLog, initial.podLog));
    EXPECT_TRUE(SameBytes(records.pinMap, initial.pinMap));
    EXPECT_TRUE(SameBytes(records.dot7, initial.dot7));
    EXPECT_FALSE(host.WasLookedUp("TALV.RMT_HOST"));
    EXPECT_FALSE(host.WasLookedUp("FTDI_FT2232.GPIO_L0"));
}

TEST(LoadConfigurationTest, EqualScopesFailTheFirstGroup) {
    TestHost host;
    host.SetEqualScopes();
    Records records;
    EXPECT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()),
              JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(records.port.configured, 0);
    EXPECT_EQ(host.CountCalls(HostOp::QueryConfigScope), 1u);
}

TEST(LoadConfigurationTest, ActivePortPointsIntoTheHandlesRecord) {
    TestHost host;
    host.Set("TALV.POD_DRVR", "pod.dll");
    host.Set("TALV.POD_PORT", "5");
    Records records;
    ASSERT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()), JSC_OK);
    EXPECT_EQ(records.port.activeDriver, records.port.podDriver);
    EXPECT_EQ(records.port.activePort, &records.port.podPort);
    EXPECT_EQ(*records.port.activePort, 5u);
}

TEST(LoadConfigurationTest, PortCheckFailsAfterTheCopy) {
    TestHost host;
    host.Set("ORBEX.ECOM_DRVR", "vynmidu.out");
    host.Set("ORBEX.ECOM_PORT_LEGACY", "4096");
    Records records;
    EXPECT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()),
              JSC_ERR_ECOM_PORT_LEGACY);
    EXPECT_EQ(records.port.ecomPortLegacy, 4096u);
    EXPECT_EQ(records.scanOptions.configured, 0);
    EXPECT_FALSE(host.WasLookedUp("ORBEX.NOAMBLE"));
}

TEST(LoadConfigurationTest, MissingRecordsOrInterface) {
    TestHost host;
    Records records;
    SettingsRecords view = records.View();
    view.dot7 = nullptr;
    EXPECT_EQ(LoadConfiguration(host.Context(), host.Interface(), view), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(LoadConfiguration(host.Context(), nullptr, records.View()), JSC_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(host.Calls().empty());

    // A host table with an empty slot answers bad argument rather than
    // jumping through it.
    JSC_HostPropertyInterface table = *host.Interface();
    table.entry[JSC_HOST_FIND_PROPERTY] = nullptr;
    EXPECT_EQ(LoadConfiguration(host.Context(), &table, records.View()), JSC_ERR_BAD_ARGUMENT);
}

TEST(LoadConfigurationTest, BoardDescription) {
    TestHost host;
    ASSERT_TRUE(host.LoadBoard(R"(
# a probe on its pod driver
TALV.POD_DRVR = C:\pods\pod.dll
TALV.POD_SERIAL = FT1234
ORBEX.TCLK_FREQUENCY = 12.5
FTDI_FT2232.GPIO_L0 = TRSTn, ACTIVE_LOW
DOT7.DTS_USAGE = ignore
)"));
    EXPECT_FALSE(host.LoadBoard("NO_EQUALS_SIGN"));
    Records records;
    ASSERT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()), JSC_OK);
    EXPECT_STREQ(records.port.podDriver, "pod.dll");
    EXPECT_STREQ(records.port.podSerial, "FT1234");
    EXPECT_EQ(records.tclk.frequency, 0x0324u);
    EXPECT_STREQ(records.pinMap.pinName[0], "TRSTn");
    EXPECT_EQ(records.pinMap.pinActiveLow[0], 1);
    EXPECT_EQ(records.dot7.dtsUsage, 2u);
}

// Every status the component answers is 0 or negative: a host operation's
// failure ends the loading with the host's own status when that is negative,
// and with JSC_ERR_BAD_ARGUMENT when the host answered a positive one.
TEST(LoadConfigurationTest, AHostFailureEndsTheLoadingWithANegativeStatus) {
    struct Case {
        HostOp op;
        const char* key;  // empty: every call of the operation fails
        int32_t hostStatus;
        int32_t status;
    };
    const Case cases[] = {
        {HostOp::QueryBaseScope, "", 1, JSC_ERR_BAD_ARGUMENT},
        {HostOp::QueryConfigScope, "", 77, JSC_ERR_BAD_ARGUMENT},
        {HostOp::FindProperty, "ORBEX.TDOEDGE", INT32_MAX, JSC_ERR_BAD_ARGUMENT},
        {HostOp::GetPropertyText, "ORBEX.TCLK_OVERFLOW", 17, JSC_ERR_BAD_ARGUMENT},
        {HostOp::GetPropertyText, "FTDI_FT2232.GPIO_L1", -33, -33},
        {HostOp::QueryConfigScope, "", INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set("ORBEX.TCLK_OVERFLOW", "silent");
        host.Set("FTDI_FT2232.GPIO_L1", "TDO");
        if (c.key[0] == '\0') {
            host.Fail(c.op, c.hostStatus);
        } else {
            host.Fail(c.op, c.key, c.hostStatus);
        }
        Records records;
        EXPECT_EQ(LoadConfiguration(host.Context(), host.Interface(), records.View()), c.status)
            << c.key << " " << c.hostStatus;
    }
}

}  // namespace
}  // namespace lp3
