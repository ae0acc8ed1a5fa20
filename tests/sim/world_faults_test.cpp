#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// What a failed call could have changed: the hardware, the channel, the
// handle and the bus.
struct Snapshot {
    size_t written;
    uint8_t mode;
    uint32_t resets;
    uint32_t openId;
    size_t waiting;
    uint32_t cycles;
    uint8_t latencyMs;
    uint32_t readTimeoutMs;
    uint16_t flowMode;
    uint8_t eventChar;
    uint32_t inTransferSize;
    uint8_t bitMode;
    uint32_t settingResets;
    bool operator==(const Snapshot&) const = default;
};

// One call with every output preset to a marker; true in *untouched when
// the call left all of them as they were.
using Invoke = std::function<FT_STATUS(World&, FT_HANDLE, bool* untouched)>;

struct CallCase {
    Call call;
    Invoke invoke;
};

constexpr uint32_t kMarker = 0xC0FFEE;

std::vector<CallCase> EveryCall() {
    const auto handleOut = [](FT_STATUS status, FT_HANDLE out, bool* untouched) {
        *untouched = out == reinterpret_cast<FT_HANDLE>(uintptr_t{kMarker});
        return status;
    };
    return {
        {Call::Open,
         [=](World& w, FT_HANDLE, bool* u) {
             FT_HANDLE out = reinterpret_cast<FT_HANDLE>(uintptr_t{kMarker});
             return handleOut(w.Open(1, &out), out, u);
         }},
        {Call::OpenEx,
         [=](World& w, FT_HANDLE, bool* u) {
             FT_HANDLE out = reinterpret_cast<FT_HANDLE>(uintptr_t{kMarker});
             return handleOut(
                 w.OpenEx(const_cast<char*>("FT000001B"), FT_OPEN_BY_SERIAL_NUMBER, &out), out, u);
         }},
        {Call::ListDevices,
         [](World& w, FT_HANDLE, bool* u) {
             uint32_t n = kMarker;
             const FT_STATUS s = w.ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
             *u = n == kMarker;
             return s;
         }},
        {Call::Close,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.Close(h);
         }},
        {Call::Read,
         [](World& w, FT_HANDLE h, bool* u) {
             uint8_t in[4] = {0x5C, 0x5C, 0x5C, 0x5C};
             uint32_t got = kMarker;
             const FT_STATUS s = w.Read(h, in, 4, &got);
             *u = got == kMarker && in[0] == 0x5C && in[3] == 0x5C;
             return s;
         }},
        {Call::Write,
         [](World& w, FT_HANDLE h, bool* u) {
             const uint8_t out[2] = {0x81, 0x87};
             uint32_t put = kMarker;
             const FT_STATUS s = w.Write(h, out, 2, &put);
             *u = put == kMarker;
             return s;
         }},
        {Call::SetFlowControl,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.SetFlowControl(h, 0x0100, 1, 2);
         }},
        {Call::ResetDevice,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.ResetDevice(h);
         }},
        {Call::SetChars,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.SetChars(h, 7, 1, 0, 0);
         }},
        {Call::SetTimeouts,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.SetTimeouts(h, 9, 5000);
         }},
        {Call::GetQueueStatus,
         [](World& w, FT_HANDLE h, bool* u) {
             uint32_t n = kMarker;
             const FT_STATUS s = w.GetQueueStatus(h, &n);
             *u = n == kMarker;
             return s;
         }},
        {Call::SetLatencyTimer,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.SetLatencyTimer(h, 1);
         }},
        {Call::SetBitMode,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.SetBitMode(h, 0, 0);
         }},
        {Call::SetUSBParameters,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.SetUSBParameters(h, 65535, 65535);
         }},
        {Call::GetDeviceInfo,
         [](World& w, FT_HANDLE h, bool* u) {
             uint32_t type = kMarker;
             uint32_t id = kMarker;
             char serial[16];
             char description[64];
             std::memset(serial, 'x', sizeof serial);
             std::memset(description, 'x', sizeof description);
             const FT_STATUS s = w.GetDeviceInfo(h, &type, &id, serial, description, nullptr);
             *u = type == kMarker && id == kMarker && serial[0] == 'x' && description[0] == 'x';
             return s;
         }},
        {Call::CreateDeviceInfoList,
         [](World& w, FT_HANDLE, bool* u) {
             uint32_t n = kMarker;
             const FT_STATUS s = w.CreateDeviceInfoList(&n);
             *u = n == kMarker;
             return s;
         }},
        {Call::GetDeviceInfoList,
         [](World& w, FT_HANDLE, bool* u) {
             FT_DEVICE_LIST_INFO_NODE nodes[2];
             std::memset(nodes, 0x5C, sizeof nodes);
             uint32_t n = 2;
             const FT_STATUS s = w.GetDeviceInfoList(nodes, &n);
             *u = n == 2 && nodes[0].Flags == 0x5C5C5C5Cu;
             return s;
         }},
        {Call::CyclePort,
         [](World& w, FT_HANDLE h, bool* u) {
             *u = true;
             return w.CyclePort(h);
         }},
    };
}

TEST_F(FaultTest, EveryCallFailsWithTheGivenStatusOnceOrFromThenOnAndChangesNothing) {
    const std::vector<CallCase> calls = EveryCall();
    ASSERT_EQ(calls.size(), kCallKinds);
    const FT_STATUS statuses[] = {FT_INVALID_HANDLE,         FT_DEVICE_NOT_FOUND,
                                  FT_DEVICE_NOT_OPENED,      FT_IO_ERROR,
                                  FT_INSUFFICIENT_RESOURCES, FT_OTHER_ERROR};
    const auto snapshot = [&] {
        const Channel& c = world.ChannelOf(0);
        const ChannelSettings& s = c.settings;
        return Snapshot{
            echo.written.size(),      echo.mode,   echo.resets,     c.openId,   c.rx.size(),
            world.DeviceAt(0).cycles, s.latencyMs, s.readTimeoutMs, s.flowMode, s.eventChar,
            s.inTransferSize,         s.bitMode,   s.resets};
    };
    for (const CallCase& c : calls) {
        for (const FT_STATUS status : statuses) {
            for (const bool sticky : {false, true}) {
                SCOPED_TRACE(::testing::Message() << CallName(c.call) << " status " << status
                                                  << (sticky ? " sticky" : " once"));
                // Something waits to be read, so a read that went through
                // would show.
                world.InjectStaleBytes(0, 0, 2);
                FailCall(world.faults, c.call, 1, sticky, status);
                // Once: the first call fails, the next goes through;
                // sticky: every call fails.
                for (int i = 0; i < (sticky ? 3 : 2); ++i) {
                    const Snapshot before = snapshot();
                    bool untouched = false;
                    const FT_STATUS answer = c.invoke(world, h, &untouched);
                    if (i == 0 || sticky) {
                        EXPECT_EQ(answer, status) << "call " << i;
                        EXPECT_TRUE(untouched) << "call " << i;
                        EXPECT_EQ(snapshot(), before) << "call " << i;
                    } else {
                        EXPECT_EQ(answer, FT_OK) << "call " << i;
                    }
                    EXPECT_EQ(world.Log().back().status, answer);
                }
                // Back to a known bus for the next case.
                ClearFaults(world.faults);
                world.SetPresent(0, false);
                world.SetPresent(0, true);
                world.ClearLog();
                EXPECT_EQ(
                    world.OpenEx(const_cast<char*>("FT000001A"), FT_OPEN_BY_SERIAL_NUMBER, &h),
                    FT_OK);
                EXPECT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
            }
        }
    }
}

}  // namespace
}  // namespace lp3::sim
