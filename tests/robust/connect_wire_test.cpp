// What the first connect costs on the wire for the shipped example board:
// its write-only steps ride with the next exchange or pause instead of a
// transfer each, so the whole bring-up takes at most 20 writes; the bridge
// sees the same bytes in the same order either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "boundary/lifecycle.h"
#include "sim/call_log.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {
namespace {

std::string ExampleBoard() {
    std::ifstream in(std::string(LP3_BOARDS_DIR) + "/example.board", std::ios::binary);
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        // The fixture names the port itself.
        if (line.rfind("TALV.POD_", 0) != 0) {
            text += line + "\n";
        }
    }
    return text;
}

// Calls of one kind in the bus's log since `from`.
size_t CallsSince(const SimProbe& probe, size_t from, sim::Call call) {
    size_t count = 0;
    const auto& log = probe.world.Log();
    for (size_t i = from; i < log.size(); ++i) {
        count += log[i].call == call ? 1 : 0;
    }
    return count;
}

TEST(ConnectWire, TheFirstConnectOnTheExampleBoardTakesAtMostTwentyWrites) {
    const std::string board = ExampleBoard();
    ASSERT_FALSE(board.empty());
    SimProbe probe(board);
    JSC_Handle* handle = probe.CreateHandle();
    ASSERT_NE(handle, nullptr);
    const size_t from = probe.world.Log().size();
    uint8_t first = 0;
    ASSERT_EQ(Connect(handle, &first), JSC_OK);
    ASSERT_EQ(first, 1);
    const size_t writes = CallsSince(probe, from, sim::Call::Write);
    const size_t reads = CallsSince(probe, from, sim::Call::Read);
    EXPECT_LE(writes, 20u);
    RecordProperty("writes", static_cast<int>(writes));
    RecordProperty("reads", static_cast<int>(reads));
    if (std::getenv("LP3_PRINT_WIRE") != nullptr) {
        std::printf("connect: %zu writes, %zu reads\n", writes, reads);
    }
}

// Independent readings share a transfer: the presence check with the
// probe's TAP-state report; the latch sequences' first samplings with the
// next reading (the power-loss sense, the fault inputs after the priming
// pause) or, at the shutdown, with each other. What is left is one answer
// for each reading the next step depends on: the presence and report, the
// power-loss sense, the samples before the priming clocks, the fault
// inputs, and the bypass sequence's capture; and one for the shutdown.
TEST(ConnectWire, EachReadingTheBringUpWaitsForIsOneExchange) {
    const std::string board = ExampleBoard();
    ASSERT_FALSE(board.empty());
    SimProbe probe(board);
    JSC_Handle* handle = probe.CreateHandle();
    ASSERT_NE(handle, nullptr);
    size_t from = probe.world.Log().size();
    uint8_t flag = 0;
    ASSERT_EQ(Connect(handle, &flag), JSC_OK);
    ASSERT_EQ(flag, 1);
    const size_t connectReads = CallsSince(probe, from, sim::Call::Read);
    const size_t connectWrites = CallsSince(probe, from, sim::Call::Write);
    from = probe.world.Log().size();
    ASSERT_EQ(Disconnect(handle, &flag), JSC_OK);
    ASSERT_EQ(flag, 1);
    const size_t disconnectReads = CallsSince(probe, from, sim::Call::Read);
    const size_t disconnectWrites = CallsSince(probe, from, sim::Call::Write);
    EXPECT_EQ(connectReads, 5u);
    EXPECT_LE(connectWrites, 10u);
    EXPECT_EQ(disconnectReads, 1u);
    EXPECT_EQ(disconnectWrites, 1u);
    if (std::getenv("LP3_PRINT_WIRE") != nullptr) {
        std::printf("connect: %zu writes, %zu reads; disconnect: %zu writes, %zu reads\n",
                    connectWrites, connectReads, disconnectWrites, disconnectReads);
    }
}

}  // namespace
}  // namespace lp3::test
