// Which bytes the bridge takes as commands, per chip, and what it answers to
// the rest: 0xFA and the byte, then the next byte is a command again. The
// expected tables are written out from the chip maker's command reference
// and the captures of real chips, independently of the model's own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "boundary/lifecycle.h"
#include "sim/bridge.h"
#include "tests/sim/probe_harness.h"
#include "tests/support/sim_fixture.h"

namespace lp3::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ProbeHarness;

// Bit-7-clear bytes real chips answer as bad commands: no TDI, no TDO and
// no TMS (0x00-0x0F); TMS in byte mode; TMS without a read MSB first.
constexpr uint8_t kBadShiftBytes[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x0E, 0x0F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4C, 0x4D,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5C, 0x5D, 0x60, 0x61,
    0x64, 0x65, 0x68, 0x69, 0x6C, 0x6D, 0x70, 0x71, 0x74, 0x75, 0x78, 0x79, 0x7C, 0x7D,
};
// Bit-7-set commands of every chip: pins, loopback, divisor, send
// immediate, wait on GPIOL1.
constexpr uint8_t kCommonCommands[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89};
// Only the high-speed chips (dual and quad): clock base, three-phase
// clocking, clocks without data, clocking while waiting, adaptive clocking.
constexpr uint8_t kHighSpeedCommands[] = {0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
                                          0x94, 0x95, 0x96, 0x97, 0x9C, 0x9D};

template <size_t N>
bool In(const uint8_t (&set)[N], uint8_t op) {
    return std::find(std::begin(set), std::end(set), op) != std::end(set);
}

bool ChipTakes(uint32_t type, uint8_t op) {
    if ((op & 0x80) == 0) {
        return !In(kBadShiftBytes, op);
    }
    return In(kCommonCommands, op) || (type != 4 && In(kHighSpeedCommands, op));
}

std::string Type(uint32_t type) {
    return "SIM.DEVICE_TYPE = " + std::to_string(type) + "\n";
}

std::string Hex(uint8_t op) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[op >> 4] + digits[op & 0xF];
}

// The bytes after the opcode an accepted command takes, zero-filled: a one
// byte or one bit length, and the data it writes.
Bytes Parameters(uint8_t op) {
    if ((op & 0x80) == 0) {
        const bool tms = (op & 0x40) != 0;
        const bool writes = (op & 0x10) != 0;
        if (tms || (op & 0x02) != 0) {
            return writes || tms ? Bytes{0x00, 0x00} : Bytes{0x00};
        }
        return writes ? Bytes{0x00, 0x00, 0x00} : Bytes{0x00, 0x00};
    }
    switch (op) {
        case 0x80:
        case 0x82:
        case 0x86:
        case 0x8F:
        case 0x9C:
        case 0x9D:
            return {0x00, 0x00};
        case 0x8E:
            return {0x00};
        default:
            return {};
    }
}

constexpr uint32_t kTypes[] = {4, 6, 7};

TEST(BridgeOpcodes, EachChipAnswersExactlyItsBadCommandsWithFaAndTheByte) {
    for (uint32_t type : kTypes) {
        for (unsigned op = 0; op < 256; ++op) {
            const uint8_t b = static_cast<uint8_t>(op);
            SCOPED_TRACE("type " + std::to_string(type) + " opcode " + Hex(b));
            ProbeHarness probe(Type(type));
            probe.Take();
            probe.Send({b});
            const Bytes got = probe.Take();
            if (ChipTakes(type, b)) {
                EXPECT_NE(got, (Bytes{0xFA, b}));
            } else {
                // One byte taken, the next one decoded afresh.
                EXPECT_EQ(got, (Bytes{0xFA, b}));
                EXPECT_EQ(probe.bridge.PendingCommandBytes(), 0u);
                probe.Send({0x81});
                EXPECT_EQ(probe.Take().size(), 1u);
            }
        }
    }
}

TEST(BridgeOpcodes, AcceptedCommandsTakeTheirDocumentedLength) {
    // Behind each accepted command a bad one: 0xFA 0xAA arrives last and
    // nothing waits only when the command took exactly its own bytes.
    for (uint32_t type : kTypes) {
        for (unsigned op = 0; op < 256; ++op) {
            const uint8_t b = static_cast<uint8_t>(op);
            // Waiting on GPIOL1 (high there) is shown on its own below.
            if (!ChipTakes(type, b) || b == 0x89 || b == 0x95) {
                continue;
            }
            SCOPED_TRACE("type " + std::to_string(type) + " opcode " + Hex(b));
            ProbeHarness probe(Type(type));
            probe.Take();
            Bytes command{b};
            const Bytes more = Parameters(b);
            command.insert(command.end(), more.begin(), more.end());
            command.push_back(0xAA);
            probe.Send(command);
            // A pin read and every shift with a read answer one byte here.
            const bool reads = b == 0x81 || b == 0x83 || (b & 0xA0) == 0x20;
            const Bytes got = probe.Take();
            ASSERT_EQ(got.size(), reads ? 3u : 2u);
            EXPECT_EQ(got[got.size() - 2], 0xFA);
            EXPECT_EQ(got.back(), 0xAA);
            EXPECT_EQ(probe.bridge.PendingCommandBytes(), 0u);
        }
    }
}

TEST(BridgeOpcodes, TheSynchronisationBytesAreFourBadCommands) {
    // The opener sends 00 00 00 00 87 after entering MPSSE: four bad
    // commands, no clock, nothing left over to eat the next command.
    for (uint32_t type : kTypes) {
        SCOPED_TRACE(type);
        ProbeHarness probe(Type(type));
        probe.Take();
        const uint64_t cycles = probe.bridge.TckCycles();
        probe.Send({0x00, 0x00, 0x00, 0x00, 0x87});
        EXPECT_EQ(probe.Take(), (Bytes{0xFA, 0x00, 0xFA, 0x00, 0xFA, 0x00, 0xFA, 0x00}));
        EXPECT_EQ(probe.bridge.TckCycles(), cycles);
        EXPECT_EQ(probe.bridge.PendingCommandBytes(), 0u);
        probe.Send({0x81, 0x87});
        EXPECT_EQ(probe.Take().size(), 1u);
    }
}

TEST(BridgeOpcodes, StrictSettingRefusesWhatTheComponentNeverSends) {
    const struct {
        uint8_t op;
        bool refused;
    } cases[] = {
        {0x19, false},
        {0x1B, false},
        {0x39, false},
        {0x3B, false},
        {0x4B, false},
        {0x6B, false},
        {0x81, false},
        {0x83, false},
        {0x87, false},
        {0x8A, false},
        {0x8B, false},
        {0x96, false},
        {0x97, false},
        // The chip takes these; the component never sends them.
        {0x31, true},
        {0x28, true},
        {0x4A, true},
        {0x84, true},
        {0x85, true},
        {0x88, true},
        {0x8C, true},
        {0x8E, true},
        {0x8F, true},
        {0x9C, true},
        // Bad on the chip as well.
        {0x00, true},
        {0xAA, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.op));
        ProbeHarness probe("SIM.STRICT_OPCODES = 1\n");
        probe.Take();
        probe.Send({c.op});
        EXPECT_EQ(probe.Take() == (Bytes{0xFA, c.op}), c.refused);
    }
    // Strict still follows the chip: the older bridge has no 0x8A.
    ProbeHarness older("SIM.STRICT_OPCODES = 1\n" + Type(4));
    older.Take();
    older.Send({0x8A});
    EXPECT_EQ(older.Take(), (Bytes{0xFA, 0x8A}));
}

TEST(BridgeOpcodes, WaitOnGpiol1HoldsLaterCommandsUntilTheLevel) {
    // GPIOL1 as an input, wired to the cable-disconnect sense line.
    ProbeHarness probe("FTDI_FT2232.GPIO_L1 = CABLE_DISCONNECT\n");
    probe.Send({0x80, 0x1A, 0x5B});  // TCK, TDI, TMS, GPIOL0, GPIOL2 out
    probe.Take();
    probe.Send({0x89, 0x81, 0x87});  // low now: no wait
    EXPECT_EQ(probe.Take().size(), 1u);
    probe.Send({0x88, 0x81, 0x87});  // high: waits
    EXPECT_TRUE(probe.bridge.WaitingOnIo());
    EXPECT_EQ(probe.bridge.RxAvailable(), 0u);
    EXPECT_EQ(probe.bridge.PendingCommandBytes(), 3u);
    probe.bridge.RaiseFault(Fault::kCableDisconnect);
    EXPECT_FALSE(probe.bridge.WaitingOnIo());
    EXPECT_EQ(probe.Take().size(), 1u);
    EXPECT_EQ(probe.bridge.PendingCommandBytes(), 0u);
}

TEST(BridgeOpcodes, ClocksWithoutDataStopWhenGpiol1Reaches) {
    // GPIOL1 is driven high by the harness: 0x9C (until high) gives no
    // clock, 0x9D (until low) runs its whole count; 0x8E/0x8F ignore it.
    const struct {
        Bytes command;
        uint64_t cycles;
    } cases[] = {
        {{0x9C, 0x01, 0x00}, 0},
        {{0x9D, 0x01, 0x00}, 16},
        {{0x8E, 0x05}, 6},
        {{0x8F, 0x00, 0x00}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.command[0]));
        ProbeHarness probe;
        const uint64_t before = probe.bridge.TckCycles();
        probe.Send(c.command);
        EXPECT_EQ(probe.bridge.TckCycles() - before, c.cycles);
        EXPECT_EQ(probe.Take(), Bytes{});
    }
}

TEST(BridgeOpcodes, ThreePhaseClockingIsTakenAndRecorded) {
    ProbeHarness probe;
    probe.Take();
    probe.Send({0x8C});
    EXPECT_TRUE(probe.bridge.ThreePhase());
    probe.Send({0x8D});
    EXPECT_FALSE(probe.bridge.ThreePhase());
    probe.Send({0x8C});
    probe.bridge.SetBitMode(0xFF, 2);  // entering MPSSE again starts afresh
    EXPECT_FALSE(probe.bridge.ThreePhase());
    EXPECT_EQ(probe.Take(), Bytes{});
}

TEST(BridgeOpcodes, TheQuadBridgeHasNoHighByteLines) {
    // Its MPSSE channels have eight lines: the high-byte commands are taken,
    // drive nothing and read nothing.
    const struct {
        uint32_t type;
        uint8_t levels;
        unsigned directions;
    } cases[] = {{6, 0xC3, 0xFF}, {4, 0x03, 0x0F}, {7, 0x00, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ProbeHarness probe(Type(c.type));
        probe.Take();
        probe.Send({0x82, 0xC3, 0xFF, 0x83, 0x87});
        EXPECT_EQ(probe.Take(), (Bytes{c.levels}));
        EXPECT_EQ(probe.bridge.LineDirections() >> 8, c.directions);
    }
}

TEST(BridgeOpcodes, ConnectSucceedsUnderTheChipsDecodeAndTheStrictOne) {
    for (const char* board : {"", "SIM.STRICT_OPCODES = 0\n", "SIM.STRICT_OPCODES = 1\n"}) {
        SCOPED_TRACE(board);
        lp3::test::SimProbe probe(board);
        JSC_Handle* h = probe.CreateHandle();
        ASSERT_NE(h, nullptr);
        const uint64_t start = probe.world.NowNanos();
        uint8_t first = 0;
        EXPECT_EQ(Connect(h, &first), JSC_OK);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(probe.Bridge().DeviceState(0), TapState::kRunTestIdle);
        // The synchronisation was answered at once (the opener waits up to
        // a second for it), and no command was swallowed as a shift's length
        // (that costs at least 8 * 0x8000 clocks): some 50 ms and 550 clocks.
        EXPECT_LT(probe.world.NowNanos() - start, 500000000u);
        EXPECT_LT(probe.Bridge().TckCycles(), 8u * 0x8000);
    }
}

}  // namespace
}  // namespace lp3::sim
