// The bridge that reaches no bus refuses every member and holds nothing,
// and leaves what the caller handed it as it was.
#include "transport/null_bridge.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>

#include "transport/timebase.h"

namespace lp3 {
namespace {

TEST(NullBridge, EveryMemberFailsAndTouchesNothing) {
    NullBridge bridge;
    uint32_t number = 7;
    bool flag = true;
    std::array<uint8_t, 4> bytes = {1, 2, 3, 4};
    std::array<BridgeListing, 1> listings{};
    listings[0].id = 0x04036010;
    const BridgeListing& listing = listings[0];
    const std::pair<const char*, std::function<BridgeStatus()>> members[] = {
        {"CountDevices", [&] { return bridge.CountDevices(&number); }},
        {"ListDevices", [&] { return bridge.ListDevices(listings, &number); }},
        {"Open", [&] { return bridge.Open(listing, OpenBy::kSerial, "A"); }},
        {"Close", [&] { return bridge.Close(); }},
        {"Reset", [&] { return bridge.Reset(); }},
        {"IsHighSpeed", [&] { return bridge.IsHighSpeed(&flag); }},
        {"HasHighByte", [&] { return bridge.HasHighByte(&flag); }},
        {"Configure", [&] { return bridge.Configure(); }},
        {"SetMode kReset", [&] { return bridge.SetMode(BridgeMode::kReset); }},
        {"SetMode kMpsse", [&] { return bridge.SetMode(BridgeMode::kMpsse); }},
        {"Write", [&] { return bridge.Write(bytes, &number); }},
        {"Waiting", [&] { return bridge.Waiting(&number); }},
        {"Buffered", [&] { return bridge.Buffered(&number); }},
        {"Read", [&] { return bridge.Read(bytes, &number); }},
        {"Receive", [&] { return bridge.Receive(bytes, 1000); }},
        {"ReceiveFirst", [&] { return bridge.ReceiveFirst(bytes, SystemTime(), 1000); }},
    };
    for (const auto& [name, call] : members) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), BridgeStatus::kFailed);
        EXPECT_EQ(bridge.Device(), nullptr);
        EXPECT_EQ(number, 7u);
        EXPECT_TRUE(flag);
        EXPECT_EQ(bytes, (std::array<uint8_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(listings[0].id, 0x04036010u);
    }
    bridge.CyclePort();
    EXPECT_EQ(bridge.Device(), nullptr);
}

}  // namespace
}  // namespace lp3
