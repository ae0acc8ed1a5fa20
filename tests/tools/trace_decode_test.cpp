// Reading a trace back: its lines, the TAP's state machine, the bridge's
// commands and answers decoded, and `jsc-host decode` on a trace the
// virtual probe recorded.
#include "tools/trace_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

TEST(TraceLineParse, ReadsStampedAndBareLinesWithTheirParts) {
    struct Case {
        const char* text;
        bool stamped;
        uint64_t micros;
        const char* call;
        const char* handle;
        std::vector<uint64_t> args;
        int64_t status;
        bool withBytes;
        std::vector<uint8_t> bytes;
        uint64_t count;
    } cases[] = {
        {"Write h1 0x5 0x5 -> 0 : 00 00 00 00 87",
         false,
         0,
         "Write",
         "h1",
         {5, 5},
         0,
         true,
         {0, 0, 0, 0, 0x87},
         1},
        {"      12 us Read h1 0x2 0x2 -> 0 : fa 00",
         true,
         12,
         "Read",
         "h1",
         {2, 2},
         0,
         true,
         {0xfa, 0},
         1},
        {"12345678 us GetQueueStatus h1 0x0 -> 0 (x48213)",
         true,
         12345678,
         "GetQueueStatus",
         "h1",
         {0},
         0,
         false,
         {},
         48213},
        {"GetQueueStatus h2 0x4 -> 0 (x2)\r",
         false,
         0,
         "GetQueueStatus",
         "h2",
         {4},
         0,
         false,
         {},
         2},
        {"OpenEx h1 \"PROBE A -> x\" 0x2 -> 0", false, 0, "OpenEx", "h1", {2}, 0, false, {}, 1},
        {"CreateDeviceInfoList 0x2 -> 0",
         false,
         0,
         "CreateDeviceInfoList",
         "",
         {2},
         0,
         false,
         {},
         1},
        {"Write h1 0x3 0x0 -> 4 :", false, 0, "Write", "h1", {3, 0}, 4, true, {}, 1},
        {"Close null -> -3", false, 0, "Close", "null", {}, -3, false, {}, 1},
    };
    for (const Case& c : cases) {
        TraceLine line;
        ASSERT_TRUE(ParseTraceLine(c.text, &line)) << c.text;
        EXPECT_EQ(line.stamped, c.stamped) << c.text;
        EXPECT_EQ(line.micros, c.micros) << c.text;
        EXPECT_EQ(line.call, c.call) << c.text;
        EXPECT_EQ(line.handle, c.handle) << c.text;
        EXPECT_EQ(line.args, c.args) << c.text;
        EXPECT_EQ(line.status, c.status) << c.text;
        EXPECT_EQ(line.withBytes, c.withBytes) << c.text;
        EXPECT_EQ(line.bytes, c.bytes) << c.text;
        EXPECT_EQ(line.count, c.count) << c.text;
    }
}

TEST(TraceLineParse, RefusesLinesOfNoKnownShape) {
    for (const char* text :
         {"", "   12 us ", "Write h1 0x5 0x5", "Write h1 0x5 -> zero", "Write h1 5 -> 0",
          "Write h1 0x5 -> 0 : 0g", "Write h1 0x5 -> 0 : 123", "OpenEx h1 \"open 0x2 -> 0", "-> 0",
          "Wr!te h1 -> 0", "Write h1 0x5 -> 99999999999999999999"}) {
        TraceLine line;
        EXPECT_FALSE(ParseTraceLine(text, &line)) << text;
    }
    EXPECT_FALSE(ParseTraceLine("Close h1 -> 0", nullptr));
}

// TMS bits in the order clocked, from a known state, against IEEE 1149.1's
// diagram.
TEST(TapStateMachine, FollowsTheDiagram) {
    struct Case {
        TapState from;
        const char* tms;
        TapState to;
    } cases[] = {
        {TapState::kTestLogicReset, "0100", TapState::kShiftDr},
        {TapState::kTestLogicReset, "01100", TapState::kShiftIr},
        {TapState::kShiftDr, "110", TapState::kRunTestIdle},
        {TapState::kShiftDr, "1010", TapState::kShiftDr},  // by Pause-DR and Exit2-DR
        {TapState::kShiftIr, "10", TapState::kPauseIr},
        {TapState::kPauseIr, "11", TapState::kUpdateIr},
        {TapState::kExit1Dr, "1", TapState::kUpdateDr},
        {TapState::kUpdateDr, "1", TapState::kSelectDr},
        {TapState::kUpdateIr, "0", TapState::kRunTestIdle},
        {TapState::kSelectDr, "11", TapState::kTestLogicReset},
        {TapState::kCaptureIr, "1", TapState::kExit1Ir},
        {TapState::kRunTestIdle, "000", TapState::kRunTestIdle},
        {TapState::kTestLogicReset, "111", TapState::kTestLogicReset},
        {TapState::kExit2Ir, "0", TapState::kShiftIr},
    };
    for (const Case& c : cases) {
        TapTrack tap{c.from, 0};
        for (const char* bit = c.tms; *bit != '\0'; ++bit) {
            ClockTap(&tap, *bit == '1');
        }
        EXPECT_EQ(tap.state, c.to) << protocol::TapStateName(c.from) << " " << c.tms << " gave "
                                   << protocol::TapStateName(tap.state);
    }
}

// From an unknown state only five ones in a row tell where the TAP is.
TEST(TapStateMachine, StaysUnknownUntilFiveOnesInARow) {
    struct Case {
        const char* tms;
        TapState to;
    } cases[] = {
        {"1111", TapState::kUnknown},
        {"11110", TapState::kUnknown},
        {"1111011111", TapState::kTestLogicReset},
        {"111110", TapState::kRunTestIdle},
        {"11111100", TapState::kRunTestIdle},
        {"1111101", TapState::kSelectDr},
    };
    for (const Case& c : cases) {
        TapTrack tap;
        for (const char* bit = c.tms; *bit != '\0'; ++bit) {
            ClockTap(&tap, *bit == '1');
        }
        EXPECT_EQ(tap.state, c.to) << c.tms << " gave " << protocol::TapStateName(tap.state);
    }
}

// The writes' bytes decoded, then the reads' paired with them.
std::string Decode(const std::vector<std::vector<uint8_t>>& writes,
                   const std::vector<std::vector<uint8_t>>& reads = {}) {
    EngineTrack engine;
    std::string out;
    for (const auto& bytes : writes) {
        DecodeWriteBytes(&engine, bytes, &out);
    }
    for (const auto& bytes : reads) {
        DecodeReadBytes(&engine, bytes, &out);
    }
    return out;
}

TEST(MpsseDecode, NamesEachCommandWithItsLengthsAndData) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {{0x39, 0x03, 0x00, 0x01, 0x02, 0x03, 0x04},
         "0x39 clock bytes out+in -ve/+ve LSB first, 4 bytes: 01 02 03 04"},
        {{0x19, 0x00, 0x00, 0xA5}, "0x19 clock bytes out -ve LSB first, 1 byte: a5"},
        {{0x11, 0x01, 0x00, 0xA5, 0x5A}, "0x11 clock bytes out -ve MSB first, 2 bytes: a5 5a"},
        {{0x2C, 0x01, 0x01}, "0x2C clock bytes in -ve LSB first, 258 bytes"},
        {{0x1B, 0x04, 0x16}, "0x1B clock bits out -ve LSB first, 5 bits 0b10110"},
        // MSB first: bit 7 leaves first.
        {{0x13, 0x02, 0xC0}, "0x13 clock bits out -ve MSB first, 3 bits 0b011"},
        {{0x3E, 0x06}, "0x3E continues in the next write (2 bytes so far)"},
        {{0x4B, 0x02, 0x03}, "0x4B TMS out -ve, 3 bits 0b011 TDI 0"},
        {{0x6B, 0x00, 0x81}, "0x6B TMS out+in -ve/+ve, 1 bit 0b1 TDI 1"},
        {{0x4B, 0x07, 0x7F},
         "0x4B TMS out -ve, 8 bits 0b01111111 TDI 0 (a TMS command holds at most 7 bits)"},
        {{0x80, 0x08, 0x0B}, "0x80 set low byte value 0x08 dir 0x0b"},
        {{0x82, 0x13, 0x1F}, "0x82 set high byte value 0x13 dir 0x1f"},
        {{0x81}, "0x81 read low byte"},
        {{0x83}, "0x83 read high byte"},
        {{0x8A, 0x86, 0x05, 0x00}, "0x86 clock divisor 0x0005 (5 MHz with 0x8A)"},
        {{0x8B, 0x86, 0x05, 0x00}, "0x86 clock divisor 0x0005 (1 MHz with 0x8B)"},
        {{0x86, 0xFF, 0xFF}, "0x86 clock divisor 0xFFFF (458 Hz with 0x8A, 91.6 Hz with 0x8B)"},
        {{0x8A}, "0x8A clock divide by 5 off"},
        {{0x8B}, "0x8B clock divide by 5 on"},
        {{0x87}, "0x87 send immediate"},
        {{0x84}, "0x84 loopback on"},
        {{0x85}, "0x85 loopback off"},
        {{0x8C}, "0x8C 3-phase clocking on"},
        {{0x8D}, "0x8D 3-phase clocking off"},
        {{0x8E, 0x03}, "0x8E clock 4 bits without data"},
        {{0x8F, 0x01, 0x00}, "0x8F clock 16 bits without data"},
        {{0x9C, 0x00, 0x00}, "0x9C clock up to 8 bits until GPIOL1 is high"},
        {{0x9D, 0x01, 0x00}, "0x9D clock up to 16 bits until GPIOL1 is low"},
        {{0x94}, "0x94 clock until GPIOL1 is high"},
        {{0x88}, "0x88 wait until GPIOL1 is high"},
        {{0x96}, "0x96 adaptive clocking on"},
        {{0x97}, "0x97 adaptive clocking off"},
        {{0x9E, 0x01, 0x80}, "0x9E drive only zero: low 0x01 high 0x80"},
        {{0xAA}, "0xAA bad-command probe (answered 0xFA 0xAA)"},
        {{0xAB}, "0xAB bad-command probe (answered 0xFA 0xAB)"},
        {{0x00}, "0x00 bad command (answered 0xFA 0x00)"},
        // Outside the published set: in on the same edge as out, TMS with
        // TDI data, a byte-mode TMS shift, in and out on no pin.
        {{0x30}, "0x30 bad command"},
        {{0x14}, "0x14 bad command"},
        {{0x5B}, "0x5B bad command"},
        {{0x48}, "0x48 bad command"},
        {{0x0A}, "0x0A bad command"},
        {{0x90}, "0x90 bad command"},
    };
    for (const Case& c : cases) {
        const std::string out = Decode({c.bytes});
        EXPECT_NE(out.find("    " + std::string(c.line)), std::string::npos)
            << c.line << " not in:\n"
            << out;
    }
}

// A command the write ends inside is decoded once the next write completes it.
TEST(MpsseDecode, ACommandSplitOverTwoWritesIsDecodedWhole) {
    const std::string out = Decode({{0x87, 0x19, 0x03, 0x00, 0xAA}, {0xBB, 0xCC, 0xDD, 0x87}});
    EXPECT_NE(out.find("0x19 continues in the next write (4 bytes so far)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("0x19 clock bytes out -ve LSB first, 4 bytes: aa bb cc dd\n    0x87"),
              std::string::npos)
        << out;
    const std::string header = Decode({{0x19}, {0x01}, {0x00, 0x11, 0x22}});
    EXPECT_NE(header.find("2 bytes: 11 22"), std::string::npos) << header;
}

// Reset, to Shift-DR, 32 bits read through a byte shift, a bit shift and
// the TMS move that leaves Shift-DR, back to Run-Test/Idle; the answer
// arrives over two reads.
TEST(MpsseDecode, PairsReadsWithTheCommandsThatAskedAndGathersTheScan) {
    const std::vector<uint8_t> write = {
        0x4B, 0x05, 0x1F,                    // five ones, then 0: Run-Test/Idle
        0x4B, 0x02, 0x01,                    // 1 0 0: Shift-DR
        0x39, 0x02, 0x00, 0xFF, 0x00, 0xFF,  // 24 bits
        0x3B, 0x06, 0x55,                    // 7 bits
        0x6B, 0x00, 0x81,                    // the last bit, TDI 1, to Exit1-DR
        0x4B, 0x01, 0x01,                    // Update-DR, Run-Test/Idle
        0x81,                                // the low byte's pins
    };
    // 0x4BA00477: 77 04 a0, then bits 24..30 at the top of a byte, then bit
    // 31 at bit 7.
    const std::string out = Decode({write}, {{0x77, 0x04}, {0xA0, 0x4B << 1, 0x00, 0x3E}});
    for (const char* line : {
             "0x4B TMS out -ve, 6 bits 0b011111 TDI 0: TAP unknown, unknown, unknown, unknown, "
             "Test-Logic-Reset, Run-Test/Idle",
             "0x4B TMS out -ve, 3 bits 0b001 TDI 0: TAP Select-DR-Scan, Capture-DR, Shift-DR",
             "0x6B TMS out+in -ve/+ve, 1 bit 0b1 TDI 1: TAP Exit1-DR",
             "0x4B TMS out -ve, 2 bits 0b01 TDI 0: TAP Update-DR, Run-Test/Idle",
             "0x39 answer continues in the next read (2 bytes so far)",
             "0x39 TDO 3 bytes: 77 04 a0",
             "0x3B TDO 7 bits 0b1001011 (byte 0x96)",
             "0x6B TDO 1 bit 0b0 (byte 0x00)",
             "DR scan 32 bits: TDI 0xD5FF00FF, TDO 0x4BA00477",
             "0x81 low byte pins 0x3E",
         }) {
        EXPECT_NE(out.find("    " + std::string(line) + "\n"), std::string::npos)
            << line << " not in:\n"
            << out;
    }
    // The scan is told once its last answer is in, before the pins' answer.
    EXPECT_LT(out.find("DR scan"), out.find("0x81 low byte pins"));
}

TEST(MpsseDecode, BitAnswersSitAtTheirEndOfTheByte) {
    struct Case {
        std::vector<uint8_t> command;
        uint8_t answer;
        const char* line;
    } cases[] = {
        // LSB first: the bits come in at the top; MSB first: at the bottom.
        {{0x2A, 0x02}, 0x60, "0x2A TDO 3 bits 0b011 (byte 0x60)"},
        {{0x22, 0x02}, 0x06, "0x22 TDO 3 bits 0b011 (byte 0x06)"},
        {{0x2A, 0x07}, 0xA5, "0x2A TDO 8 bits 0b10100101 (byte 0xA5)"},
        {{0x6F, 0x02, 0x00}, 0x20, "0x6F TDO 3 bits 0b001 (byte 0x20)"},
        {{0x83}, 0x54, "0x83 high byte pins 0x54"},
    };
    for (const Case& c : cases) {
        const std::string out = Decode({c.command}, {{c.answer}});
        EXPECT_NE(out.find("    " + std::string(c.line) + "\n"), std::string::npos)
            << c.line << " not in:\n"
            << out;
    }
}

TEST(MpsseDecode, BadCommandAnswersAndStrayBytesAreNamed) {
    struct Case {
        std::vector<uint8_t> command;
        std::vector<uint8_t> answer;
        const char* line;
    } cases[] = {
        {{0xAA}, {0xFA, 0xAA}, "0xFA 0xAA bad command 0xAA answered"},
        {{0xAB}, {0xFA, 0xAA}, "bad command 0xAB answered fa aa where 0xFA 0xAB was due"},
        {{0x87}, {0xFA, 0x3F}, "0xFA 0x3F bad command 0x3F answered (no command here was refused)"},
        {{0x81}, {0x12, 0x34, 0x56}, "answer bytes no command asked for: 34 56"},
    };
    for (const Case& c : cases) {
        const std::string out = Decode({c.command}, {c.answer});
        EXPECT_NE(out.find("    " + std::string(c.line) + "\n"), std::string::npos)
            << c.line << " not in:\n"
            << out;
    }
}

// Clocks without TMS of their own move the TAP with the TMS pin's level: a
// shift with TMS left high leaves Shift-DR after one bit.
TEST(MpsseDecode, DataClocksMoveTheTapWithTheTmsPinsLevel) {
    const std::vector<uint8_t> toShiftDr = {0x4B, 0x05, 0x1F, 0x4B, 0x02, 0x01};
    std::vector<uint8_t> high = toShiftDr;
    high.insert(high.end(), {0x80, 0x08, 0x0B, 0x19, 0x00, 0x00, 0xFF});
    const std::string out = Decode({high});
    EXPECT_NE(out.find("1 byte: ff, TMS held 1: TAP Test-Logic-Reset"), std::string::npos) << out;
    EXPECT_NE(out.find("DR scan 1 bit: TDI 0x1, TDO not read"), std::string::npos) << out;

    std::vector<uint8_t> low = toShiftDr;
    low.insert(low.end(), {0x80, 0x00, 0x0B, 0x8F, 0x00, 0x00, 0x4B, 0x02, 0x03});
    const std::string idle = Decode({low});
    EXPECT_NE(idle.find("0x8F clock 8 bits without data\n"), std::string::npos) << idle;
    EXPECT_NE(idle.find("DR scan 9 bits: TDI 0x000, TDO not read"), std::string::npos) << idle;
}

// A clock with TMS low between ones breaks the run of five that would reset
// the TAP, even where no state is known to change.
TEST(MpsseDecode, AClockWithTmsLowBreaksTheRunOfOnes) {
    for (const std::vector<uint8_t>& low : std::vector<std::vector<uint8_t>>{
             {0x8E, 0x00}, {0x19, 0x00, 0x00, 0x00}, {0x8F, 0x00, 0x00}}) {
        std::vector<uint8_t> bytes = {0x4B, 0x03, 0x0F, 0x80, 0x00, 0x0B};
        bytes.insert(bytes.end(), low.begin(), low.end());
        bytes.insert(bytes.end(), {0x4B, 0x00, 0x01});
        const std::string out = Decode({bytes});
        EXPECT_NE(out.find("0x4B TMS out -ve, 1 bit 0b1 TDI 0: TAP unknown\n"), std::string::npos)
            << out;
    }
}

// Clocks "until a pin changes" keep the TAP only where the held TMS keeps
// it; a scan of them has no known length. A scan longer than the decoder
// keeps is counted past what it shows.
TEST(MpsseDecode, ClocksOfUnknownOrGreatCount) {
    const std::vector<uint8_t> toShiftDr = {0x4B, 0x05, 0x1F, 0x4B, 0x02, 0x01};
    struct Case {
        std::vector<uint8_t> then;
        const char* line;
    } cases[] = {
        {{0x80, 0x00, 0x0B, 0x19, 0x00, 0x00, 0x00, 0x94, 0x4B, 0x01, 0x03},
         "DR scan of unknown length, at least 9 bits: TDI 0x000, TDO not read"},
        {{0x80, 0x00, 0x0B, 0x4B, 0x00, 0x01, 0x9D, 0x00, 0x00},
         "0x9D clock up to 8 bits until GPIOL1 is low: TAP unknown"},
        {{0x80, 0x08, 0x0B, 0x95}, "0x95 clock until GPIOL1 is low: TAP unknown"},
        {{0x80, 0x00, 0x0B, 0x8F, 0xFF, 0xFF, 0x4B, 0x01, 0x03},
         "(and 458753 bits more, not kept)\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = toShiftDr;
        bytes.insert(bytes.end(), c.then.begin(), c.then.end());
        const std::string out = Decode({bytes});
        EXPECT_NE(out.find(c.line), std::string::npos) << c.line << " not in:\n" << out;
    }
}

// TDO bits, bit 0 first, as the answer bytes of a byte read (LSB first)
// followed by the one bit a TMS read takes at the top of its byte: ones
// fill them up to 8k + 1.
std::vector<uint8_t> AnswerBytes(std::vector<int> bits) {
    while (bits.size() % 8 != 1) {
        bits.push_back(1);
    }
    std::vector<uint8_t> bytes((bits.size() - 1) / 8, 0);
    for (size_t i = 0; i + 1 < bits.size(); ++i) {
        bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (bits[i] << (i % 8)));
    }
    bytes.push_back(static_cast<uint8_t>(bits.back() << 7));
    return bytes;
}

std::vector<int> WordBits(uint32_t word) {
    std::vector<int> bits;
    for (int b = 0; b < 32; ++b) {
        bits.push_back(static_cast<int>((word >> b) & 1));
    }
    return bits;
}

// A DR scan while reset's instructions hold names the devices it read;
// once an instruction scan has been through Update-IR it does not.
TEST(MpsseDecode, ADataScanAfterResetNamesTheDevices) {
    std::vector<int> idThenOnes = WordBits(0x4BA00477);
    const std::vector<int> ones = WordBits(UINT32_MAX);
    idThenOnes.insert(idThenOnes.end(), ones.begin(), ones.end());
    std::vector<int> bypassThenId = {0};
    const std::vector<int> id = WordBits(0x0362D093);
    bypassThenId.insert(bypassThenId.end(), id.begin(), id.end());
    bypassThenId.insert(bypassThenId.end(), 3, 1);  // filled to 8 ones
    std::vector<int> cut = {1, 0, 0, 1, 1, 0, 0, 0, 0};
    const std::vector<uint8_t> reset = {0x4B, 0x05, 0x1F};
    const std::vector<uint8_t> irScan = {0x4B, 0x03, 0x03, 0x4B, 0x03, 0x03};
    struct Case {
        std::vector<int> tdo;
        bool irBetween;
        const char* line;  // null: no devices named
    } cases[] = {
        {idThenOnes, false, "read after reset, nearest TDO first: IDCODE 0x4BA00477, then ones"},
        {bypassThenId, false,
         "read after reset, nearest TDO first: BYPASS, IDCODE 0x0362D093, "
         "then 8 bits not read as devices"},
        {cut, false, "read after reset, nearest TDO first: then 9 bits not read as devices"},
        {ones, false, "read after reset, nearest TDO first: ones"},
        {idThenOnes, true, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = reset;
        if (c.irBetween) {
            bytes.insert(bytes.end(), irScan.begin(), irScan.end());
        }
        const uint32_t count = static_cast<uint32_t>(c.tdo.size() - 1 + 7) / 8;
        bytes.insert(bytes.end(), {0x4B, 0x02, 0x01, 0x28, static_cast<uint8_t>(count - 1), 0x00,
                                   0x6B, 0x00, 0x01, 0x4B, 0x00, 0x01});
        const std::string out = Decode({bytes}, {AnswerBytes(c.tdo)});
        if (c.line == nullptr) {
            EXPECT_EQ(out.find("read after reset"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.line), std::string::npos) << c.line << " not in:\n" << out;
        }
    }
}

// The whole trace: each line kept as written, stamps and fold counts with
// it; each handle its own engine; a mode change drops owed answers.
TEST(TraceDecode, KeepsEachLineAndDecodesBeneathIt) {
    std::istringstream trace(
        "       0 us OpenEx h1 \"PROBE A\" 0x2 -> 0\n"
        "      15 us Write h1 0x3 0x3 -> 0 : 4b 05 1f\n"
        "      20 us GetQueueStatus h1 0x0 -> 0 (x341)\n"
        "this is no trace line\n"
        "Write h2 0x1 0x1 -> 0 : 81\n"
        "      31 us Write h1 0x1 0x1 -> 0 : 83\n"
        "      40 us Read h2 0x1 0x1 -> 0 : 7e\n"
        "      41 us SetBitMode h1 0x0 0x0 -> 0\n"
        "      42 us Write h1 0x1 0x1 -> 0 : 81\n"
        "Write h2 0x2 0x2 -> 0 : 19 03\n");
    std::ostringstream out;
    DecodeTrace(trace, out);
    EXPECT_EQ(out.str(),
              "       0 us OpenEx h1 \"PROBE A\" 0x2 -> 0\n"
              "      15 us Write h1 0x3 0x3 -> 0 : 4b 05 1f\n"
              "    0x4B TMS out -ve, 6 bits 0b011111 TDI 0: TAP unknown, unknown, unknown, "
              "unknown, Test-Logic-Reset, Run-Test/Idle\n"
              "      20 us GetQueueStatus h1 0x0 -> 0 (x341)\n"
              "this is no trace line\n"
              "    (not a trace line: kept as it is)\n"
              "Write h2 0x1 0x1 -> 0 : 81\n"
              "    0x81 read low byte\n"
              "      31 us Write h1 0x1 0x1 -> 0 : 83\n"
              "    0x83 read high byte\n"
              "      40 us Read h2 0x1 0x1 -> 0 : 7e\n"
              "    0x81 low byte pins 0x7E\n"
              "      41 us SetBitMode h1 0x0 0x0 -> 0\n"
              "    1 answer never read, dropped by the bit mode\n"
              "      42 us Write h1 0x1 0x1 -> 0 : 81\n"
              "    (not in MPSSE mode: no commands)\n"
              "Write h2 0x2 0x2 -> 0 : 19 03\n"
              "    0x19 continues in the next write (2 bytes so far)\n"
              "at the end (h2):\n"
              "    a command cut short by the end of the trace: 19 03\n");
}

// Every cut of a real stream decodes without losing its way: the same
// commands whichever write boundaries fall between them.
TEST(TraceDecode, WriteBoundariesDoNotChangeTheCommands) {
    const std::vector<uint8_t> stream = {0x4B, 0x05, 0x1F, 0x4B, 0x02, 0x01, 0x39, 0x01,
                                         0x00, 0x12, 0x34, 0x3B, 0x02, 0x05, 0x6B, 0x00,
                                         0x01, 0x86, 0x02, 0x00, 0x80, 0x08, 0x0B, 0x87};
    const std::string whole = Decode({stream});
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        const std::vector<uint8_t> first(stream.begin(), stream.begin() + cut);
        const std::vector<uint8_t> second(stream.begin() + cut, stream.end());
        std::string split = Decode({first, second});
        std::string kept;
        std::istringstream lines(split);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("continues in the next write") == std::string::npos) {
                kept += line + "\n";
            }
        }
        EXPECT_EQ(kept, whole) << "cut at " << cut;
    }
}

// The bits of a hexadecimal scan value, bit 0 first.
std::vector<int> BitsOfHex(const std::string& hex) {
    std::vector<int> bits;
    for (size_t i = hex.size(); i-- > 0;) {
        const int digit = std::stoi(hex.substr(i, 1), nullptr, 16);
        for (int b = 0; b < 4; ++b) {
            bits.push_back((digit >> b) & 1);
        }
    }
    return bits;
}

bool HoldsWord(const std::vector<int>& bits, uint32_t word) {
    for (size_t at = 0; at + 32 <= bits.size(); ++at) {
        bool same = true;
        for (size_t b = 0; b < 32 && same; ++b) {
            same = bits[at + b] == static_cast<int>((word >> b) & 1);
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// The virtual probe's trace of `chain` read back: the IDCODE comes out of a
// DR scan's TDO bits, and the TAP passes the states a scan passes.
TEST(TraceDecodeTool, DecodesTheVirtualProbesTraceOfChain) {
    const std::string trace = testing::TempPath("decode_chain.txt");
    const testing::ToolRun chain = testing::RunTool("--sim --trace " + trace + " chain");
    ASSERT_EQ(chain.exitCode, 0) << chain.err;
    const testing::ToolRun run = testing::RunTool("decode " + trace);
    std::remove(trace.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    for (const char* state :
         {"Test-Logic-Reset", "Shift-DR", "Update-DR", "Run-Test/Idle", "Shift-IR", "Update-IR"}) {
        EXPECT_NE(run.out.find(state), std::string::npos) << state;
    }
    EXPECT_EQ(run.out.find("(not a trace line"), std::string::npos);
    EXPECT_EQ(run.out.find("no command asked for"), std::string::npos);
    EXPECT_EQ(run.out.find("where 0xFA"), std::string::npos);
    bool found = false;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line) && !found;) {
        const size_t tdo = line.find(", TDO 0x");
        if (line.rfind("    DR scan ", 0) == 0 && tdo != std::string::npos) {
            const std::string hex =
                line.substr(tdo + 8, line.find_first_of(" \n", tdo + 8) - (tdo + 8));
            found = HoldsWord(BitsOfHex(hex), 0x4BA00477u);
        }
    }
    EXPECT_TRUE(found) << "no DR scan captured 0x4BA00477";
    EXPECT_NE(run.out.find("read after reset, nearest TDO first: IDCODE 0x0362D093, BYPASS, "
                           "IDCODE 0x4BA00477, then ones"),
              std::string::npos);
}

TEST(TraceDecodeTool, AnUnreadableFileFailsAndAMissingOneIsAUsageMistake) {
    const testing::ToolRun missing = testing::RunTool("decode /nonexistent/trace.txt");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read the trace file /nonexistent/trace.txt"),
              std::string::npos)
        << missing.err;
    const testing::ToolRun folder = testing::RunTool("decode /");
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("cannot read"), std::string::npos) << folder.err;
    for (const char* words : {"decode", "decode a b", "decode --json"}) {
        const testing::ToolRun run = testing::RunTool(words);
        EXPECT_EQ(run.exitCode, 2) << words;
        EXPECT_NE(run.err.find("decode takes one trace file"), std::string::npos) << run.err;
    }
    const std::string input = testing::WriteTemp("decode_in.txt", "Write h1 0x1 0x1 -> 0 : 87\n");
    const testing::ToolRun piped = testing::RunTool("decode - < " + input);
    std::remove(input.c_str());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find("    0x87 send immediate\n"), std::string::npos) << piped.out;
}

}  // namespace
}  // namespace lp3::tool
