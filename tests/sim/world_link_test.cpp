// The USB link from the bridge to the host's receive queue: answers arrive
// a transfer delay after the chip sends them, the chip sends on
// send-immediate, on a full packet or when its latency timer runs out, and
// late, split and jittered transfers keep their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/board_config.h"
#include "sim/device.h"
#include "sim/time.h"
#include "sim/world.h"

namespace lp3::sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMicro = 1000;
constexpr uint64_t kMilli = 1000000;

// A bridge on the fully wired board, open on channel A in MPSSE mode with
// TCK low, TDI and TMS high and both resets released.
struct Link {
    explicit Link(uint64_t busDelay, const std::string& extraBoard = "") {
        world.latency.delayNanos = busDelay;
        std::string error;
        EXPECT_TRUE(
            AddBoard(world, "SIM.SERIAL = FT0042\n" + FullyWiredBoardText() + extraBoard, &error))
            << error;
        EXPECT_EQ(world.OpenEx(const_cast<char*>("FT0042A"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        EXPECT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
        Send({0x80, 0x3A, 0x7B, 0x82, 0x03, 0x1F});
    }
    void Send(const Bytes& bytes) {
        uint32_t put = 0;
        EXPECT_EQ(world.Write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &put), FT_OK);
        EXPECT_EQ(put, bytes.size());
    }
    uint32_t Waiting() {
        uint32_t n = 0;
        EXPECT_EQ(world.GetQueueStatus(h, &n), FT_OK);
        return n;
    }
    Bytes ReadAll() {
        Bytes bytes(70000);
        uint32_t got = 0;
        EXPECT_EQ(world.Read(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &got), FT_OK);
        bytes.resize(got);
        return bytes;
    }
    void AdvanceTo(uint64_t nanos) {
        ASSERT_GE(nanos, world.NowNanos());
        world.Advance(nanos - world.NowNanos());
    }
    // Bus time at which `count` answer bytes first wait, stepping the clock
    // 1 us at a time from now; 0 when they do not within limit.
    uint64_t ArrivalOf(uint32_t count, uint64_t limit = 10 * kMilli) {
        const uint64_t end = world.NowNanos() + limit;
        while (world.NowNanos() <= end) {
            if (Waiting() >= count) {
                return world.NowNanos();
            }
            world.Advance(kMicro);
        }
        return 0;
    }

    World world;
    FT_HANDLE h = nullptr;
};

// A bad command answers 0xFA and the opcode: two bytes that name their
// command.
Bytes Tagged(uint8_t opcode, bool sendImmediate = true) {
    return sendImmediate ? Bytes{opcode, 0x87} : Bytes{opcode};
}

TEST(UsbLink, AnAnswerWaitsOneTransferDelayAndTheBoardMaySetItsOwn) {
    struct Case {
        const char* what;
        uint64_t busDelay;
        const char* board;
        uint64_t delay;  // 0: at once
    };
    const Case cases[] = {
        {"the bus's delay", 200 * kMicro, "", 200 * kMicro},
        {"the board's own", 200 * kMicro, "SIM.USB_LATENCY_US = 50\n", 50 * kMicro},
        {"the board turns it off", 200 * kMicro, "SIM.USB_LATENCY_US = 0\n", 0},
        {"off on the bus", 0, "", 0},
        {"on for the board only", 0, "SIM.USB_LATENCY_US = 125\n", 125 * kMicro},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Link link(c.busDelay, c.board);
        link.Send(Tagged(0xAB));
        const uint64_t sent = link.world.NowNanos();
        if (c.delay == 0) {
            EXPECT_EQ(link.Waiting(), 2u);
            EXPECT_EQ(link.ReadAll(), (Bytes{0xFA, 0xAB}));
            continue;
        }
        EXPECT_EQ(link.Waiting(), 0u);
        EXPECT_TRUE(link.ReadAll().empty());  // a read hands back only what has arrived
        link.AdvanceTo(sent + c.delay - 1);
        EXPECT_EQ(link.Waiting(), 0u);
        link.AdvanceTo(sent + c.delay);
        EXPECT_EQ(link.Waiting(), 2u);
        EXPECT_EQ(link.ReadAll(), (Bytes{0xFA, 0xAB}));
    }
}

TEST(UsbLink, BadLinkKeysAreRefused) {
    for (const char* key : {"SIM.USB_LATENCY_US = -1\n", "SIM.USB_LATENCY_US = soon\n",
                            "SIM.USB_JITTER_US = 20000000\n"}) {
        World world;
        std::string error;
        EXPECT_FALSE(AddBoard(world, key, &error)) << key;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
        EXPECT_EQ(world.DeviceCount(), 0u);
    }
}

// 600 bytes clocked in and out at 6 MHz, with no send-immediate: byte n is
// made after 8 n TCK cycles of 1/6 us.
Bytes LongShift(size_t bytes) {
    Bytes command(3 + bytes, 0x00);
    command[0] = 0x39;
    command[1] = static_cast<uint8_t>((bytes - 1) & 0xFF);
    command[2] = static_cast<uint8_t>((bytes - 1) >> 8);
    return command;
}

TEST(UsbLink, TheChipSendsOnSendImmediateAFullPacketOrItsLatencyTimer) {
    struct Step {
        uint64_t at;  // bus time
        uint32_t waiting;
    };
    struct Case {
        const char* what;
        const char* board;
        uint8_t latencyMs;  // 0: the chip's default of 16 ms
        Bytes command;
        std::vector<Step> steps;
    };
    const uint64_t d = 200 * kMicro;
    const Case cases[] = {
        {"send immediate", "", 0, Tagged(0xAB), {{d - 1, 0}, {d, 2}}},
        {"latency timer of 16 ms",
         "",
         0,
         Tagged(0xAB, false),
         {{d, 0}, {16 * kMilli, 0}, {16 * kMilli + d - 1, 0}, {16 * kMilli + d, 2}}},
        {"latency timer of 1 ms",
         "",
         1,
         Tagged(0xAB, false),
         {{kMilli + d - 1, 0}, {kMilli + d, 2}}},
        // 510 bytes fill a high-speed packet at 680 us; the other 90 wait for
        // the timer, which restarted when that packet left.
        {"a full packet, then the timer",
         "",
         0,
         LongShift(600),
         {{680 * kMicro + d - 1, 0},
          {680 * kMicro + d, 510},
          {680 * kMicro + 16 * kMilli + d - 1, 510},
          {680 * kMicro + 16 * kMilli + d, 600}}},
        // The older bridge's packets carry 62 bytes: full at 82.67 us.
        {"the older bridge's smaller packet",
         "SIM.DEVICE_TYPE = 4\n",
         0,
         LongShift(100),
         {{282 * kMicro, 0}, {283 * kMicro, 62}, {16282 * kMicro, 62}, {16283 * kMicro, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Link link(d, c.board);
        if (c.latencyMs != 0) {
            ASSERT_EQ(link.world.SetLatencyTimer(link.h, c.latencyMs), FT_OK);
        }
        ASSERT_EQ(link.world.NowNanos(), 0u);  // setting lines takes no time
        link.Send(c.command);
        for (const Step& step : c.steps) {
            link.AdvanceTo(step.at);
            EXPECT_EQ(link.Waiting(), step.waiting) << "at " << step.at;
        }
    }
}

TEST(UsbLink, AHostPollingTheQueueOnItsOwnClockSeesTheAnswerArrive) {
    Link link(kTypicalUsbDelayNanos);
    const TimeSource time = WorldTime(link.world);
    link.Send(Tagged(0xAB));
    const uint64_t sent = link.world.NowNanos();
    uint32_t reads = 0;
    while (link.Waiting() < 2 && reads < 100000) {
        static_cast<void>(time.counter(time.context));
        ++reads;
    }
    const uint64_t took = link.world.NowNanos() - sent;
    EXPECT_GE(took, kTypicalUsbDelayNanos);
    EXPECT_LE(took, kTypicalUsbDelayNanos + kTypicalUsbDelayNanos / 16 + kMicro);
    EXPECT_LT(reads, 100u);
}

// Late and split transfers, with the link modelled and without it.
class UsbLinkFaults : public ::testing::TestWithParam<uint64_t> {};

TEST_P(UsbLinkFaults, ALateAnswerComesLateAndHoldsBackTheAnswersBehindIt) {
    const uint64_t d = GetParam();
    Link link(d);
    LateAnswer(link.world.faults, 2, 1500 * kMilli);
    link.Send(Tagged(0xAB));
    link.AdvanceTo(link.world.NowNanos() + d);
    EXPECT_EQ(link.ReadAll(), (Bytes{0xFA, 0xAB}));  // the first is on time

    link.Send(Tagged(0xAC));
    const uint64_t sent = link.world.NowNanos();
    link.AdvanceTo(sent + d);
    EXPECT_EQ(link.Waiting(), 0u);
    link.AdvanceTo(sent + 10 * kMilli);
    link.Send(Tagged(0xAD));
    link.AdvanceTo(sent + 10 * kMilli + d);
    EXPECT_EQ(link.Waiting(), 0u);  // behind the late one
    link.AdvanceTo(sent + 1500 * kMilli + d - 1);
    EXPECT_EQ(link.Waiting(), 0u);
    link.AdvanceTo(sent + 1500 * kMilli + d);
    EXPECT_EQ(link.ReadAll(), (Bytes{0xFA, 0xAC, 0xFA, 0xAD}));
}

TEST_P(UsbLinkFaults, ASplitAnswerArrivesInTwoParts) {
    const uint64_t d = GetParam();
    Link link(d);
    SplitAnswer(link.world.faults, 1, 1, kMilli);
    link.Send(Tagged(0xAB));
    const uint64_t sent = link.world.NowNanos();
    link.AdvanceTo(sent + d);
    EXPECT_EQ(link.Waiting(), 1u);
    link.AdvanceTo(sent + d + kMilli - 1);
    EXPECT_EQ(link.Waiting(), 1u);
    link.AdvanceTo(sent + d + kMilli);
    EXPECT_EQ(link.ReadAll(), (Bytes{0xFA, 0xAB}));
    // Spent: the next answer comes whole.
    link.Send(Tagged(0xAC));
    link.AdvanceTo(link.world.NowNanos() + d);
    EXPECT_EQ(link.ReadAll(), (Bytes{0xFA, 0xAC}));
}

INSTANTIATE_TEST_SUITE_P(Delays, UsbLinkFaults, ::testing::Values(0, 200 * kMicro),
                         [](const ::testing::TestParamInfo<uint64_t>& delay) {
                             return "delay" + std::to_string(delay.param / kMicro) + "us";
                         });

// The arrival delays of twelve answers in a row, to the microsecond; the
// jitter is the bus's unless the board gives its own.
std::vector<uint64_t> JitteredDelays(uint64_t seed, const std::string& board = "") {
    Link link(200 * kMicro, board);
    if (board.empty()) {
        link.world.latency.jitterNanos = 100 * kMicro;
    }
    link.world.latency.seed = seed;
    std::vector<uint64_t> delays;
    for (int i = 0; i < 12; ++i) {
        link.Send(Tagged(0xAB));
        const uint64_t sent = link.world.NowNanos();
        const uint64_t arrived = link.ArrivalOf(2);
        EXPECT_NE(arrived, 0u);
        delays.push_back((arrived - sent) / kMicro);
        EXPECT_EQ(link.ReadAll().size(), 2u);
    }
    return delays;
}

TEST(UsbLink, JitterIsSeededSoARunRepeats) {
    const std::vector<uint64_t> first = JitteredDelays(7);
    EXPECT_EQ(JitteredDelays(7), first);
    EXPECT_NE(JitteredDelays(8), first);
    for (uint64_t delay : first) {
        EXPECT_GE(delay, 200u);
        EXPECT_LE(delay, 300u);
    }
    const auto [lo, hi] = std::minmax_element(first.begin(), first.end());
    EXPECT_GE(*hi - *lo, 10u);  // it does vary
}

TEST(UsbLink, ABoardMaySetItsOwnJitter) {
    const std::vector<uint64_t> delays = JitteredDelays(7, "SIM.USB_JITTER_US = 100\n");
    for (uint64_t delay : delays) {
        EXPECT_GE(delay, 200u);
        EXPECT_LE(delay, 300u);
    }
    const auto [lo, hi] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_GE(*hi - *lo, 10u);
    EXPECT_EQ(JitteredDelays(7, "SIM.USB_JITTER_US = 100\n"), delays);
}

TEST(UsbLink, JitterNeverReordersAnswers) {
    Link link(200 * kMicro);
    link.world.latency.jitterNanos = 150 * kMicro;
    for (int i = 0; i < 20; ++i) {
        // Two answers sent at the same instant, each with its own draw; read
        // as they come, microsecond by microsecond.
        link.Send(Tagged(0xA0));
        link.Send(Tagged(0xA1));
        Bytes seen;
        for (int step = 0; step < 400; ++step) {
            const Bytes got = link.ReadAll();
            seen.insert(seen.end(), got.begin(), got.end());
            link.world.Advance(kMicro);
        }
        EXPECT_EQ(seen, (Bytes{0xFA, 0xA0, 0xFA, 0xA1})) << i;
    }
}

TEST(UsbLink, AResetPurgesAnswersStillOnTheWay) {
    Link link(200 * kMicro);
    link.Send(Tagged(0xAB));
    ASSERT_EQ(link.world.ResetDevice(link.h), FT_OK);
    ASSERT_EQ(link.world.SetBitMode(link.h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    link.AdvanceTo(link.world.NowNanos() + kMilli);
    EXPECT_EQ(link.Waiting(), 0u);
}

}  // namespace
}  // namespace lp3::sim
