#include <gtest/gtest.h>

#include <string>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::TestHost;

// Loads the group and resolves the active port, as handle creation does.
int32_t LoadWith(TestHost& host, PortSettings* r) {
    InitPortSettings(r);
    const int32_t status = LoadPortSettings(host.Context(), host.Interface(), r);
    return status != JSC_OK ? status : ResolveActivePort(r);
}

TEST(PortTest, DriverPathsKeepTheFileName) {
    struct Case {
        const char* value;
        const char* stored;
    };
    const Case cases[] = {{"C:\\Program Files\\pod\\talv.dll", "talv.dll"},
                          {"/usr/lib/pod/talv.so", "talv.so"},
                          {"C:name", "name"}};
    for (const Case& c : cases) {
        TestHost host;
        host.Set("TALV.POD_DRVR", c.value);
        PortSettings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK) << c.value;
        EXPECT_STREQ(r.podDriver, c.stored);
        EXPECT_EQ(r.activeKind, 1u);
        EXPECT_EQ(r.activeDriver, r.podDriver);
        EXPECT_EQ(r.activePort, &r.podPort);
    }
}

TEST(PortTest, PortNumbers) {
    struct Case {
        const char* value;
        uint32_t port;
        bool askedAsNumber;
    };
    const Case cases[] = {{"1.2.3.4", 16909060u, false},
                          {"1.2.3.256", 16909056u, false},
                          {"10", 10u, true},
                          {"0x20", 32u, true}};
    for (const Case& c : cases) {
        TestHost host;
        host.Set("TALV.POD_DRVR", "pod.dll");
        host.Set("TALV.POD_PORT", c.value);
        PortSettings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK) << c.value;
        EXPECT_EQ(r.podPort, c.port) << c.value;
        EXPECT_EQ(host.CountCalls(HostOp::GetPropertyU32, "TALV.POD_PORT") == 1, c.askedAsNumber);
    }
    TestHost host;
    host.Set("TALV.POD_DRVR", "pod.dll");
    host.Set("TALV.POD_PORT", "1..2.3");
    PortSettings r{};
    EXPECT_EQ(LoadWith(host, &r), test::kStatusNotNumber);
}

TEST(PortTest, SerialHashReplacesThePodPort) {
    TestHost host;
    host.Set("TALV.POD_DRVR", "pod.dll");
    host.Set("TALV.POD_PORT", "12");
    host.Set("TALV.POD_SERIAL", "abc");
    PortSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_STREQ(r.podSerial, "abc");
    EXPECT_EQ(r.podPort, 193409669u);
}

TEST(PortTest, DependentKeysAreNotLookedUpWithoutTheirDriver) {
    TestHost host;
    host.Set("ORBEX.ECOM_PORT", "3");
    host.Set("TALV.POD_SERIAL", "abc");
    PortSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_FALSE(host.WasLookedUp("ORBEX.ECOM_PORT"));
    EXPECT_FALSE(host.WasLookedUp("ORBEX.ECOM_SERIAL"));
    EXPECT_FALSE(host.WasLookedUp("TALV.POD_SERIAL"));
    EXPECT_EQ(r.activeKind, 0u);
    EXPECT_EQ(r.activeDriver, nullptr);
    EXPECT_EQ(r.activePort, nullptr);
}

TEST(PortTest, NetworkEcomDriver) {
    struct Case {
        const char* serial;  // nullptr: absent
        const char* port;
        const char* legacy;
        int32_t status;
        uint32_t activePort;
    };
    const Case cases[] = {
        {"MJ9Q-xxxx0000ABCD", nullptr, nullptr, JSC_OK, 43981},
        {"MJ9Q-xxxx000ABCD", nullptr, nullptr, JSC_ERR_ECOM_SERIAL, 0},
        {"mj9q-xxxx0000ABCD", nullptr, nullptr, JSC_ERR_ECOM_SERIAL, 0},
        {nullptr, nullptr, "4096", JSC_ERR_ECOM_PORT_LEGACY, 0},
        {nullptr, nullptr, "4095", JSC_OK, 4095},
        {nullptr, "4096", "1", JSC_ERR_ECOM_PORT_LEGACY, 0},
        {nullptr, "7", "4096", JSC_OK, 7},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set("ORBEX.ECOM_DRVR", "C:\\emu\\vynmidu.out");
        if (c.serial != nullptr) {
            host.Set("ORBEX.ECOM_SERIAL", c.serial);
        }
        if (c.port != nullptr) {
            host.Set("ORBEX.ECOM_PORT", c.port);
        }
        if (c.legacy != nullptr) {
            host.Set("ORBEX.ECOM_PORT_LEGACY", c.legacy);
        }
        PortSettings r{};
        const std::string label = c.serial != nullptr ? c.serial : c.legacy;
        ASSERT_EQ(LoadWith(host, &r), c.status) << label;
        if (c.status == JSC_OK) {
            EXPECT_EQ(r.activeKind, 2u);
            ASSERT_NE(r.activePort, nullptr);
            EXPECT_EQ(*r.activePort, c.activePort) << label;
        }
    }
}

TEST(PortTest, OtherEcomDriversTakePrecedenceUnchecked) {
    TestHost host;
    host.Set("ORBEX.ECOM_DRVR", "ecom.dll");
    host.Set("ORBEX.ECOM_PORT", "70000");
    host.Set("TALV.POD_DRVR", "pod.dll");
    PortSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.activeKind, 2u);
    EXPECT_EQ(r.activeDriver, r.ecomDriver);
    EXPECT_EQ(*r.activePort, 70000u);
}

TEST(PortTest, SupplyAndUartValues) {
    TestHost host;
    host.Set("TALV.POD_SUPPLY", "high");
    host.Set("TALV.POD_VOLTAGE_SELECTION", "0");
    host.Set("TALV.POD_VOLTAGE", "3.3");
    host.Set("ORBEX.UART_BAUD_RATE_THRESHOLD", " 115200baud");
    PortSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.supply, 1);
    EXPECT_EQ(r.supplyPresent, 1);
    EXPECT_EQ(r.voltageSelection, 0);
    EXPECT_EQ(r.voltageSelectionPresent, 1);
    EXPECT_EQ(r.voltageMillivolts, 3300u);
    EXPECT_EQ(r.uartThreshold, 115200);
    EXPECT_EQ(r.dualUart, 1);  // absent keeps the initial value
    EXPECT_EQ(r.dualUartPresent, 0);
}

TEST(PortTest, BadTextsAndValues) {
    struct Case {
        const char* key;
        std::string value;
        int32_t status;
    };
    const Case cases[] = {
        {"TALV.POD_DRVR", "", JSC_ERR_PORT_TEXT},
        {"TALV.POD_DRVR", std::string(257, 'd'), JSC_ERR_PORT_TEXT},
        {"ORBEX.ECOM_DRVR", "", JSC_ERR_PORT_TEXT},
        {"TALV.POD_VOLTAGE", "", JSC_ERR_PORT_TEXT},
        {"TALV.POD_SUPPLY", "maybe", JSC_ERR_PORT_VALUE},
        {"ORBEX.DUAL_UART_FOR_RADAR", "On", JSC_ERR_PORT_VALUE},
        {"ORBEX.UART_BAUD_RATE_THRESHOLD", "0", JSC_ERR_PORT_VALUE},
        {"ORBEX.UART_BAUD_RATE_THRESHOLD", "fast", JSC_ERR_PORT_VALUE},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set(c.key, c.value);
        PortSettings r{};
        EXPECT_EQ(LoadWith(host, &r), c.status) << c.key << " = " << c.value.substr(0, 20);
    }
    TestHost host;
    host.SetNullText("TALV.POD_DRVR", 8);
    PortSettings r{};
    EXPECT_EQ(LoadWith(host, &r), JSC_ERR_PORT_TEXT);
}

TEST(PortTest, LongestTextsAreStoredWhole) {
    TestHost host;
    const std::string serial(256, 's');
    host.Set("TALV.POD_DRVR", std::string(256, 'p'));
    host.Set("TALV.POD_SERIAL", serial);
    PortSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(std::string(r.podSerial), serial);
    EXPECT_EQ(std::string(r.podDriver), std::string(256, 'p'));
}

TEST(PortTest, ChainDeviceOfEmulatorDrivers) {
    struct Case {
        const char* driverKey;
        const char* driver;
        test::ChainDeviceAnswer chain;
        uint8_t csDap;
    };
    const Case cases[] = {
        {"TALV.POD_DRVR", "vynmini.dll", {true, 4, 0, 0, "CS_DAP", false}, 1},
        {"TALV.POD_DRVR", "vynmini.dll", {true, 4, 5, 0, "cs_dap_pc", false}, 1},  // status ignored
        {"TALV.POD_DRVR", "vynmini.dll", {true, 4, 0, 0, "cs_dap_x", false}, 0},
        {"TALV.POD_DRVR", "vynmini.dll", {true, 4, 0, 3, "cs_dap", false}, 0},
        {"TALV.POD_DRVR", "vynmini.dll", {true, 4, 0, 0, "", true}, 0},
        {"TALV.POD_DRVR", "vynmini.dll", {false, 4, 0, 0, "cs_dap", false}, 0},
        {"ORBEX.ECOM_DRVR", "vynmid.out", {true, 4, 0, 0, "cs_dap", false}, 1},
        {"TALV.POD_DRVR", "VYNMINI.dll", {true, 4, 0, 0, "cs_dap", false}, 0},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set(c.driverKey, c.driver);
        host.SetChainDevice(c.chain);
        PortSettings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK) << c.driver << " " << c.chain.typeName;
        EXPECT_EQ(r.csDap, c.csDap) << c.driver << " " << c.chain.typeName;
    }

    TestHost host;
    host.Set("TALV.POD_DRVR", "vynmini.dll");
    host.SetChainDevice({true, 4, 0, 0, "cs_dap", false});
    PortSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    ASSERT_EQ(host.CountCalls(HostOp::FindChainDevice), 1u);
    ASSERT_EQ(host.CountCalls(HostOp::DescribeChainDevice), 1u);
    for (const test::HostCall& call : host.Calls()) {
        if (call.op == HostOp::FindChainDevice) {
            EXPECT_EQ(call.arg, 1u);     // index
            EXPECT_EQ(call.preset, 1u);  // none preset
        }
        if (call.op == HostOp::DescribeChainDevice) {
            EXPECT_EQ(call.arg, 4u);     // the device found
            EXPECT_EQ(call.preset, 9u);  // third output preset
        }
    }
}

TEST(PortTest, ResolveRefusesANullRecord) {
    EXPECT_EQ(ResolveActivePort(nullptr), JSC_ERR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lp3
