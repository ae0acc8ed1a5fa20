#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/world.h"
#include "tests/sim/world_test_model.h"

namespace lp3::sim {
namespace {

using test::EchoModel;
using test::EchoState;

class BusTest : public ::testing::Test {
protected:
    BusTest() {
        DeviceSpec probe;
        probe.serial = "FT1234";
        probe.description = "VYNLITE PROBE";
        world.AddDevice(probe, std::make_unique<EchoModel>(echo));
        DeviceSpec other;
        other.vid = 0x1234;
        other.pid = 0x5678;
        other.serial = "XY99";
        other.description = "OTHER";
        other.type = 4;
        world.AddDevice(other, nullptr);
    }

    std::vector<FT_DEVICE_LIST_INFO_NODE> List() {
        uint32_t n = 0;
        EXPECT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
        if (n != 0) {
            EXPECT_EQ(world.GetDeviceInfoList(nodes.data(), &n), FT_OK);
            nodes.resize(n);
        }
        return nodes;
    }

    FT_HANDLE OpenSerial(const char* serial) {
        FT_HANDLE h = nullptr;
        EXPECT_EQ(world.OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        return h;
    }

    EchoState echo;
    World world;
};

TEST_F(BusTest, EveryChannelIsANodeWithItsSuffix) {
    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 4u);
    struct Expected {
        const char* serial;
        const char* description;
        uint32_t id;
        uint32_t type;
        uint32_t flags;
    };
    const Expected expected[] = {
        {"FT1234A", "VYNLITE PROBE A", 0x04036010, 6, FT_FLAGS_HISPEED},
        {"FT1234B", "VYNLITE PROBE B", 0x04036010, 6, FT_FLAGS_HISPEED},
        {"XY99A", "OTHER A", 0x12345678, 4, 0},
        {"XY99B", "OTHER B", 0x12345678, 4, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(nodes[i].SerialNumber, expected[i].serial);
        EXPECT_STREQ(nodes[i].Description, expected[i].description);
        EXPECT_EQ(nodes[i].ID, expected[i].id);
        EXPECT_EQ(nodes[i].Type, expected[i].type);
        EXPECT_EQ(nodes[i].Flags, expected[i].flags);
        EXPECT_EQ(nodes[i].ftHandle, nullptr);
    }
}

TEST_F(BusTest, OpenExFindsTheNodeBySerialOrDescription) {
    struct Case {
        uint32_t flags;
        const char* arg;
        FT_STATUS status;
        const char* serial;  // of the opened node
    };
    const Case cases[] = {
        {FT_OPEN_BY_SERIAL_NUMBER, "FT1234A", FT_OK, "FT1234A"},
        {FT_OPEN_BY_SERIAL_NUMBER, "FT1234B", FT_OK, "FT1234B"},
        {FT_OPEN_BY_SERIAL_NUMBER, "FT1234", FT_DEVICE_NOT_FOUND, nullptr},
        {FT_OPEN_BY_SERIAL_NUMBER, "ft1234a", FT_DEVICE_NOT_FOUND, nullptr},
        {FT_OPEN_BY_DESCRIPTION, "VYNLITE PROBE A", FT_OK, "FT1234A"},
        {FT_OPEN_BY_DESCRIPTION, "OTHER B", FT_OK, "XY99B"},
        {FT_OPEN_BY_DESCRIPTION, "FT1234A", FT_DEVICE_NOT_FOUND, nullptr},
        {FT_OPEN_BY_DESCRIPTION, "VYNLITE PROBE", FT_DEVICE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        FT_HANDLE h = HandleFromId(999);
        ASSERT_EQ(world.OpenEx(const_cast<char*>(c.arg), c.flags, &h), c.status);
        if (c.serial == nullptr) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        char serial[16] = {};
        char description[64] = {};
        uint32_t type = 0;
        ASSERT_EQ(world.GetDeviceInfo(h, &type, nullptr, serial, description, nullptr), FT_OK);
        EXPECT_STREQ(serial, c.serial);
        // Open twice: the node is taken.
        FT_HANDLE again = nullptr;
        EXPECT_NE(world.OpenEx(const_cast<char*>(c.arg), c.flags, &again), FT_OK);
        EXPECT_EQ(world.Close(h), FT_OK);
    }
}

TEST_F(BusTest, TheListShowsTheHandleWhileTheNodeIsOpen) {
    const FT_HANDLE h = OpenSerial("FT1234A");
    auto nodes = List();
    EXPECT_EQ(nodes[0].ftHandle, h);
    EXPECT_EQ(nodes[0].Flags & FT_FLAGS_OPENED, FT_FLAGS_OPENED);
    EXPECT_EQ(nodes[1].ftHandle, nullptr);

    ASSERT_EQ(world.Close(h), FT_OK);
    nodes = List();
    EXPECT_EQ(nodes[0].ftHandle, nullptr);
    EXPECT_EQ(nodes[0].Flags & FT_FLAGS_OPENED, 0u);
}

TEST_F(BusTest, CallsOnAClosedOrForeignHandleFail) {
    const FT_HANDLE h = OpenSerial("FT1234A");
    ASSERT_EQ(world.Close(h), FT_OK);
    // A reopen hands out a new value: the old one stays dead.
    const FT_HANDLE fresh = OpenSerial("FT1234A");
    EXPECT_NE(fresh, h);
    const FT_HANDLE foreign = reinterpret_cast<FT_HANDLE>(uintptr_t{0x1234});
    for (FT_HANDLE bad : {h, foreign, static_cast<FT_HANDLE>(nullptr)}) {
        uint32_t n = 0;
        uint8_t byte = 0x87;
        EXPECT_NE(world.Write(bad, &byte, 1, &n), FT_OK);
        EXPECT_NE(world.Read(bad, &byte, 1, &n), FT_OK);
        EXPECT_NE(world.GetQueueStatus(bad, &n), FT_OK);
        EXPECT_NE(world.SetBitMode(bad, 0xFF, 2), FT_OK);
        EXPECT_NE(world.ResetDevice(bad), FT_OK);
        EXPECT_NE(world.CyclePort(bad), FT_OK);
        EXPECT_NE(world.Close(bad), FT_OK);
    }
    EXPECT_EQ(world.SetLatencyTimer(fresh, 1), FT_OK);
}

TEST_F(BusTest, ACycledDeviceSitsOutEnumerationsAndItsHandleDies) {
    world.cycleHiddenEnumerations = 2;
    const FT_HANDLE h = OpenSerial("FT1234A");
    const FT_HANDLE b = OpenSerial("FT1234B");
    ASSERT_EQ(world.SetBitMode(h, 0xFF, 2), FT_OK);
    ASSERT_EQ(world.CyclePort(h), FT_OK);
    EXPECT_EQ(echo.resets, 1u);

    uint32_t n = 0;
    EXPECT_NE(world.GetQueueStatus(h, &n), FT_OK);
    EXPECT_NE(world.SetLatencyTimer(b, 1), FT_OK);  // both channels went
    EXPECT_EQ(List().size(), 2u);                   // only the other device
    EXPECT_EQ(List().size(), 2u);
    const auto back = List();
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].ftHandle, nullptr);
    // Closing the dead handles releases them; the device opens again.
    EXPECT_EQ(world.Close(h), FT_OK);
    EXPECT_EQ(world.Close(b), FT_OK);
    const FT_HANDLE again = OpenSerial("FT1234A");
    EXPECT_NE(again, h);
}

TEST_F(BusTest, ADeviceThatLeavesTheBusIsGoneUntilItReturns) {
    const FT_HANDLE h = OpenSerial("FT1234A");
    world.SetPresent(0, false);
    EXPECT_EQ(List().size(), 2u);
    EXPECT_NE(world.ResetDevice(h), FT_OK);
    FT_HANDLE other = nullptr;
    EXPECT_EQ(world.OpenEx(const_cast<char*>("FT1234B"), FT_OPEN_BY_SERIAL_NUMBER, &other),
              FT_DEVICE_NOT_FOUND);
    world.SetPresent(0, true);
    EXPECT_EQ(List().size(), 4u);
    EXPECT_NE(world.ResetDevice(h), FT_OK);
    EXPECT_NE(OpenSerial("FT1234A"), nullptr);
}

TEST_F(BusTest, GetDeviceInfoListWritesNoMoreThanTheRoomGiven) {
    uint32_t n = 0;
    ASSERT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 4u);
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    std::memset(nodes, 0xEE, sizeof nodes);
    uint32_t room = 2;
    ASSERT_EQ(world.GetDeviceInfoList(nodes, &room), FT_OK);
    EXPECT_EQ(room, 2u);
    EXPECT_STREQ(nodes[1].SerialNumber, "FT1234B");
    EXPECT_EQ(nodes[2].Flags, 0xEEEEEEEEu);
}

TEST_F(BusTest, TheListIsTheOneTheLastEnumerationBuilt) {
    uint32_t n = 0;
    ASSERT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
    world.SetPresent(1, false);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
    ASSERT_EQ(world.GetDeviceInfoList(nodes.data(), &n), FT_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(List().size(), 2u);
}

TEST_F(BusTest, ReadHandsBackWhatIsWaitingWithoutBlocking) {
    const FT_HANDLE h = OpenSerial("FT1234A");
    ASSERT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    const uint8_t out[3] = {0x00, 0x0F, 0xF0};
    uint32_t put = 0;
    ASSERT_EQ(world.Write(h, out, 3, &put), FT_OK);
    EXPECT_EQ(put, 3u);
    uint32_t waiting = 0;
    ASSERT_EQ(world.GetQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 3u);
    uint8_t in[8] = {};
    uint32_t got = 0;
    ASSERT_EQ(world.Read(h, in, 2, &got), FT_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(in[0], 0xFF);
    EXPECT_EQ(in[1], 0xF0);
    ASSERT_EQ(world.Read(h, in, 8, &got), FT_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(in[0], 0x0F);
    ASSERT_EQ(world.Read(h, in, 8, &got), FT_OK);
    EXPECT_EQ(got, 0u);
}

TEST_F(BusTest, ResetAndBitModeReachTheHardwareAndPurgeTheQueue) {
    const FT_HANDLE h = OpenSerial("FT1234A");
    ASSERT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    EXPECT_EQ(echo.mode, FT_BITMODE_MPSSE);
    const uint8_t out = 0x55;
    uint32_t n = 0;
    ASSERT_EQ(world.Write(h, &out, 1, &n), FT_OK);
    ASSERT_EQ(world.ResetDevice(h), FT_OK);
    EXPECT_EQ(echo.mode, 0);
    ASSERT_EQ(world.GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 0u);
    // Channel B has no hardware: it takes writes and never answers.
    const FT_HANDLE b = OpenSerial("FT1234B");
    ASSERT_EQ(world.SetBitMode(b, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    ASSERT_EQ(world.Write(b, &out, 1, &n), FT_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(echo.written.size(), 1u);
    ASSERT_EQ(world.GetQueueStatus(b, &n), FT_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(BusTest, ListDevicesCountsAndNamesTheNodes) {
    uint32_t n = 0;
    ASSERT_EQ(world.ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(n, 4u);
    char text[64] = {};
    ASSERT_EQ(world.ListDevices(reinterpret_cast<void*>(uintptr_t{2}), text,
                                FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_STREQ(text, "XY99A");
    ASSERT_EQ(world.ListDevices(reinterpret_cast<void*>(uintptr_t{1}), text,
                                FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    EXPECT_STREQ(text, "VYNLITE PROBE B");
    EXPECT_EQ(world.ListDevices(reinterpret_cast<void*>(uintptr_t{4}), text,
                                FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_DEVICE_NOT_FOUND);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(world.Open(3, &h), FT_OK);
    char serial[16] = {};
    ASSERT_EQ(world.GetDeviceInfo(h, nullptr, nullptr, serial, nullptr, nullptr), FT_OK);
    EXPECT_STREQ(serial, "XY99B");
    EXPECT_EQ(world.Open(4, &h), FT_DEVICE_NOT_FOUND);
}

}  // namespace
}  // namespace lp3::sim
