#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/board_config.h"
#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/sim_driver.h"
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
        driver.reset(CreateSimDriver(&world, "linkport3.dll", "..\\bin\\"));
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(driver->Load("linkport3.dll", "..\\bin\\"), 1);
    }

    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        for (const CallRecord& r : world.Log()) {
            calls.push_back(r.call);
        }
        return calls;
    }

    World world;
    std::unique_ptr<CFT> driver;
};

TEST_F(DriverTest, EveryOperationReachesTheWorld) {
    CFT& d = *driver;
    uint32_t n = 0;
    ASSERT_EQ(d.CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 2u);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
    ASSERT_EQ(d.GetDeviceInfoList(nodes.data(), &n), FT_OK);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(d.OpenEx(nodes[0].SerialNumber, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    ASSERT_EQ(d.ResetDevice(h), FT_OK);
    uint32_t type = 0;
    ASSERT_EQ(d.GetDeviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(type, FT_DEVICE_2232H);
    ASSERT_EQ(d.GetQueueStatus(h, &n), FT_OK);
    ASSERT_EQ(d.SetUSBParameters(h, 65535, 65535), FT_OK);
    ASSERT_EQ(d.SetChars(h, 1, 2, 3, 4), FT_OK);
    ASSERT_EQ(d.SetTimeouts(h, 0, 5000), FT_OK);
    ASSERT_EQ(d.SetLatencyTimer(h, 1), FT_OK);
    ASSERT_EQ(d.SetFlowControl(h, 0x0100, 0x11, 0x13), FT_OK);
    ASSERT_EQ(d.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    EXPECT_TRUE(world.Bridge(0).InMpsse());

    // TMS high and TCK/TDI/TMS driven, then read the low byte back.
    const uint8_t commands[] = {0x80, 0x08, 0x0B, 0x81, 0x87};
    ASSERT_EQ(d.Write(h, commands, sizeof commands, &n), FT_OK);
    EXPECT_EQ(n, sizeof commands);
    ASSERT_EQ(d.GetQueueStatus(h, &n), FT_OK);
    ASSERT_EQ(n, 1u);
    uint8_t answer = 0;
    ASSERT_EQ(d.Read(h, &answer, 1, &n), FT_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(answer & 0x0B, 0x08);
    EXPECT_EQ(answer, static_cast<uint8_t>(world.Bridge(0).LineLevels()));

    ASSERT_EQ(d.ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(n, 2u);
    FT_HANDLE b = nullptr;
    ASSERT_EQ(d.Open(1, &b), FT_OK);
    ASSERT_EQ(d.CyclePort(h), FT_OK);
    EXPECT_FALSE(world.Bridge(0).InMpsse());
    EXPECT_EQ(d.Close(h), FT_OK);
    EXPECT_EQ(d.Close(b), FT_OK);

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
        Call::ListDevices,
        Call::Open,
        Call::CyclePort,
        Call::Close,
        Call::Close,
    };
    EXPECT_EQ(Calls(), expected);
    // The arguments arrive unchanged (the cycle cleared the channel's
    // settings, so look at the log).
    EXPECT_EQ(world.Log()[7].args, (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(world.Log()[10].args, (std::vector<uint64_t>{0x0100, 0x11, 0x13}));
    EXPECT_EQ(world.Log()[8].args, (std::vector<uint64_t>{0, 5000}));
}

TEST_F(DriverTest, TheCallsWithoutAVendorFunctionAnswerZeroAndTouchNothing) {
    uint32_t vid = 7;
    uint32_t pid = 9;
    EXPECT_EQ(driver->SetVidPid(0x1234, 0x5678), FT_OK);
    EXPECT_EQ(driver->GetVidPid(&vid, &pid), FT_OK);
    EXPECT_EQ(vid, 7u);
    EXPECT_EQ(pid, 9u);
    EXPECT_EQ(driver->Reserved(), FT_OK);
    EXPECT_TRUE(world.Log().empty());
}

TEST_F(DriverTest, ThePlatformMakesDriversAndRunsOnTheWorldsClock) {
    EXPECT_EQ(CreateSimDriver(nullptr, "linkport3.dll", "..\\bin\\"), nullptr);
    const Platform platform = SimPlatform(world);
    std::unique_ptr<CFT> made(
        platform.createDriver(platform.driverContext, "linkport3.dll", "..\\bin\\"));
    ASSERT_NE(made, nullptr);
    uint32_t n = 0;
    ASSERT_EQ(made->CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 2u);
    const uint64_t before = world.NowNanos();
    (void)platform.time.counter(platform.time.context);
    EXPECT_GT(world.NowNanos(), before);
    EXPECT_EQ(world.Bridge(0).NowNanos(), world.NowNanos());
}

}  // namespace
}  // namespace lp3::sim
