// The optional registers of a chain device: a long configuration register
// that keeps what is shifted through it, a short user register, both
// selected by instructions of their own, and the board words that give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/long_register.h"
#include "sim/world.h"
#include "tests/sim/probe_harness.h"

namespace lp3::sim {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t NextRandom(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// A plain shift register of bools to hold the packed one against: TDI goes
// in at the back, the front leaves on TDO.
struct ReferenceRegister {
    explicit ReferenceRegister(uint32_t length) : bits(length, false) {}
    bool Shift(bool in) {
        const bool out = bits.front();
        bits.pop_front();
        bits.push_back(in);
        return out;
    }
    std::deque<bool> bits;
};

TEST(LongRegister, ShiftsAsAPlainShiftRegisterAtEveryAlignment) {
    // Lengths shorter than a byte, byte multiples and odd ones; single
    // shifts move the ring's head off byte boundaries and bytes then wrap
    // round its end at every offset.
    for (uint32_t length : {1u, 3u, 7u, 8u, 9u, 13u, 64u, 100u, 1001u}) {
        LongRegister reg(length);
        ReferenceRegister want(length);
        uint32_t seed = 0x1234567u + length;
        for (int op = 0; op < 3000; ++op) {
            const uint32_t r = NextRandom(&seed);
            if (r % 5 == 0) {
                const bool in = (r & 0x100) != 0;
                ASSERT_EQ(reg.Shift(in), want.Shift(in)) << "length " << length << " op " << op;
            } else {
                const auto in = static_cast<uint8_t>(r >> 8);
                uint8_t expected = 0;
                for (unsigned j = 0; j < 8; ++j) {
                    expected |= static_cast<uint8_t>(want.Shift(((in >> j) & 1u) != 0) << j);
                }
                ASSERT_EQ(reg.ShiftByte(in), expected) << "length " << length << " op " << op;
            }
        }
        for (uint32_t i = 0; i < length; ++i) {
            ASSERT_EQ(reg.Bit(i), want.bits[i]) << "length " << length << " bit " << i;
        }
        EXPECT_EQ(reg.Front(), want.bits.front());
    }
}

// A chain of three: the middle device has the optional registers; the
// others are taken to BYPASS around it.
constexpr uint32_t kConfigBits = 1003;  // not a whole number of bytes
constexpr uint32_t kUserBits = 12;
const char* kChain =
    "SIM.DEVICE0 = IR 4, IDCODE 0x11111111\n"
    "SIM.DEVICE1 = IR 6, IDCODE 0x22222223, CONFIG_OP 0x05, CONFIG_BITS 1003, USER_OP 0x02, "
    "USER_BITS 12\n"
    "SIM.DEVICE2 = IR 3, IDCODE 0x33333333\n";
constexpr uint32_t kGeneralOp = 0x03;
constexpr uint32_t kConfigOp = 0x05;
constexpr uint32_t kUserOp = 0x02;
constexpr uint32_t kIdcodeOp = 0x3E;  // the default: all ones less one
constexpr uint32_t kBypassOp = 0x3F;

bool BitOf(const Bytes& bits, size_t i) {
    return ((bits[i / 8] >> (i % 8)) & 1u) != 0;
}

void SetBit(Bytes* bits, size_t i, bool value) {
    if (value) {
        (*bits)[i / 8] = static_cast<uint8_t>((*bits)[i / 8] | (1u << (i % 8)));
    }
}

struct Probe : test::ProbeHarness {
    using ProbeHarness::ProbeHarness;
    void Reset() { Send({0x4B, 0x04, 0x1F}); }
    void ResetToShiftIr() { Send({0x4B, 0x04, 0x1F, 0x4B, 0x04, 0x06}); }
    void ResetToShiftDr() { Send({0x4B, 0x04, 0x1F, 0x4B, 0x03, 0x02}); }
    void ExitToIdle() { Send({0x4B, 0x01, 0x01}); }  // Exit1 -> Update -> Idle
    void IdleToShiftDr() { Send({0x4B, 0x02, 0x01}); }

    // Shifts count bits of tdi (bit i of the stream in bit i % 8 of byte
    // i / 8) in the current shift state, whole bytes with the byte command;
    // with exit the last bit goes with TMS high. Answers the TDO samples
    // the same way packed.
    Bytes Shift(const Bytes& tdi, size_t count, bool exit) {
        Take();
        const size_t plain = exit ? count - 1 : count;
        size_t done = 0;
        while (plain - done >= 8) {
            const size_t n = std::min<size_t>((plain - done) / 8, 65536);
            Bytes cmd(3 + n);
            cmd[0] = 0x39;
            cmd[1] = static_cast<uint8_t>((n - 1) & 0xFF);
            cmd[2] = static_cast<uint8_t>((n - 1) >> 8);
            std::copy_n(tdi.begin() + static_cast<std::ptrdiff_t>(done / 8), n, cmd.begin() + 3);
            Send(cmd);
            done += 8 * n;
        }
        Bytes answers = Take();
        Bytes out((count + 7) / 8, 0);
        for (size_t i = 0; i < done; ++i) {
            SetBit(&out, i, BitOf(answers, i));
        }
        // The rest one bit per command; a bit read comes in at the top.
        for (size_t i = done; i < count; ++i) {
            const bool bit = BitOf(tdi, i);
            if (exit && i + 1 == count) {
                Send({0x6B, 0x00, static_cast<uint8_t>(bit ? 0x81 : 0x01)});
            } else {
                Send({0x3B, 0x00, static_cast<uint8_t>(bit ? 0x01 : 0x00)});
            }
            const Bytes got = Take();
            EXPECT_EQ(got.size(), 1u);
            SetBit(&out, i, !got.empty() && (got[0] & 0x80) != 0);
        }
        return out;
    }
    uint64_t ShiftWord(uint64_t tdi, size_t count, bool exit) {
        Bytes in(8);
        for (size_t i = 0; i < 8; ++i) {
            in[i] = static_cast<uint8_t>(tdi >> (8 * i));
        }
        const Bytes out = Shift(in, count, exit);
        uint64_t word = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            word |= static_cast<uint64_t>(out[i]) << (8 * i);
        }
        return count >= 64 ? word : word & ((uint64_t{1} << count) - 1);
    }
    // Device 1 gets op, the others BYPASS; ends in Run-Test/Idle.
    void Select(uint32_t op) {
        ResetToShiftIr();
        // Device 2 (3 bits) is nearest TDO, so its bits go in first.
        ShiftWord(0x7u | (uint64_t{op} << 3) | (uint64_t{0xF} << 9), 13, true);
        ExitToIdle();
        ASSERT_EQ(bridge.Instruction(1), op);
    }
    // Bits between TDI and TDO now: zeros flush the path, then a single one
    // comes out after as many cycles as the path is long.
    size_t PathLength(size_t limit) {
        IdleToShiftDr();
        Shift(Bytes((limit + 7) / 8, 0), limit, false);
        Bytes one((limit + 7) / 8, 0);
        one[0] = 1;
        const Bytes out = Shift(one, limit, true);
        ExitToIdle();
        for (size_t i = 0; i < limit; ++i) {
            if (BitOf(out, i)) {
                return i;
            }
        }
        return 0;
    }
};

Bytes Pattern(size_t bits, uint32_t seed) {
    Bytes out((bits + 7) / 8);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(NextRandom(&seed));
    }
    return out;
}

// The first bits of a stream, put delay bits later (zeros before).
Bytes Later(const Bytes& bits, size_t count, size_t delay) {
    Bytes out((count + delay + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i) {
        SetBit(&out, i + delay, BitOf(bits, i));
    }
    return out;
}

TEST(ChainRegisters, EachInstructionConnectsItsRegister) {
    struct Case {
        uint32_t op;
        DataRegister selected;
        size_t length;  // device 1's register; the two BYPASS bits come on top
    };
    const Case cases[] = {
        {kBypassOp, DataRegister::kBypass, 1},     {kIdcodeOp, DataRegister::kIdcode, 32},
        {kGeneralOp, DataRegister::kGeneral, 32},  {kConfigOp, DataRegister::kConfig, kConfigBits},
        {kUserOp, DataRegister::kUser, kUserBits},
    };
    for (const Case& c : cases) {
        Probe probe(kChain);
        probe.Select(c.op);
        EXPECT_EQ(probe.bridge.Chain().Device(1).Selected(), c.selected) << c.op;
        EXPECT_EQ(probe.PathLength(1200), c.length + 2) << c.op;
    }

    // IDCODE and BYPASS behave as before: after reset every device's
    // IDCODE, device 2's (nearest TDO) first.
    Probe probe(kChain);
    probe.ResetToShiftDr();
    const Bytes ids = probe.Shift(Bytes(12, 0), 96, true);
    const Bytes want = {0x33, 0x33, 0x33, 0x33, 0x23, 0x22, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(ids, want);
}

TEST(ChainRegisters, TheConfigurationRegisterKeepsWhatWasShiftedIn) {
    for (uint32_t delay : {0u, 7u, 24u}) {
        SCOPED_TRACE("link delay " + std::to_string(delay));
        Probe probe(std::string(kChain) + "SIM.LINK_DELAY = " + std::to_string(delay) + "\n");
        probe.Select(kConfigOp);
        // Program: the first bit goes to device 2's BYPASS, the next 1003 to
        // the register, the last to device 0's BYPASS.
        const size_t path = kConfigBits + 2;
        const Bytes first = Pattern(path, 0xC0FFEEu);
        const Bytes second = Pattern(path, 0xBEEF01u);
        probe.IdleToShiftDr();
        probe.Shift(first, path, true);
        probe.ExitToIdle();
        const LongRegister& reg = probe.bridge.Chain().Device(1).ConfigRegister();
        for (uint32_t i = 0; i < kConfigBits; ++i) {
            ASSERT_EQ(reg.Bit(i), BitOf(first, i + 1)) << "bit " << i;
        }
        // Verify by reading back while programming the next contents: the
        // register comes out after device 2's BYPASS capture (0), the link
        // delay later; the scan is that much longer, so the new contents go
        // in that much later.
        for (const Bytes* in : {&second, &first}) {
            const Bytes* before = in == &second ? &first : &second;
            probe.IdleToShiftDr();
            const Bytes out = probe.Shift(Later(*in, path, delay), path + delay, true);
            probe.ExitToIdle();
            ASSERT_FALSE(BitOf(out, delay));
            for (uint32_t i = 0; i < kConfigBits; ++i) {
                ASSERT_EQ(BitOf(out, delay + 1 + i), BitOf(*before, 1 + i)) << "bit " << i;
            }
        }
    }
}

TEST(ChainRegisters, BitZeroIsNearestTdoAndLeavesFirst) {
    // One device: a single one shifted first travels the whole register and
    // ends next to TDO.
    Probe probe(
        "SIM.DEVICE0 = IR 4, NO_IDCODE, CONFIG_OP 0x5, CONFIG_BITS 20, USER_OP 0x6, USER_BITS 5\n");
    probe.ResetToShiftIr();
    probe.ShiftWord(0x5, 4, true);
    probe.ExitToIdle();
    probe.IdleToShiftDr();
    probe.ShiftWord(0x1, 20, true);
    probe.ExitToIdle();
    const LongRegister& reg = probe.bridge.Chain().Device(0).ConfigRegister();
    EXPECT_TRUE(reg.Bit(0));
    for (uint32_t i = 1; i < 20; ++i) {
        EXPECT_FALSE(reg.Bit(i)) << i;
    }
    EXPECT_EQ(probe.bridge.LastDrShifted(0), 0x1u);
    // Reading back: that one is the first bit out; two more shifts move the
    // contents two places towards TDO and put the new bits at the far end.
    probe.IdleToShiftDr();
    EXPECT_EQ(probe.ShiftWord(0x3, 2, true), 0x1u);
    probe.ExitToIdle();
    EXPECT_EQ(probe.bridge.LastDrShifted(0), 0xC0000u);

    // The user register: Update-DR takes in what was shifted, the next
    // capture loads it, bit 0 first; the general register stays as it was.
    probe.ResetToShiftIr();
    probe.ShiftWord(0x6, 4, true);
    probe.ExitToIdle();
    probe.IdleToShiftDr();
    probe.ShiftWord(0x16, 5, true);
    probe.ExitToIdle();
    EXPECT_EQ(probe.bridge.Chain().Device(0).UserRegister(), 0x16u);
    probe.IdleToShiftDr();
    EXPECT_EQ(probe.ShiftWord(0x0, 5, true), 0x16u);
    probe.ExitToIdle();
    EXPECT_EQ(probe.bridge.Chain().Device(0).UserRegister(), 0x0u);
    EXPECT_EQ(probe.bridge.Chain().Device(0).GeneralRegister(), 0x0u);
}

TEST(ChainRegisters, BoardWordsGiveTheRegistersOrARefusalWithTheReason) {
    ChainDeviceConfig d;
    std::string error;
    ASSERT_TRUE(ParseChainDevice(
        "IR 6, CONFIG_OP 0x5, config_bits 25165824, USER_OP 2, USER_BITS 32", &d, &error))
        << error;
    EXPECT_EQ(d.configOpcode, 0x5u);
    EXPECT_EQ(d.configBits, 25165824u);
    EXPECT_EQ(d.userOpcode, 0x2u);
    EXPECT_EQ(d.userBits, 32u);
    EXPECT_TRUE(
        ParseChainDevice("IR 4, NO_IDCODE, CONFIG_OP 0xE, CONFIG_BITS 33554432", &d, &error))
        << error;
    EXPECT_TRUE(ParseChainDevice("IR 4, DR 32", &d, &error)) << error;
    EXPECT_EQ(d.configBits, 0u);
    EXPECT_EQ(d.userBits, 0u);

    struct Bad {
        const char* value;
        const char* reason;
    };
    const Bad cases[] = {
        {"IR 4, CONFIG_OP 0x5", "CONFIG_OP and CONFIG_BITS go together"},
        {"IR 4, USER_BITS 8", "USER_OP and USER_BITS go together"},
        {"IR 4, CONFIG_OP 0x5, CONFIG_BITS 0", "CONFIG_BITS must be 1 to 33554432"},
        {"IR 4, CONFIG_OP 0x5, CONFIG_BITS 33554433", "CONFIG_BITS must be 1 to 33554432"},
        {"IR 4, USER_OP 0x5, USER_BITS 65", "USER_BITS must be 1 to 64"},
        {"IR 4, CONFIG_OP 0xF, CONFIG_BITS 8", "CONFIG_OP does not fit the IR or is BYPASS"},
        {"IR 4, USER_OP 0x10, USER_BITS 8", "USER_OP does not fit the IR or is BYPASS"},
        {"IR 4, CONFIG_OP 0xE, CONFIG_BITS 8", "CONFIG_OP is the IDCODE instruction"},
        {"IR 4, IDCODE_OP 0x3, USER_OP 0x3, USER_BITS 8", "USER_OP is the IDCODE instruction"},
        {"IR 4, CONFIG_OP 2, CONFIG_BITS 8, USER_OP 2, USER_BITS 4",
         "USER_OP is the CONFIG_OP instruction"},
        {"IR 4, CONFIG_OP 0x5, CONFIG_BITS", "'CONFIG_BITS' needs a number"},
        {"IR 4, CONFIG_BITS many", "'CONFIG_BITS' needs a number"},
        {"IR 4, LONG_OP 5", "unknown word 'LONG_OP'"},
        // An opcode wider than 32 bits is not cut down to one that fits.
        {"IR 4, IDCODE_OP 0x10000000E", "IDCODE opcode does not fit the IR or is BYPASS"},
        {"IR 4, CONFIG_OP 0x100000005, CONFIG_BITS 8", "CONFIG_OP does not fit the IR"},
    };
    for (const Bad& c : cases) {
        error.clear();
        EXPECT_FALSE(ParseChainDevice(c.value, &d, &error)) << c.value;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.value << ": " << error;

        // A board with the line is refused naming the line and the key.
        World world;
        const std::string board = std::string("SIM.SERIAL = FT1\nSIM.DEVICE1 = ") + c.value;
        error.clear();
        EXPECT_FALSE(AddBoard(world, board, &error)) << c.value;
        EXPECT_NE(error.find("line 2: SIM.DEVICE1: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(world.DeviceCount(), 0u);
    }
}

}  // namespace
}  // namespace lp3::sim
