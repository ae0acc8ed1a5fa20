#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/world.h"
#include "tests/sim/world_test_model.h"

namespace lp3::sim {
namespace {

using test::EchoModel;
using test::EchoState;

TEST(CallLogTest, RecordsEveryCallWithArgumentsStatusAndBytes) {
    EchoState echo;
    World world;
    world.AddDevice(DeviceSpec{}, std::make_unique<EchoModel>(echo));
    std::vector<std::string> seen;
    world.observer = [&](const CallRecord& r) { seen.push_back(FormatRecord(r)); };

    uint32_t n = 0;
    ASSERT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(world.OpenEx(const_cast<char*>("VYNLITE PROBE A"), FT_OPEN_BY_DESCRIPTION, &h),
              FT_OK);
    ASSERT_EQ(world.SetBitMode(h, 0xFF, 2), FT_OK);
    const uint8_t sync[5] = {0, 0, 0, 0, 0x87};
    ASSERT_EQ(world.Write(h, sync, 5, &n), FT_OK);
    FailCall(world.faults, Call::GetQueueStatus, 1, false, FT_IO_ERROR);
    EXPECT_EQ(world.GetQueueStatus(h, &n), FT_IO_ERROR);
    uint8_t in[2] = {};
    ASSERT_EQ(world.Read(h, in, 2, &n), FT_OK);
    ASSERT_EQ(world.Close(h), FT_OK);
    EXPECT_NE(world.Close(h), FT_OK);

    const std::vector<std::string> expected = {
        "CreateDeviceInfoList 0x2 -> 0",
        "OpenEx h1 \"VYNLITE PROBE A\" 0x2 -> 0",
        "SetBitMode h1 0xff 0x2 -> 0",
        "Write h1 0x5 0x5 -> 0 : 00 00 00 00 87",
        "GetQueueStatus h1 -> 4",
        "Read h1 0x2 0x2 -> 0 : ff ff",
        "Close h1 -> 0",
        "Close h1 -> 1",
    };
    EXPECT_EQ(seen, expected);
    const auto& log = world.Log();
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(log[3].call, Call::Write);
    EXPECT_EQ(log[3].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0x87}));
    EXPECT_EQ(log[5].bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(log[4].status, FT_IO_ERROR);
}

TEST(CallLogTest, NamesMapBothWays) {
    for (size_t i = 0; i < kCallKinds; ++i) {
        const auto call = static_cast<Call>(i);
        Call back = Call::Open;
        ASSERT_TRUE(CallByName(CallName(call), &back)) << i;
        EXPECT_EQ(back, call);
        ASSERT_TRUE(CallByName(std::string("FT_") + CallName(call), &back));
        EXPECT_EQ(back, call);
    }
    Call none = Call::Open;
    EXPECT_FALSE(CallByName("Purge", &none));
}

TEST(CallLogTest, HandleValuesRoundTripAndOthersAreNoHandles) {
    EXPECT_EQ(IdFromHandle(HandleFromId(7)), 7u);
    EXPECT_EQ(IdFromHandle(nullptr), 0u);
    EXPECT_EQ(IdFromHandle(static_cast<char*>(HandleFromId(7)) + 1), 0u);
    EXPECT_EQ(IdFromHandle(HandleFromId(0)), 0u);
}

}  // namespace
}  // namespace lp3::sim
