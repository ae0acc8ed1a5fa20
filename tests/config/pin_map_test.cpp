#include <gtest/gtest.h>

#include <string>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::TestHost;

int32_t LoadWith(TestHost& host, PinMapSettings* r) {
    InitPinMapSettings(r);
    return LoadPinMapSettings(host.Context(), host.Interface(), r);
}

TEST(PinMapTest, NamesAndPolarities) {
    struct Case {
        const char* value;
        const char* name;
        uint8_t activeLow;
    };
    const Case cases[] = {
        {"TRSTn", "TRSTn", 0},
        {"SRSTn, ACTIVE_LOW", "SRSTn", 1},
        {"SRSTn,ACTIVE_LOW", "SRSTn", 1},
        {" , SRSTn  active_low", "SRSTn", 1},
        {"EMU_PIN_0 A", "EMU_PIN_0", 0},
        {"EMU_PIN_0 ACTIVE_", "EMU_PIN_0", 0},
        {"EMU_PIN_0 ACTIVE_L", "EMU_PIN_0", 1},
        {"EMU_PIN_0 ACTIVE_HIGH extra words", "EMU_PIN_0", 0},
        {"TAB\tNAME", "TAB\tNAME", 0},  // only space and comma split
        {" ,, ", "UNUSED", 0},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set("FTDI_FT2232.APIO_H7", c.value);
        PinMapSettings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK) << c.value;
        EXPECT_STREQ(r.pinName[23], c.name) << c.value;
        EXPECT_EQ(r.pinActiveLow[23], c.activeLow) << c.value;
        EXPECT_STREQ(r.pinName[0], "UNUSED");
    }
}

TEST(PinMapTest, KeysInIndexOrderThenIdentifiers) {
    TestHost host;
    host.Set("FTDI_FT2232.GPIO_H0", "TRSTn");
    host.Set("FTDI_FT2232.USB_PID", "0x6010");
    PinMapSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_STREQ(r.pinName[4], "TRSTn");
    EXPECT_EQ(r.usbVid, 0x0403u);
    EXPECT_EQ(r.usbPid, 0x6010u);
    const auto keys = host.LookedUpKeys();
    ASSERT_EQ(keys.size(), 26u);
    EXPECT_EQ(keys[0], "FTDI_FT2232.GPIO_L0");
    EXPECT_EQ(keys[11], "FTDI_FT2232.GPIO_H7");
    EXPECT_EQ(keys[12], "FTDI_FT2232.APIO_L0");
    EXPECT_EQ(keys[23], "FTDI_FT2232.APIO_H7");
    EXPECT_EQ(keys[24], "FTDI_FT2232.USB_VID");
    EXPECT_EQ(keys[25], "FTDI_FT2232.USB_PID");
}

TEST(PinMapTest, Failures) {
    struct Case {
        const char* label;
        void (*setup)(TestHost&);
        int32_t status;
    };
    const Case cases[] = {
        {"polarity LOW", [](TestHost& h) { h.Set("FTDI_FT2232.GPIO_L1", "TDO LOW"); },
         JSC_ERR_BAD_SETTING},
        {"empty text", [](TestHost& h) { h.Set("FTDI_FT2232.GPIO_L1", ""); }, JSC_ERR_BAD_ARGUMENT},
        {"null text", [](TestHost& h) { h.SetNullText("FTDI_FT2232.GPIO_L1", 5); },
         JSC_ERR_BAD_ARGUMENT},
        {"name of 257", [](TestHost& h) { h.Set("FTDI_FT2232.GPIO_L1", std::string(257, 'N')); },
         JSC_ERR_BAD_SETTING},
        {"vid not a number", [](TestHost& h) { h.Set("FTDI_FT2232.USB_VID", "ftdi"); },
         test::kStatusNotNumber},
        {"text fails",
         [](TestHost& h) {
             h.Set("FTDI_FT2232.GPIO_L1", "TDO");
             h.Fail(HostOp::GetPropertyText, "FTDI_FT2232.GPIO_L1", 33);
         },
         33},
    };
    for (const Case& c : cases) {
        TestHost host;
        c.setup(host);
        PinMapSettings r{};
        EXPECT_EQ(LoadWith(host, &r), c.status) << c.label;
    }
}

TEST(PinMapTest, LongestNameFitsAndNothingIsCopiedPastTheEntry) {
    TestHost host;
    host.Set("FTDI_FT2232.GPIO_L0", std::string(256, 'N') + ",ACTIVE_LOW");
    PinMapSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(std::string(r.pinName[0]), std::string(256, 'N'));
    EXPECT_EQ(r.pinActiveLow[0], 1);
    EXPECT_STREQ(r.pinName[1], "UNUSED");
}

TEST(PinMapTest, TextEndsAtReportedLengthOrTerminator) {
    TestHost host;
    // Reported shorter than its terminator: the polarity is not part of it.
    host.SetRawText("FTDI_FT2232.GPIO_L0", "SRSTn ACTIVE_LOW", 5);
    // Reported longer than its terminator: nothing after it is read.
    host.SetRawText("FTDI_FT2232.GPIO_L1", std::string("TDO\0 LOW", 8), 40);
    PinMapSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_STREQ(r.pinName[0], "SRSTn");
    EXPECT_EQ(r.pinActiveLow[0], 0);
    EXPECT_STREQ(r.pinName[1], "TDO");
}

}  // namespace
}  // namespace lp3
