#include <gtest/gtest.h>

#include <string>

#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/world.h"

namespace lp3::sim {
namespace {

TEST(BoardIdentityTest, KeysSetTheNodesAndBadValuesAreRefused) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t vid;
        uint16_t pid;
        const char* serial;
    };
    const Case cases[] = {
        {"", true, 0x0403, 0x6010, "FT000001"},
        {"sim.vid = 0x1234 # comment\nSIM.PID=4660\nSIM.SERIAL = AB#CD", true, 0x1234, 4660, "AB"},
        {"SIM.VID = 0x10000", false, 0, 0, nullptr},
        {"SIM.PID = -1", false, 0, 0, nullptr},
        {"SIM.PID = 12x", false, 0, 0, nullptr},
        {"SIM.SERIAL = ", false, 0, 0, nullptr},
        {"SIM.SERIAL = 123456789012345", false, 0, 0, nullptr},
        {"SIM.PRESENT = 2", false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceSpec spec;
        std::string error;
        ASSERT_EQ(ParseDeviceSpec(c.text, &spec, &error), c.ok);
        if (!c.ok) {
            EXPECT_NE(error.find("line 1"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(spec.vid, c.vid);
        EXPECT_EQ(spec.pid, c.pid);
        EXPECT_EQ(spec.serial, c.serial);
    }
}

TEST(BoardIdentityTest, AnUnpluggedBoardIsNotListedAndABadOneIsNotAdded) {
    World world;
    std::string error;
    size_t device = 99;
    ASSERT_TRUE(AddBoard(world, "SIM.PRESENT = 0\nSIM.DEVICE_TYPE = 4\n", &error, &device));
    EXPECT_EQ(device, 0u);
    uint32_t n = 5;
    ASSERT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    world.SetPresent(0, true);
    ASSERT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 2u);
    // The node reports the type of the bridge model behind it.
    FT_HANDLE h = nullptr;
    ASSERT_EQ(world.Open(0, &h), FT_OK);
    uint32_t type = 0;
    ASSERT_EQ(world.GetDeviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(world.Bridge(0).Config().deviceType, 4u);

    EXPECT_FALSE(AddBoard(world, "SIM.VID = 0x10000\n", &error));
    EXPECT_FALSE(AddBoard(world, "FTDI_FT2232.GPIO_L0 = NOT_A_SIGNAL\n", &error));
    EXPECT_EQ(world.DeviceCount(), 1u);
    EXPECT_FALSE(CheckBoard("FTDI_FT2232.GPIO_L0 = NOT_A_SIGNAL\n", &error));
    EXPECT_TRUE(CheckBoard("FTDI_FT2232.GPIO_L0 = TRSTn, ACTIVE_LOW\n", &error));
}

}  // namespace
}  // namespace lp3::sim
