#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/board_config.h"
#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/sim_driver.h"
#include "sim/time.h"
#include "sim/world.h"

namespace lp3::sim {
namespace {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(AddBoard(
            world, "SIM.SERIAL = FT1234\nSIM.DESCRIPTION = VYNLITE PROBE\n" + FullyWiredBoardText(),
            &error))
            << error;
        driver = CreateSimDriver(&world, WorldTime(world), "linkport3.dll", "..\\bin\\");
        ASSERT_NE(driver, nullptr);
    }

    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        for (const CallRecord& r : world.Log()) {
            calls.push_back(r.call);
        }
        return calls;
    }

    World world;
    BridgePtr driver;
};

// Each member makes the vendor calls the D2XX bridge makes, with the same
// arguments.
TEST_F(DriverTest, EveryOperationReachesTheWorld) {
    lp3::Bridge& d = *driver;
    uint32_t n = 0;
    ASSERT_EQ(d.CountDevices(&n), BridgeStatus::kOk);
    ASSERT_EQ(n, 2u);
    std::vector<BridgeListing> nodes(n);
    ASSERT_EQ(d.ListDevices(nodes, &n), BridgeStatus::kOk);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(nodes[0].serial, "FT1234A");
    EXPECT_STREQ(nodes[0].description, "VYNLITE PROBE A");
    EXPECT_EQ(nodes[0].id, 0x04036010u);
    EXPECT_EQ(nodes[0].held, nullptr);
    ASSERT_EQ(d.Open(nodes[0], OpenBy::kSerial, nodes[0].serial), BridgeStatus::kOk);
    ASSERT_NE(d.Device(), nullptr);
    ASSERT_EQ(d.Reset(), BridgeStatus::kOk);
    bool highSpeed = false;
    ASSERT_EQ(d.IsHighSpeed(&highSpeed), BridgeStatus::kOk);
    EXPECT_TRUE(highSpeed);
    ASSERT_EQ(d.Waiting(&n), BridgeStatus::kOk);
    ASSERT_EQ(d.Configure(), BridgeStatus::kOk);
    ASSERT_EQ(d.SetMode(BridgeMode::kMpsse), BridgeStatus::kOk);
    EXPECT_TRUE(world.Bridge(0).InMpsse());

    // TMS high and TCK/TDI/TMS driven, then read the low byte back.
    const uint8_t commands[] = {0x80, 0x08, 0x0B, 0x81, 0x87};
    ASSERT_EQ(d.Write(commands, &n), BridgeStatus::kOk);
    EXPECT_EQ(n, sizeof commands);
    ASSERT_EQ(d.Waiting(&n), BridgeStatus::kOk);
    ASSERT_EQ(n, 1u);
    uint8_t answer = 0;
    ASSERT_EQ(d.Read(std::span<uint8_t>(&answer, 1), &n), BridgeStatus::kOk);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(answer & 0x0B, 0x08);
    EXPECT_EQ(answer, static_cast<uint8_t>(world.Bridge(0).LineLevels()));

    ASSERT_EQ(d.SetMode(BridgeMode::kReset), BridgeStatus::kOk);
    EXPECT_FALSE(world.Bridge(0).InMpsse());
    ASSERT_EQ(d.SetMode(BridgeMode::kMpsse), BridgeStatus::kOk);
    d.CyclePort();
    EXPECT_FALSE(world.Bridge(0).InMpsse());
    EXPECT_EQ(d.Close(), BridgeStatus::kOk);
    EXPECT_EQ(d.Device(), nullptr);

    const std::vector<Call> expected = {
        Call::CreateDeviceInfoList,
        Call::GetDeviceInfoList,
        Call::OpenEx,
        Call::ResetDevice,
        Call::GetDeviceInfo,
        Call::GetQueueStatus,
        Call::SetUSBParameters,
        Call::SetChars,
        Call::SetTimeouts,
        Call::SetLatencyTimer,
        Call::SetFlowControl,
        Call::SetBitMode,
        Call::Write,
        Call::GetQueueStatus,
        Call::Read,
        Call::SetBitMode,
        Call::SetBitMode,
        Call::CyclePort,
        Call::Close,
    };
    EXPECT_EQ(Calls(), expected);
    // The arguments the set-up steps give (the cycle cleared the channel's
    // settings, so look at the log).
    const auto& log = world.Log();
    EXPECT_EQ(log[2].args.at(0), FT_OPEN_BY_SERIAL_NUMBER);
    EXPECT_EQ(log[2].text, "FT1234A");
    EXPECT_EQ(log[6].args, (std::vector<uint64_t>{65536, 65536}));
    EXPECT_EQ(log[7].args, (std::vector<uint64_t>{0, 0, 0, 0}));
    EXPECT_EQ(log[8].args, (std::vector<uint64_t>{0, 5000}));
    EXPECT_EQ(log[9].args, (std::vector<uint64_t>{1}));
    EXPECT_EQ(log[10].args, (std::vector<uint64_t>{0x0100, 0, 0}));
    EXPECT_EQ(log[11].args, (std::vector<uint64_t>{0x00, FT_BITMODE_MPSSE}));
    EXPECT_EQ(log[15].args, (std::vector<uint64_t>{0x00, FT_BITMODE_RESET}));
}

// A device the process holds already is taken without a vendor call.
TEST_F(DriverTest, AHeldDeviceIsTakenAsItIs) {
    BridgeListing held{};
    int marker = 0;
    held.held = &marker;
    ASSERT_EQ(driver->Open(held, OpenBy::kDescription, "anything"), BridgeStatus::kOk);
    EXPECT_EQ(driver->Device(), &marker);
    EXPECT_TRUE(world.Log().empty());
}

TEST_F(DriverTest, ThePlatformMakesDriversAndRunsOnTheWorldsClock) {
    EXPECT_EQ(CreateSimDriver(nullptr, WorldTime(world), "linkport3.dll", "..\\bin\\"), nullptr);
    const Platform platform = SimPlatform(world);
    BridgePtr made =
        platform.createBridge(platform.bridgeContext, platform.time, "linkport3.dll", "..\\bin\\");
    ASSERT_NE(made, nullptr);
    uint32_t n = 0;
    ASSERT_EQ(made->CountDevices(&n), BridgeStatus::kOk);
    EXPECT_EQ(n, 2u);
    const uint64_t before = world.NowNanos();
    (void)platform.time.counter(platform.time.context);
    EXPECT_GT(world.NowNanos(), before);
    EXPECT_EQ(world.Bridge(0).NowNanos(), world.NowNanos());
}

}  // namespace
}  // namespace lp3::sim
