#include <gtest/gtest.h>

#include <vector>

#include "sim/world.h"
#include "tests/sim/world_test_model.h"

namespace lp3::sim {
namespace {

using test::EchoModel;
using test::EchoState;

class FaultTest : public ::testing::Test {
protected:
    FaultTest() {
        world.AddDevice(DeviceSpec{}, std::make_unique<EchoModel>(echo));
        EXPECT_EQ(world.OpenEx(const_cast<char*>("FT000001A"), FT_OPEN_BY_SERIAL_NUMBER, &h),
                  FT_OK);
        EXPECT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    }

    uint32_t Waiting() {
        uint32_t n = 0;
        EXPECT_EQ(world.GetQueueStatus(h, &n), FT_OK);
        return n;
    }

    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> bytes(64);
        uint32_t got = 0;
        EXPECT_EQ(world.Read(h, bytes.data(), 64, &got), FT_OK);
        bytes.resize(got);
        return bytes;
    }

    EchoState echo;
    World world;
    FT_HANDLE h = nullptr;
};

TEST_F(FaultTest, ACallFailsOnceOnItsNthCallOrFromThenOn) {
    struct Case {
        const char* name;
        uint32_t nth;
        bool sticky;
        std::vector<bool> fails;  // for five calls in a row
    };
    const Case cases[] = {
        {"once, next call", 1, false, {true, false, false, false, false}},
        {"once, third call", 3, false, {false, false, true, false, false}},
        {"from the second on", 2, true, {false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Call call : {Call::SetLatencyTimer, Call::GetQueueStatus}) {
            FailCall(world.faults, call, c.nth, c.sticky, FT_IO_ERROR);
            for (size_t i = 0; i < c.fails.size(); ++i) {
                uint32_t waiting = 0;
                const FT_STATUS status = call == Call::SetLatencyTimer
                                             ? world.SetLatencyTimer(h, 7)
                                             : world.GetQueueStatus(h, &waiting);
                EXPECT_EQ(status, c.fails[i] ? FT_IO_ERROR : FT_OK) << CallName(call) << i;
            }
            ClearFaults(world.faults);
        }
    }
}

TEST_F(FaultTest, AFailedCallHasNoEffect) {
    FailCall(world.faults, Call::SetLatencyTimer);
    FailCall(world.faults, Call::Write);
    EXPECT_NE(world.SetLatencyTimer(h, 1), FT_OK);
    EXPECT_EQ(world.ChannelOf(0).settings.latencyMs, 16);
    const uint8_t byte = 0x87;
    uint32_t put = 0;
    EXPECT_NE(world.Write(h, &byte, 1, &put), FT_OK);
    EXPECT_TRUE(echo.written.empty());
    // Other calls are untouched by a fault on one of them.
    EXPECT_EQ(world.SetTimeouts(h, 0, 5000), FT_OK);
}

TEST_F(FaultTest, AShortWriteFeedsTheDeviceOnlyThePartTaken) {
    world.faults.shortWrite = 2;
    const uint8_t out[5] = {1, 2, 3, 4, 5};
    uint32_t put = 99;
    ASSERT_EQ(world.Write(h, out, 5, &put), FT_OK);
    EXPECT_EQ(put, 2u);
    EXPECT_EQ(echo.written, (std::vector<uint8_t>{1, 2}));
    // Spent: the next write goes through whole.
    ASSERT_EQ(world.Write(h, out, 5, &put), FT_OK);
    EXPECT_EQ(put, 5u);
}

TEST_F(FaultTest, AShortReadLeavesTheRestWaiting) {
    const uint8_t out[4] = {0, 1, 2, 3};
    uint32_t put = 0;
    ASSERT_EQ(world.Write(h, out, 4, &put), FT_OK);
    world.faults.shortRead = 1;
    uint8_t in[4] = {};
    uint32_t got = 0;
    ASSERT_EQ(world.Read(h, in, 4, &got), FT_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(in[0], 0xFF);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0xFE, 0xFD, 0xFC}));
}

TEST_F(FaultTest, MissingAndExtraAnswerBytes) {
    const uint8_t out[3] = {0x10, 0x20, 0x30};
    uint32_t put = 0;
    world.faults.dropAnswerBytes = 2;
    ASSERT_EQ(world.Write(h, out, 3, &put), FT_OK);
    EXPECT_EQ(Waiting(), 1u);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0xCF}));
    // The drop counter is spent: the next answers arrive whole, behind two
    // stale bytes already waiting.
    world.InjectStaleBytes(0, 0, 2, 0x5A);
    ASSERT_EQ(world.Write(h, out, 1, &put), FT_OK);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0x5A, 0x5A, 0xEF}));
}

}  // namespace
}  // namespace lp3::sim
