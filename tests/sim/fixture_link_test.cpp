// The end-to-end fixture puts a typical USB delay in front of its probe,
// and its board may set another or none.
#include <gtest/gtest.h>

#include <string>

#include "sim/usb_link.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {
namespace {

TEST(SimFixtureLink, AnswersTakeTheTypicalUsbDelayUnlessTheBoardSaysOtherwise) {
    struct Case {
        const char* board;
        uint64_t delay;  // 0: at once
    };
    const Case cases[] = {
        {"", sim::kTypicalUsbDelayNanos},
        {"SIM.USB_LATENCY_US = 0\n", 0},
        {"SIM.USB_LATENCY_US = 1000\n", 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        SimProbe probe(c.board);
        const std::string serial = std::string(kSimSerial) + "A";
        FT_HANDLE h = nullptr;
        ASSERT_EQ(
            probe.world.OpenEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &h),
            FT_OK);
        ASSERT_EQ(probe.world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
        const uint8_t command[2] = {0x81, 0x87};
        uint32_t n = 0;
        ASSERT_EQ(probe.world.Write(h, command, 2, &n), FT_OK);
        if (c.delay != 0) {
            ASSERT_EQ(probe.world.GetQueueStatus(h, &n), FT_OK);
            EXPECT_EQ(n, 0u);
            probe.world.Advance(c.delay - 1);
            ASSERT_EQ(probe.world.GetQueueStatus(h, &n), FT_OK);
            EXPECT_EQ(n, 0u);
            probe.world.Advance(1);
        }
        ASSERT_EQ(probe.world.GetQueueStatus(h, &n), FT_OK);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(probe.world.Close(h), FT_OK);
    }
}

}  // namespace
}  // namespace lp3::test
