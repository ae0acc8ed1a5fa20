// Long scans through the model: byte commands through a chain in its shift
// states run a byte at a time, with everything observable as cycle by cycle;
// faults and stops due at a cycle and a line observer keep the cycle-by-cycle
// path; and 24 Mbit go into a configuration register and come back through
// the bus in well under a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/world.h"
#include "tests/sim/probe_harness.h"
#include "tests/support/case_name.h"

namespace lp3::sim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
    Bytes out(n);
    for (uint8_t& b : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<uint8_t>(seed >> 7);
    }
    return out;
}

bool BitOf(const Bytes& bits, size_t i) {
    return ((bits[i / 8] >> (i % 8)) & 1u) != 0;
}

// A byte command of the given opcode for n bytes: its length bytes, and the
// data when it writes TDI.
Bytes ByteCommand(uint8_t op, const uint8_t* data, size_t n) {
    const bool writes = (op & 0x10) != 0;
    Bytes cmd(3 + (writes ? n : 0));
    cmd[0] = op;
    cmd[1] = static_cast<uint8_t>((n - 1) & 0xFF);
    cmd[2] = static_cast<uint8_t>((n - 1) >> 8);
    if (writes) {
        std::copy(data, data + n, cmd.begin() + 3);
    }
    return cmd;
}

Bytes ByteCommand(uint8_t op, const Bytes& data) {
    return ByteCommand(op, data.data(), data.size());
}

// The same board twice; the second bridge has a line observer, which keeps
// it cycle by cycle. Every write goes to both, and after each one they must
// agree on everything a test or a trace can see.
struct Twins {
    explicit Twins(const std::string& text) : fast(test::Board(text)), slow(test::Board(text)) {
        // A TCK line the bridge does not drive floats high: no clock.
        slow.SetLineObserver([this](uint64_t /*nanos*/, uint16_t levels, uint16_t dirs) {
            const bool tck = (levels & dirs & 1u) != 0;
            risingEdges += tck && !tckHigh ? 1 : 0;
            tckHigh = tck;
        });
        fast.SetBitMode(0xFF, 2);
        slow.SetBitMode(0xFF, 2);
        Send({0x80, 0x3A, 0x7B, 0x82, 0x03, 0x1F});
    }
    void Send(const Bytes& bytes) {
        fast.Write(bytes.data(), bytes.size());
        slow.Write(bytes.data(), bytes.size());
        Compare();
    }
    static Bytes Take(Bridge& b) {
        Bytes out(b.RxAvailable());
        out.resize(b.Read(out.data(), out.size()));
        return out;
    }
    void Compare() {
        ASSERT_EQ(Take(fast), Take(slow)) << step;
        ASSERT_EQ(fast.TckCycles(), slow.TckCycles()) << step;
        ASSERT_EQ(fast.NowNanos(), slow.NowNanos()) << step;
        ASSERT_EQ(fast.LineLevels(), slow.LineLevels()) << step;
        ASSERT_EQ(fast.PendingCommandBytes(), slow.PendingCommandBytes()) << step;
        for (size_t d = 0; d < fast.Chain().Size(); ++d) {
            const ChainDevice& a = fast.Chain().Device(d);
            const ChainDevice& b = slow.Chain().Device(d);
            ASSERT_EQ(a.State(), b.State()) << step << " device " << d;
            ASSERT_EQ(a.Tdo(), b.Tdo()) << step << " device " << d;
            ASSERT_EQ(a.Instruction(), b.Instruction()) << step << " device " << d;
            ASSERT_EQ(a.LastDrShifted(), b.LastDrShifted()) << step << " device " << d;
            ASSERT_EQ(a.GeneralRegister(), b.GeneralRegister()) << step << " device " << d;
            ASSERT_EQ(a.UserRegister(), b.UserRegister()) << step << " device " << d;
            for (uint32_t i = 0; i < a.ConfigRegister().Length(); ++i) {
                ASSERT_EQ(a.ConfigRegister().Bit(i), b.ConfigRegister().Bit(i))
                    << step << " device " << d << " bit " << i;
            }
        }
        ++step;
    }
    Bridge fast;
    Bridge slow;
    uint64_t risingEdges = 0;
    bool tckHigh = false;
    int step = 0;
};

TEST(LongScan, ByteCommandsRunAByteAtATimeWithTheSameResults) {
    const std::string chain =
        "SIM.STRICT_OPCODES = 0\n"
        "SIM.DEVICE0 = IR 4, IDCODE 0x11111111\n"
        "SIM.DEVICE1 = IR 6, CONFIG_OP 0x05, CONFIG_BITS 1003, USER_OP 0x02, USER_BITS 12\n"
        "SIM.DEVICE2 = IR 3, IDCODE 0x33333333, DR 5\n";
    for (uint32_t delay : {0u, 7u, 24u}) {
        for (bool adaptive : {false, true}) {
            SCOPED_TRACE("link delay " + std::to_string(delay) + (adaptive ? " adaptive" : ""));
            Twins t(chain + "SIM.LINK_DELAY = " + std::to_string(delay) + "\n");
            // Divide-by-5 with divisor 1: a period of 333 1/3 ns, so the
            // carried fraction of a nanosecond matters.
            t.Send({0x86, 0x01, 0x00});
            if (adaptive) {
                t.Send({0x96});
            }
            // Reset, Shift-IR; the configuration instruction for device 1,
            // BYPASS around it; one byte of the IR path by byte command.
            t.Send({0x4B, 0x04, 0x1F, 0x4B, 0x04, 0x06});
            t.Send(ByteCommand(0x39, {0x2F}));
            t.Send({0x3B, 0x03, 0x0E, 0x6B, 0x00, 0x81, 0x4B, 0x01, 0x01});
            ASSERT_EQ(t.fast.Chain().Device(1).Instruction(), 0x05u);
            // Clocks in Run-Test/Idle: not a shift state.
            t.Send(ByteCommand(0x19, Random(4, 1)));
            // Shift-DR, two bits to leave the register's ring off a byte
            // boundary, then every kind of byte command.
            t.Send({0x4B, 0x02, 0x01, 0x3B, 0x01, 0x02});
            t.Send(ByteCommand(0x39, Random(200, 2)));  // LSB first, in and out
            t.Send(ByteCommand(0x31, Random(50, 3)));   // MSB first, in and out
            t.Send(ByteCommand(0x28, Bytes(30)));       // read only, TDI held
            t.Send(ByteCommand(0x20, Bytes(10)));       // read only, MSB first
            t.Send(ByteCommand(0x19, Random(100, 4)));  // out only
            t.Send(ByteCommand(0x11, Random(20, 5)));   // out only, MSB first
            // A command cut between two writes.
            const Bytes cut = ByteCommand(0x39, Random(64, 6));
            t.Send(Bytes(cut.begin(), cut.begin() + 20));
            t.Send(Bytes(cut.begin() + 20, cut.end()));
            // TDI as an input: the chain sees the pull-up's 1 whatever the data says.
            t.Send({0x80, 0x30, 0x79});
            t.Send(ByteCommand(0x39, Random(16, 7)));
            // TMS held high: the chain leaves Shift-DR on the first clock.
            t.Send({0x80, 0x3A, 0x7B});
            t.Send(ByteCommand(0x39, Random(8, 8)));
            // TMS low again, from Test-Logic-Reset to Shift-DR (IDCODE
            // and BYPASS) for a last long run, then out through Update.
            t.Send({0x80, 0x32, 0x7B, 0x4B, 0x03, 0x02});
            t.Send(ByteCommand(0x39, Random(300, 9)));
            t.Send({0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01});
            // The observer saw every cycle of the slow twin.
            EXPECT_EQ(t.risingEdges, t.slow.TckCycles());
        }
    }
}

// One device with a 1003-bit configuration register, programmed with a
// known pattern and left in Shift-DR with its first bit on TDO.
struct Programmed : test::ProbeHarness {
    static constexpr uint32_t kBits = 1003;
    explicit Programmed(uint32_t delay)
        : ProbeHarness(
              "SIM.DEVICE0 = IR 4, NO_IDCODE, CONFIG_OP 0x5, CONFIG_BITS 1003\n"
              "SIM.LINK_DELAY = " +
              std::to_string(delay) + "\n"),
          pattern(Random((kBits + 7) / 8, 0xFACE)) {
        // Select it, then Shift-DR.
        Send({0x4B, 0x04, 0x1F, 0x4B, 0x04, 0x06, 0x3B, 0x02, 0x05, 0x6B, 0x00, 0x01, 0x4B, 0x03,
              0x03});
        // Exactly the register's length: 1000 bits, 2 bits, and the last
        // one with TMS high on the way through Update-DR back to Shift-DR.
        Send(ByteCommand(0x19, Bytes(pattern.begin(), pattern.begin() + 125)));
        Send({0x1B, 0x01, pattern[125]});
        const bool last = ((pattern[125] >> 2) & 1u) != 0;
        Send({0x4B, 0x04, static_cast<uint8_t>((last ? 0x80 : 0x00) | 0x07)});
        Take();
    }
    Bytes pattern;
};

TEST(LongScan, AFaultDueAtACycleLandsThereInsideAByteCommand) {
    for (uint32_t delay : {0u, 7u, 24u}) {
        SCOPED_TRACE("link delay " + std::to_string(delay));
        Programmed p(delay);
        ASSERT_EQ(p.bridge.DeviceState(0), TapState::kShiftDr);
        // The target goes away 333 cycles into a 100-byte read: from then
        // the probe reads its pull-up, the link delay later.
        const uint64_t fault = 333;
        p.bridge.ScheduleFault(Fault::kTargetAbsent, fault);
        p.Send(ByteCommand(0x39, Bytes(100)));
        const Bytes out = p.Take();
        ASSERT_EQ(out.size(), 100u);
        for (size_t c = delay; c < 800; ++c) {
            const size_t at = c - delay;
            const bool want = at < fault ? BitOf(p.pattern, at) : true;
            ASSERT_EQ(BitOf(out, c), want) << "cycle " << c;
        }
    }

    // A device pulled off the bus at a cycle stops there, mid-byte.
    Programmed p(0);
    const uint64_t start = p.bridge.TckCycles();
    p.bridge.ScheduleStop(77);
    p.Send(ByteCommand(0x39, Bytes(100)));
    EXPECT_TRUE(p.bridge.Stopped());
    EXPECT_EQ(p.bridge.TckCycles(), start + 77);
    EXPECT_EQ(p.Take().size(), 9u);  // the bytes complete by then
}

// 24 Mbit into a configuration register of that length and back out through
// the bus, in writes of the size the component sends: bit-exact at each link
// delay. The time it takes is printed; the model's speed is what lets the
// component's end-to-end tests run scans this long.
class LongScanThroughTheBus : public ::testing::TestWithParam<uint32_t> {};

constexpr size_t kLongBits = 24u * 1024u * 1024u;
constexpr size_t kTransfer = 63448;

struct BusProbe {
    explicit BusProbe(uint32_t delay) {
        world.recordLog = false;
        std::string error;
        const std::string board = "SIM.SERIAL = FT2400\n" + FullyWiredBoardText() +
                                  "SIM.DEVICE0 = IR 4, IDCODE 0x11111111\n"
                                  "SIM.DEVICE1 = IR 6, CONFIG_OP 0x05, CONFIG_BITS 25165824\n"
                                  "SIM.DEVICE2 = IR 3, IDCODE 0x33333333\n"
                                  "SIM.LINK_DELAY = " +
                                  std::to_string(delay) + "\n";
        EXPECT_TRUE(AddBoard(world, board, &error)) << error;
        EXPECT_EQ(world.OpenEx(const_cast<char*>("FT2400A"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        EXPECT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
        // 30 MHz; TCK low, TDI and TMS high, resets released; device 1 gets
        // the configuration instruction, the others BYPASS; Shift-DR.
        Write({0x8A, 0x86, 0x00, 0x00, 0x80, 0x3A, 0x7B, 0x82, 0x03, 0x1F,
               0x4B, 0x04, 0x1F, 0x4B, 0x04, 0x06, 0x39, 0x00, 0x00, 0x2F,
               0x3B, 0x03, 0x0E, 0x6B, 0x00, 0x81, 0x4B, 0x03, 0x03});
        Read();
    }
    // The stream in transfers of the component's size, commands cut
    // between them; what comes back is gathered as it arrives.
    void Write(const Bytes& stream) {
        for (size_t at = 0; at < stream.size(); at += kTransfer) {
            const auto n = static_cast<uint32_t>(std::min(kTransfer, stream.size() - at));
            uint32_t put = 0;
            ASSERT_EQ(world.Write(h, stream.data() + at, n, &put), FT_OK);
            ASSERT_EQ(put, n);
            Read();
        }
    }
    void Read() {
        uint32_t waiting = 0;
        ASSERT_EQ(world.GetQueueStatus(h, &waiting), FT_OK);
        const size_t at = answers.size();
        answers.resize(at + waiting);
        uint32_t got = 0;
        ASSERT_EQ(world.Read(h, answers.data() + at, waiting, &got), FT_OK);
        answers.resize(at + got);
    }
    // count bits of data shifted (LSB first, bytes then bits), with reading
    // or without; the last one with TMS high to Exit1-DR, then through
    // Update-DR and back to Shift-DR. Answers the samples, bit c the one of
    // cycle c.
    Bytes Scan(const Bytes& data, size_t count, bool read) {
        Bytes stream;
        const size_t bytes = (count - 1) / 8;
        for (size_t done = 0; done < bytes;) {
            const size_t n = std::min<size_t>(bytes - done, 65536);
            const Bytes cmd = ByteCommand(read ? 0x39 : 0x19, data.data() + done, n);
            stream.insert(stream.end(), cmd.begin(), cmd.end());
            done += n;
        }
        const size_t rest = count - 1 - 8 * bytes;
        const uint8_t tail = bytes < data.size() ? data[bytes] : 0;
        if (rest > 0) {
            stream.insert(stream.end(), {static_cast<uint8_t>(read ? 0x3B : 0x1B),
                                         static_cast<uint8_t>(rest - 1), tail});
        }
        const bool last = ((tail >> rest) & 1u) != 0;
        stream.insert(stream.end(),
                      {static_cast<uint8_t>(read ? 0x6B : 0x4B), 0x00,
                       static_cast<uint8_t>(last ? 0x81 : 0x01), 0x4B, 0x03, 0x03, 0x87});
        answers.clear();
        Write(stream);
        if (!read) {
            EXPECT_TRUE(answers.empty());
            return {};
        }
        // The bytes, then the rest and the exit bit, each at the top of
        // its answer byte.
        EXPECT_EQ(answers.size(), bytes + (rest > 0 ? 1 : 0) + 1);
        if (answers.size() != bytes + (rest > 0 ? 1 : 0) + 1) {
            return {};
        }
        Bytes samples(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(bytes));
        uint16_t tailBits = rest > 0 ? static_cast<uint16_t>(answers[bytes] >> (8 - rest)) : 0;
        tailBits = static_cast<uint16_t>(tailBits | ((answers.back() >> 7) << rest));
        samples.push_back(static_cast<uint8_t>(tailBits));
        return samples;
    }
    World world;
    FT_HANDLE h = nullptr;
    Bytes answers;
};

TEST_P(LongScanThroughTheBus, TwentyFourMegabitsGoInAndComeBackBitExact) {
    const uint32_t delay = GetParam();
    BusProbe probe(delay);
    // Device 2's BYPASS takes the first bit, the register the next 24 Mbit,
    // device 0's BYPASS the last.
    const size_t path = kLongBits + 2;
    Bytes data = Random(path / 8 + 1, 0x5EED + delay);
    const auto t0 = std::chrono::steady_clock::now();
    probe.Scan(data, path, false);
    const auto t1 = std::chrono::steady_clock::now();
    // The verify: the register comes out after device 2's BYPASS capture,
    // the link delay later.
    const Bytes out = probe.Scan(Bytes((path + delay) / 8 + 1), path + delay, true);
    const auto t2 = std::chrono::steady_clock::now();
    ASSERT_EQ(out.size(), (path + delay + 7) / 8);
    const size_t first = delay + 1;
    EXPECT_FALSE(BitOf(out, delay));  // device 2's BYPASS capture
    for (size_t i = 0; i < kLongBits / 8; ++i) {
        // Byte i of the register from the answer's bits, and from the data.
        const size_t bit = first + 8 * i;
        const auto got =
            static_cast<uint8_t>((out[bit / 8] >> (bit % 8)) | (out[bit / 8 + 1] << (8 - bit % 8)));
        const auto want = static_cast<uint8_t>((data[i] >> 1) | (data[i + 1] << 7));
        ASSERT_EQ(got, want) << "register byte " << i;
    }
    using Ms = std::chrono::duration<double, std::milli>;
    std::printf("[ figures  ] link delay %u: 24 Mbit in %.0f ms, out and back %.0f ms\n", delay,
                Ms(t1 - t0).count(), Ms(t2 - t1).count());
}

INSTANTIATE_TEST_SUITE_P(LinkDelays, LongScanThroughTheBus, ::testing::Values(0u, 7u, 24u),
                         lp3::test::DelayName);

}  // namespace
}  // namespace lp3::sim
