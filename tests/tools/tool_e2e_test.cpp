// jsc-host end to end against the virtual probe: the chain of both boards,
// scans by chain position and with given ambles, board values the component
// refuses, the vendor-call trace, and what the other commands print checked
// against the lines the virtual probe saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linkport3.h"
#include "tests/support/case_name.h"
#include "tests/tools/tool_run.h"
#include "tools/bits.h"
#include "tools/board_file.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::ReadWhole;
using testing::RunTool;
using testing::TempPath;
using testing::WriteTemp;

struct ExpectedDevice {
    uint32_t irLength = 0;
    std::string idcode;         // "0x4BA00477", or empty for none
    uint32_t idcodeOpcode = 0;  // IDCODE_OP, else all ones less one
};

// The chain a board describes to the virtual probe, nearest TDI first.
std::vector<ExpectedDevice> ChainOfBoard(const std::string& path) {
    Board board;
    std::string error;
    EXPECT_TRUE(ReadBoardFile(path, &board, &error)) << error;
    std::vector<ExpectedDevice> devices;
    const std::regex ir("IR\\s+(\\d+)", std::regex::icase);
    const std::regex id("IDCODE\\s+(0x[0-9A-Fa-f]+)", std::regex::icase);
    const std::regex op("IDCODE_OP\\s+(0x[0-9A-Fa-f]+|\\d+)", std::regex::icase);
    for (int k = 0; k < 8; ++k) {
        const BoardEntry* entry = FindBoardEntry(board, "SIM.DEVICE" + std::to_string(k));
        if (entry == nullptr) {
            break;
        }
        std::smatch m;
        ExpectedDevice device;
        if (std::regex_search(entry->value, m, ir)) {
            device.irLength = static_cast<uint32_t>(std::stoul(m[1]));
        }
        if (std::regex_search(entry->value, m, id)) {
            device.idcode = "0x" + std::string(m[1]).substr(2);
            for (char& c : device.idcode) {
                c = c == 'x' ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        device.idcodeOpcode =
            (device.irLength >= 32 ? 0xFFFFFFFFu : (1u << device.irLength) - 1u) - 1u;
        if (std::regex_search(entry->value, m, op)) {
            device.idcodeOpcode = static_cast<uint32_t>(std::stoul(m[1], nullptr, 0));
        }
        devices.push_back(device);
    }
    return devices;
}

class ChainOfBoards : public ::testing::TestWithParam<const char*> {};

TEST_P(ChainOfBoards, FindsEveryDeviceWithItsIdcodeAndInstructionLength) {
    const std::string board = BoardPath(GetParam());
    const std::vector<ExpectedDevice> expected = ChainOfBoard(board);
    ASSERT_GE(expected.size(), 3u);
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    uint32_t total = 0;
    for (const ExpectedDevice& device : expected) {
        total += device.irLength;
    }
    EXPECT_NE(run.out.find("scan chain: " + std::to_string(expected.size()) +
                           " devices, instruction registers " + std::to_string(total) + " bits"),
              std::string::npos)
        << run.out;
    const std::regex line(
        "device (\\d+): (IDCODE (0x[0-9A-F]{8})|no IDCODE)[^\\n]*, IR (\\d+) bits");
    size_t seen = 0;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), line);
         it != std::sregex_iterator(); ++it, ++seen) {
        const size_t k = std::stoul((*it)[1]);
        ASSERT_LT(k, expected.size());
        EXPECT_EQ((*it)[3].str(), expected[k].idcode) << "device " << k;
        EXPECT_EQ(std::stoul((*it)[4]), expected[k].irLength) << "device " << k;
    }
    EXPECT_EQ(seen, expected.size()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Boards, ChainOfBoards, ::testing::Values("example.board", "delayed.board"),
                         [](const ::testing::TestParamInfo<const char*>& board) {
                             return lp3::test::BoardName(board.param);
                         });

TEST(ChainOfBoards, WithoutTheComponentsLinkDelayTheLateChainIsNotRead) {
    const std::string text = ReadWhole(BoardPath("delayed.board"));
    const std::string board = WriteTemp(
        "nodelay.board", std::regex_replace(text, std::regex("ORBEX\\.LINKDLY[^\\n]*"), ""));
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    std::remove(board.c_str());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("not readable"), std::string::npos) << run.out;
}

// A chain whose IDCODEs are longer than the IDCODE scan that goes with the
// other captures of the detection has them read again once it is counted:
// every device is listed, the last ones with their IDCODEs too.
TEST(ChainOfBoards, AChainOfFortyDevicesIsReadWhole) {
    std::string text = std::regex_replace(ReadWhole(BoardPath("example.board")),
                                          std::regex("SIM\\.DEVICE[^\\n]*\\n"), "");
    for (int k = 0; k < 40; ++k) {
        text += "SIM.DEVICE" + std::to_string(k) +
                (k % 2 == 0 ? " = IR 4, IDCODE 0x4BA00477\n" : " = IR 8, IDCODE 0x0362D093\n");
    }
    const std::string board = WriteTemp("forty.board", text);
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    std::remove(board.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("scan chain: 40 devices, instruction registers 240 bits"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("device 38: IDCODE 0x4BA00477"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("device 39: IDCODE 0x0362D093"), std::string::npos) << run.out;
}

// A board whose one line is replaced; the tool must refuse it with the code
// and name the key.
struct BadValue {
    const char* line;
    const char* status;
    const char* key;
};

void PrintTo(const BadValue& bad, std::ostream* os) {
    *os << bad.line << " gives " << bad.status;
}

class BadBoardValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(BadBoardValue, FailsWithTheCodeAndNamesTheKey) {
    const std::string text = ReadWhole(BoardPath("example.board")) + GetParam().line + "\n";
    const std::string board = WriteTemp("bad.board", text);
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    std::remove(board.c_str());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(std::string("JSC_CreateHandle: ") + GetParam().status),
              std::string::npos)
        << run.err;
    // The code's own key, the key the host could not read, or the last key
    // the component read before a general code.
    EXPECT_NE(run.err.find(GetParam().key), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadBoardValue,
    ::testing::Values(
        BadValue{"ORBEX.TCLK_PROGRAM = bogus", "JSC_ERR_TCLK_PROGRAM (-300)",
                 "ORBEX.TCLK_PROGRAM = \"bogus\""},
        BadValue{"ORBEX.TCLK_ADVANCE = 64", "JSC_ERR_TCLK_ADVANCE (-303)",
                 "ORBEX.TCLK_ADVANCE = \"64\""},
        BadValue{"ORBEX.OKSTALL = maybe", "JSC_ERR_BAD_SETTING (-448)",
                 "ORBEX.OKSTALL = \"maybe\""},
        BadValue{"ORBEX.TDOEDGE = sideways", "JSC_ERR_BAD_SETTING (-448)", "ORBEX.TDOEDGE"},
        BadValue{"ORBEX.BOOT_PINMAP = nowhere", "JSC_ERR_BOOT_PINMAP (-228)", "ORBEX.BOOT_PINMAP"}),
    [](const ::testing::TestParamInfo<BadValue>& bad) {
        return lp3::test::NameFromWords(bad.param.line);
    });

TEST(ToolFailures, AConnectFailureShowsItsStatusAndMeaning) {
    const std::string board = WriteTemp(
        "absent.board", ReadWhole(BoardPath("example.board")) + "SIM.TARGET_PRESENT = 0\n");
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    std::remove(board.c_str());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("Connect: JSC_ERR_NO_TARGET (-182): the target-presence status reads "
                           "inactive"),
              std::string::npos)
        << run.err;
}

TEST(ToolFailures, AClockOutsideTheProbesRangeIsRefused) {
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " clock 31MHz");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("SetTestClock: JSC_ERR_TCLK_RANGE (-281)"), std::string::npos)
        << run.err;
    const testing::ToolRun ok =
        RunTool("--sim --board " + BoardPath("example.board") + " clock 30MHz");
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.out.find("0x0438 = 30 MHz"), std::string::npos) << ok.out;
}

TEST(ToolScans, InstructionScanCapturesEveryRegistersPattern) {
    // Nearest TDO first: IR 8 captures 0x01, IR 5 0x01, IR 4 0x1.
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " ir 17 1FFFF");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ir captured 17 bits: 02101\n");
}

struct TraceLine {
    std::string name;
    std::string args;
    int status = -1;
    std::vector<unsigned> bytes;
};

std::vector<TraceLine> ParseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    // Lines start with their time; a run of identical polls ends with its
    // count.
    const std::regex shape(
        "^(?: *\\d+ us )?([A-Za-z]+)(.*?) -> (\\d+)(?: : ([0-9a-f ]*))?(?: \\(x\\d+\\))?$");
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        std::smatch m;
        if (!std::regex_match(raw, m, shape)) {
            ADD_FAILURE() << "not a trace line: " << raw;
            continue;
        }
        TraceLine line{m[1], m[2], std::stoi(m[3]), {}};
        std::istringstream bytes(m[4]);
        std::string byte;
        while (bytes >> byte) {
            line.bytes.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
        }
        lines.push_back(line);
    }
    return lines;
}

// Answers cross the bus after a real-time delay, so how often the
// component polls the queue before they arrive differs from run to run:
// each run of polls counts as its last one.
std::vector<TraceLine> WithoutRepeatedPolls(const std::vector<TraceLine>& lines) {
    std::vector<TraceLine> kept;
    for (const TraceLine& line : lines) {
        if (!kept.empty() && line.name == "GetQueueStatus" && kept.back().name == line.name) {
            kept.back() = line;
        } else {
            kept.push_back(line);
        }
    }
    return kept;
}

TEST(ToolTrace, ListsEveryVendorCallInOrderWithTheBytesMoved) {
    const std::string trace = TempPath("trace.txt");
    const testing::ToolRun run = RunTool("--sim --board " + BoardPath("example.board") +
                                         " --trace " + trace + " ir 17 1FFFF");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<TraceLine> lines = ParseTrace(ReadWhole(trace));
    std::remove(trace.c_str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().name, "CreateDeviceInfoList");
    EXPECT_EQ(lines.back().name, "Close");
    bool mpsse = false;
    bool scanned = false;
    size_t readBytes = 0;
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.status, 0) << line.name << line.args;
        mpsse = mpsse || (line.name == "SetBitMode" && line.args.find(" 0x2") != std::string::npos);
        if (line.name == "Write") {
            ASSERT_FALSE(line.bytes.empty());
            // Every stream ends with send-immediate.
            EXPECT_EQ(line.bytes.back(), 0x87u);
            // The count asked and the count written are the bytes listed.
            const std::string count = "0x" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%zx", line.bytes.size());
                return std::string(hex);
            }();
            EXPECT_NE(line.args.find(" " + count + " " + count), std::string::npos) << line.args;
            // The instruction scan shifts 0x1FFFF: two bytes of ones and a last bit.
            for (size_t i = 0; i + 4 < line.bytes.size(); ++i) {
                scanned = scanned || (line.bytes[i] == 0x39 && line.bytes[i + 1] == 0x01 &&
                                      line.bytes[i + 3] == 0xFF && line.bytes[i + 4] == 0xFF);
            }
        }
        if (line.name == "Read") {
            readBytes += line.bytes.size();
        }
    }
    EXPECT_TRUE(mpsse);
    EXPECT_TRUE(scanned);
    EXPECT_GT(readBytes, 0u);
}

// The chain on the example board, from the open to the close, waits for one
// answer per reading that a later step depends on: the open's
// synchronisation, five in the bring-up (the presence check with the
// probe's TAP-state report, the power-loss sense, the latch samples before
// the priming clocks, the fault inputs after their pause, the bypass
// sequence's capture), one for the whole detection, whose three captures
// do not depend on each other, and one at the shutdown.
TEST(ToolTrace, TheChainWaitsForOneAnswerPerDependentReading) {
    const std::string trace = TempPath("chain_trace.txt");
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " --trace " + trace + " chain");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("scan chain: 3 devices"), std::string::npos) << run.out;
    const std::vector<TraceLine> lines = ParseTrace(ReadWhole(trace));
    std::remove(trace.c_str());
    size_t reads = 0;
    size_t writes = 0;
    for (const TraceLine& line : lines) {
        reads += line.name == "Read" ? 1 : 0;
        writes += line.name == "Write" ? 1 : 0;
    }
    EXPECT_EQ(reads, 8u);
    EXPECT_LE(writes, 16u);
}

// Reads a value change dump back: every value change names a declared wire,
// time stamps never go back, and TCK toggles at least twice per clocked bit.
// The wires carry the board's signal names, and the TAP track passes through
// the instruction scan.
TEST(ToolWaveform, DumpsTheLinesAsAValidValueChangeDump) {
    const std::string vcd = TempPath("wave.vcd");
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " --vcd " + vcd + " ir 17 1FFFF");
    const std::string text = ReadWhole(vcd);
    std::remove(vcd.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::map<std::string, std::string> wires;  // id -> name
    std::string tapId;
    std::vector<std::string> tapStates;
    std::istringstream in(text);
    std::string line;
    bool definitions = true;
    uint64_t lastTime = 0;
    size_t stamps = 0;
    size_t tckChanges = 0;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (definitions) {
            std::istringstream words(line);
            std::string keyword, type, width, id, name;
            words >> keyword;
            if (keyword == "$var") {
                words >> type >> width >> id >> name;
                if (name == "tap_state") {
                    EXPECT_EQ(type, "string");
                    tapId = id;
                } else {
                    EXPECT_EQ(type, "wire") << name;
                    wires[id] = name;
                }
            } else if (keyword == "$enddefinitions") {
                definitions = false;
            }
            continue;
        }
        if (line[0] == '#') {
            const uint64_t time = std::stoull(line.substr(1));
            EXPECT_GE(time, lastTime) << line;
            lastTime = time;
            ++stamps;
            continue;
        }
        if (line[0] == '$') {
            continue;  // $dumpvars / $end around the initial values
        }
        if (line[0] == 's') {
            const size_t space = line.rfind(' ');
            ASSERT_NE(space, std::string::npos) << line;
            EXPECT_EQ(line.substr(space + 1), tapId) << line;
            tapStates.push_back(line.substr(1, space - 1));
            continue;
        }
        ASSERT_TRUE(line[0] == '0' || line[0] == '1') << line;
        const auto wire = wires.find(line.substr(1));
        ASSERT_NE(wire, wires.end()) << "undeclared wire in " << line;
        if (wire->second == "TCK") {
            ++tckChanges;
        }
    }
    EXPECT_FALSE(definitions) << "no $enddefinitions";
    const auto declared = [&](const std::string& name) {
        for (const auto& [id, wire] : wires) {
            if (wire == name) {
                return true;
            }
        }
        return false;
    };
    for (const char* name :
         {"TCK", "TDI", "TDO", "TMS", "TRSTn", "SRSTn", "EMU_PIN_0", "TRSTn_OUT"}) {
        EXPECT_TRUE(declared(name)) << name;
    }
    EXPECT_FALSE(declared("ADBUS4")) << "the board names ADBUS4 TRSTn";
    EXPECT_GT(stamps, 1u);
    EXPECT_GE(tckChanges, 2u * 17u);
    ASSERT_FALSE(tapId.empty()) << "no TAP track";
    for (const char* state : {"Test-Logic-Reset", "Shift-IR", "Update-IR", "Run-Test-Idle"}) {
        EXPECT_NE(std::find(tapStates.begin(), tapStates.end(), state), tapStates.end()) << state;
    }
}

TEST(ToolInfo, PrintsTheIdentityRecord) {
    const testing::ToolRun run = RunTool("info");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("identity record version 2, revision 18"), std::string::npos);
    EXPECT_NE(run.out.find("file description: ORBEX component file"), std::string::npos);
}

// Scans by chain position: the tool reads the chain, then addresses one
// device with every other one in BYPASS. What comes back is each device's
// own register, known from the board's description of the chain.
struct PositionScan {
    std::string words;
    std::string printed;
};

// The capture of a register of `bits` bits that reads `value`.
std::string HexOf(uint32_t value, uint32_t bits) {
    return HexFromBits(BitsFromWords({value}, bits));
}

// A scan of BITS bits of HEX with the options, and what the tool prints for it.
PositionScan Scan(const char* command, uint32_t bits, const std::string& hex,
                  const std::string& options, const std::string& captured) {
    const std::string count = std::to_string(bits);
    return {std::string(command) + " " + count + " " + hex + options,
            std::string(command) + " captured " + count + " bits: " + captured + "\n"};
}

std::vector<PositionScan> ScansByPosition(const std::vector<ExpectedDevice>& devices) {
    std::vector<PositionScan> scans;
    const uint32_t count = static_cast<uint32_t>(devices.size());
    for (uint32_t k = 0; k < count; ++k) {
        const std::string device = " --device " + std::to_string(k);
        const uint32_t ir = devices[k].irLength;
        const std::string bypass = HexOf(ir == 32 ? 0xFFFFFFFFu : (1u << ir) - 1u, ir);
        // After reset: the IDCODE, or a BYPASS bit capturing 0.
        scans.push_back(devices[k].idcode.empty()
                            ? Scan("dr", 1, "0", device, "0")
                            : Scan("dr", 32, "0", device, devices[k].idcode.substr(2)));
        // The IDCODE instruction loaded into the device alone selects its
        // IDCODE between the others' BYPASS bits.
        if (!devices[k].idcode.empty()) {
            scans.push_back(Scan("dr", 32, "0",
                                 device + " --ir " + HexOf(devices[k].idcodeOpcode, ir),
                                 devices[k].idcode.substr(2)));
        }
        // Capture-IR loads ...01 in the register's own length.
        scans.push_back(Scan("ir", ir, bypass, device, HexOf(1, ir)));
        // With BYPASS loaded everywhere, ones shifted through come back
        // after k + 1 zeros: the device's own 1-bit register and the k
        // 1-bit registers nearer TDI.
        Bits expected = Repeat(0, k + 1);
        Append(&expected, Repeat(1, count - k));
        scans.push_back(Scan("dr", count + 1, HexFromBits(Repeat(1, count + 1)),
                             device + " --ir " + bypass, HexFromBits(expected)));
    }
    return scans;
}

class ScansByChainPosition : public ::testing::TestWithParam<const char*> {};

TEST_P(ScansByChainPosition, ReachEachDevicesOwnRegister) {
    const std::string board = BoardPath(GetParam());
    const std::vector<ExpectedDevice> devices = ChainOfBoard(board);
    ASSERT_GE(devices.size(), 3u);
    for (const PositionScan& scan : ScansByPosition(devices)) {
        const testing::ToolRun run = RunTool("--sim --board " + board + " " + scan.words);
        EXPECT_EQ(run.exitCode, 0) << scan.words << ": " << run.err;
        EXPECT_EQ(run.out, scan.printed) << scan.words;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, ScansByChainPosition,
                         ::testing::Values("example.board", "delayed.board"),
                         [](const ::testing::TestParamInfo<const char*>& board) {
                             return lp3::test::BoardName(board.param);
                         });

TEST(ToolScans, ByChainPositionRefusesWhatItCannotAddress) {
    const std::string board = BoardPath("example.board");
    const std::vector<ExpectedDevice> devices = ChainOfBoard(board);
    ASSERT_FALSE(devices.empty());
    const size_t count = devices.size();
    const std::string last = std::to_string(count - 1);
    const std::string tooLong = HexFromBits(Repeat(1, devices[0].irLength + 1));
    // What the words alone refuse is a usage mistake (2); what needs the
    // chain read is found after the probe is opened (1).
    struct Refusal {
        std::string words;
        std::string message;
        int exitCode;
    } refusals[] = {
        {"dr 32 0 --device " + std::to_string(count),
         "dr: --device " + std::to_string(count) + " is out of range: the chain has " +
             std::to_string(count) + " devices (0 to " + last + ")",
         1},
        {"ir 4 F --device 99", "ir: --device 99 is out of range", 1},
        {"ir 4 F --device 0 --pre 13", "ir: --device finds the ambles itself", 2},
        {"dr 1 0 --post 0 --device " + last, "dr: --device finds the ambles itself", 2},
        {"dr 1 0 --ir F", "dr: --ir needs --device", 2},
        {"ir 4 F --device 0 --ir F", "ir: unknown option --ir", 2},
        {"dr 1 0 --device first", "dr: --device takes a device number", 2},
        {"dr 1 0 --device 0 --ir " + tooLong,
         "dr: --ir must be hexadecimal digits that fit in device 0's " +
             std::to_string(devices[0].irLength) + "-bit instruction register",
         1},
    };
    for (const Refusal& refusal : refusals) {
        const testing::ToolRun run = RunTool("--sim --board " + board + " " + refusal.words);
        EXPECT_EQ(run.exitCode, refusal.exitCode) << refusal.words;
        EXPECT_EQ(run.err.find("jsc-host: " + refusal.message), 0u)
            << refusal.words << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << refusal.words << ": " << run.out;
    }
}

TEST(ToolScans, ByChainPositionOnAnUnreadableChainAsksForTheAmbles) {
    const std::string text = ReadWhole(BoardPath("delayed.board"));
    const std::string board = WriteTemp(
        "nodelay.board", std::regex_replace(text, std::regex("ORBEX\\.LINKDLY[^\\n]*"), ""));
    const testing::ToolRun run = RunTool("--sim --board " + board + " dr 32 0 --device 0");
    std::remove(board.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("dr: the chain cannot be read ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("give --pre/--post instead of --device"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

// What a scan with capture returns when `pre` ones are clocked ahead of the
// data `out` through registers that hold `chain` (the bit nearest TDO
// first): the chain from position pre on, then what went in behind it, the
// preamble's ones and then the data. The postamble follows the data and is
// not captured.
Bits CapturedBehind(const Bits& chain, uint32_t pre, const Bits& out) {
    Bits in;
    for (size_t j = 0; j < out.size(); ++j) {
        const size_t at = pre + j;
        if (at < chain.size()) {
            in.push_back(chain[at]);
            continue;
        }
        const size_t clocked = at - chain.size();
        in.push_back(clocked < pre ? 1 : out[clocked - pre]);
    }
    return in;
}

// Every instruction register captures ...01; the device nearest TDO first.
Bits CapturedInstructions(const std::vector<ExpectedDevice>& devices) {
    Bits chain;
    for (size_t k = devices.size(); k-- > 0;) {
        chain.push_back(1);
        Append(&chain, Repeat(0, devices[k].irLength - 1));
    }
    return chain;
}

TEST(ToolScans, GivenAmblesMoveTheCaptureWindowByThePreamble) {
    const std::string board = BoardPath("example.board");
    const std::vector<ExpectedDevice> devices = ChainOfBoard(board);
    ASSERT_GE(devices.size(), 3u);
    // The example board wires DOT7_BYPASS, so the connect closes with
    // instruction scans of ones: every data register is a BYPASS bit.
    const Bits bypass = Repeat(0, static_cast<uint32_t>(devices.size()));
    const Bits instructions = CapturedInstructions(devices);
    struct Case {
        const char* command;
        uint32_t bits;
        const char* hex;
        uint32_t pre;
        const char* ambles;
    } cases[] = {
        {"ir", 4, "F", 7, "--pre 7"},
        {"ir", 5, "1F", 8, "--pre 8 --post 4"},
        {"ir", 8, "FF", 0, "--post 9"},
        {"ir", 20, "5", 3, "--pre 3"},  // past the chain: the preamble, then the data
        {"dr", 4, "0", 2, "--pre 2 --post 1"},
        {"dr", 6, "2A", 1, "--post 5 --pre 1"},
    };
    for (const Case& c : cases) {
        const std::string words =
            std::string(c.command) + " " + std::to_string(c.bits) + " " + c.hex + " " + c.ambles;
        Bits out;
        ASSERT_TRUE(BitsFromHex(c.hex, c.bits, &out)) << words;
        const Bits& chain = c.command[0] == 'i' ? instructions : bypass;
        const testing::ToolRun run = RunTool("--sim --board " + board + " " + words);
        EXPECT_EQ(run.exitCode, 0) << words << ": " << run.err;
        EXPECT_EQ(run.out, std::string(c.command) + " captured " + std::to_string(c.bits) +
                               " bits: " + HexFromBits(CapturedBehind(chain, c.pre, out)) + "\n")
            << words;
    }
}

// A run's value change dump replayed change by change: the lines' levels
// after each change, with the line that changed.
using LineLevels = std::map<std::string, char>;
using LineChange = std::function<void(const std::string& line, char before, const LineLevels&)>;

void ReplayDump(const std::string& text, const LineChange& changed) {
    std::map<std::string, std::string> names;  // id -> line
    LineLevels levels;
    std::istringstream in(text);
    std::string row;
    bool definitions = true;
    while (std::getline(in, row)) {
        if (row.empty()) {
            continue;
        }
        if (definitions) {
            std::istringstream words(row);
            std::string keyword, type, width, id, name;
            words >> keyword >> type >> width >> id >> name;
            if (keyword == "$var") {
                names[id] = name;
            }
            definitions = keyword != "$enddefinitions";
            continue;
        }
        if (row[0] != '0' && row[0] != '1') {
            continue;  // time stamps, $dumpvars and $end
        }
        const std::string& line = names[row.substr(1)];
        const char before = levels.count(line) != 0 ? levels[line] : '?';
        levels[line] = row[0];
        changed(line, before, levels);
    }
}

size_t Falls(const std::string& dump, const std::string& line) {
    size_t falls = 0;
    ReplayDump(dump, [&](const std::string& what, char before, const LineLevels& levels) {
        falls += what == line && before == '1' && levels.at(what) == '0' ? 1 : 0;
    });
    return falls;
}

char LastLevel(const std::string& dump, const std::string& line) {
    char last = '?';
    ReplayDump(dump, [&](const std::string& what, char, const LineLevels& levels) {
        last = what == line ? levels.at(what) : last;
    });
    return last;
}

// The waveform wire of the bridge line a board signal is wired to: the
// signal the line's GPIO key names (an APIO signal shares its line with
// one; the boards here wire a signal to every GPIO key they give), else the
// line's bus name (GPIO_L0..3 are ADBUS4..7, GPIO_H0..7 and
// their APIO twins ACBUS0..7).
std::string LineOfSignal(const Board& board, const std::string& signal) {
    const std::regex pin("FTDI_FT2232\\.(GPIO|APIO)_([LH])([0-7])", std::regex::icase);
    const auto upper = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const auto nameOf = [](const BoardEntry& entry) {
        return std::string(TrimBlanks(entry.value.substr(0, entry.value.find(','))));
    };
    for (const BoardEntry& entry : board.entries) {
        std::smatch m;
        if (nameOf(entry) == signal && std::regex_match(entry.key, m, pin)) {
            const std::string gpioKey = upper("FTDI_FT2232.GPIO_" + m[2].str() + m[3].str());
            for (const BoardEntry& gpio : board.entries) {
                if (upper(gpio.key) == gpioKey && !nameOf(gpio).empty()) {
                    return nameOf(gpio);
                }
            }
            const int bit = std::stoi(m[3]);
            return std::toupper(static_cast<unsigned char>(m[2].str()[0])) == 'L'
                       ? "ADBUS" + std::to_string(4 + bit)
                       : "ACBUS" + std::to_string(bit);
        }
    }
    ADD_FAILURE() << signal << " is not wired on the board";
    return "";
}

// The level a signal's line has while the signal is asserted.
char AssertedLevel(const Board& board, const std::string& signal) {
    for (const BoardEntry& entry : board.entries) {
        if (entry.value.rfind(signal, 0) == 0) {
            return entry.value.find("ACTIVE_LOW") != std::string::npos ? '0' : '1';
        }
    }
    return '1';
}

struct DumpedRun {
    testing::ToolRun run;
    std::string dump;
    std::string trace;
};

DumpedRun RunDumped(const std::string& boardPath, const std::string& words) {
    const std::string vcd = TempPath("lines.vcd");
    const std::string trace = TempPath("calls.txt");
    DumpedRun dumped;
    dumped.run =
        RunTool("--sim --board " + boardPath + " --vcd " + vcd + " --trace " + trace + " " + words);
    dumped.dump = ReadWhole(vcd);
    dumped.trace = ReadWhole(trace);
    std::remove(vcd.c_str());
    std::remove(trace.c_str());
    EXPECT_EQ(dumped.run.exitCode, 0) << words << ": " << dumped.run.err;
    return dumped;
}

Board ExampleBoard() {
    Board board;
    std::string error;
    EXPECT_TRUE(ReadBoardFile(BoardPath("example.board"), &board, &error)) << error;
    return board;
}

TEST(ToolCommands, ResetsPulseTheTestResetLineOnceMore) {
    const Board board = ExampleBoard();
    const std::string trst = LineOfSignal(board, "TRSTn");
    const char released = AssertedLevel(board, "TRSTn") == '0' ? '1' : '0';
    // The connect pulses TRSTn too: a command that does not reset shows how often.
    const DumpedRun plain = RunDumped(BoardPath("example.board"), "faults");
    const size_t connectPulses = Falls(plain.dump, trst);
    struct Case {
        const char* words;
        const char* printed;
    } cases[] = {
        {"reset", "TRSTn asserted and released; it now reads released\n"},
        {"reset --pulse", "scan path initialised: TRSTn pulsed, TAPs in Test-Logic-Reset\n"},
    };
    for (const Case& c : cases) {
        const DumpedRun run = RunDumped(BoardPath("example.board"), c.words);
        EXPECT_EQ(run.run.out, c.printed);
        EXPECT_EQ(Falls(run.dump, trst), connectPulses + 1) << c.words;
        EXPECT_EQ(LastLevel(run.dump, trst), released) << c.words;
    }
}

TEST(ToolCommands, FaultsReadTheBoardsFaultInputs) {
    const std::string example = ReadWhole(BoardPath("example.board"));
    struct Case {
        const char* line;  // added to the board
        unsigned cable, power, clock;
    } cases[] = {
        {"", 0, 0, 0},
        {"SIM.CLOCK_FAIL = 1", 0, 0, 1},
        // The connect's power-loss reset clears the indicator: power is back.
        {"SIM.POWER_LOSS = 1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string board = WriteTemp("faults.board", example + "\n" + c.line + "\n");
        const testing::ToolRun run = RunTool("--sim --board " + board + " faults");
        std::remove(board.c_str());
        EXPECT_EQ(run.exitCode, 0) << c.line << ": " << run.err;
        const uint32_t word = c.cable << JSC_FAULT_CABLE_DISCONNECT_SHIFT |
                              c.power << JSC_FAULT_POWER_LOSS_SHIFT |
                              c.clock << JSC_FAULT_CLOCK_FAIL_SHIFT;
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "fault inputs 0x%08X: cable disconnect %u, power loss %u, clock fail %u\n",
                      word, c.cable, c.power, c.clock);
        EXPECT_EQ(run.out, expected) << c.line;
    }
}

// The latch takes its bits when POWER_LOSS_RESET rises while ALTERNATE_IO is
// asserted; the levels of `signal`'s line at each of those clocks.
std::string LatchedLevels(const Board& board, const std::string& dump, const std::string& signal) {
    const std::string clock = LineOfSignal(board, "POWER_LOSS_RESET");
    const std::string alternate = LineOfSignal(board, "ALTERNATE_IO");
    const std::string data = LineOfSignal(board, signal);
    const char on = AssertedLevel(board, "ALTERNATE_IO");
    std::string latched;
    ReplayDump(dump, [&](const std::string& line, char before, const LineLevels& levels) {
        if (line == clock && before == '0' && levels.at(line) == '1' &&
            levels.count(alternate) != 0 && levels.at(alternate) == on) {
            latched += levels.count(data) != 0 ? levels.at(data) : '?';
        }
    });
    return latched;
}

TEST(ToolFeatures, LoopbackIsLatchedOnlyWhenTurnedOn) {
    const Board board = ExampleBoard();
    const char closed = AssertedLevel(board, "JTAG_LOOPBACK");
    struct Case {
        const char* words;
        const char* printed;
        bool latched;
    } cases[] = {
        {"feature loopback on", "feature loopback: available, command 0x0011 applied\n", true},
        {"feature loopback off", "feature loopback: available, command 0x0010 applied\n", false},
        {"feature loopback query", "feature loopback: available\n", false},
    };
    for (const Case& c : cases) {
        const DumpedRun run = RunDumped(BoardPath("example.board"), c.words);
        EXPECT_EQ(run.run.out, c.printed);
        const std::string latched = LatchedLevels(board, run.dump, "JTAG_LOOPBACK");
        EXPECT_FALSE(latched.empty()) << c.words;
        EXPECT_EQ(latched.find(closed) != std::string::npos, c.latched)
            << c.words << ": " << latched;
    }
}

TEST(ToolFeatures, EmuDrivesThePinsAsked) {
    const Board board = ExampleBoard();
    const std::string pin0 = LineOfSignal(board, "EMU_PIN_0");
    const std::string pin1 = LineOfSignal(board, "EMU_PIN_1");
    struct Case {
        const char* levels;  // EMU_PIN_0, EMU_PIN_1
        const char* command;
    } cases[] = {{"1 0", "0x1100"}, {"0 1", "0x1200"}, {"0 0", "0x1000"}, {"1 1", "0x1300"}};
    for (const Case& c : cases) {
        const DumpedRun run =
            RunDumped(BoardPath("example.board"), std::string("feature emu ") + c.levels);
        EXPECT_EQ(run.run.out,
                  std::string("feature emu: available, command ") + c.command + " applied\n");
        EXPECT_EQ(LastLevel(run.dump, pin0), c.levels[0]) << c.levels;
        EXPECT_EQ(LastLevel(run.dump, pin1), c.levels[2]) << c.levels;
    }
}

TEST(ToolFeatures, SysresetDrivesTheSystemResetLine) {
    const Board board = ExampleBoard();
    const std::string srst = LineOfSignal(board, "SRSTn");
    const char asserted = AssertedLevel(board, "SRSTn");
    const char released = asserted == '0' ? '1' : '0';
    struct Case {
        const char* mode;
        const char* command;  // empty for a query
        size_t asserts;
        bool endsAsserted;
    } cases[] = {
        {"assert", "0x0011", 1, true},
        {"release", "0x0012", 0, false},
        {"pulse", "0x0013", 1, false},
        {"query", "", 0, false},
    };
    for (const Case& c : cases) {
        const DumpedRun run =
            RunDumped(BoardPath("example.board"), std::string("feature sysreset ") + c.mode);
        const std::string applied =
            *c.command ? std::string(", command ") + c.command + " applied" : "";
        EXPECT_EQ(run.run.out, "feature sysreset: available" + applied + "\n");
        // Asserting an active-low line is a fall.
        size_t changes = 0;
        ReplayDump(run.dump, [&](const std::string& line, char before, const LineLevels& levels) {
            changes += line == srst && before == released && levels.at(line) == asserted ? 1 : 0;
        });
        EXPECT_EQ(changes, c.asserts) << c.mode;
        EXPECT_EQ(LastLevel(run.dump, srst), c.endsAsserted ? asserted : released) << c.mode;
    }
}

TEST(ToolFeatures, QueriesAnswerByTheBoardsWiring) {
    const std::string example = ReadWhole(BoardPath("example.board"));
    struct Case {
        const char* feature;
        const char* signal;  // taken off the board, or null
        bool available;
    } cases[] = {
        {"loopback", nullptr, true},     {"loopback", "JTAG_LOOPBACK", false},
        {"loopback", "SRSTn", true},     {"sysreset", "SRSTn", false},
        {"sysreset", "EMU_PIN_0", true}, {"emu", "EMU_PIN_0", false},
        {"emu", "JTAG_LOOPBACK", true},
    };
    for (const Case& c : cases) {
        std::string text = example;
        if (c.signal != nullptr) {
            text = std::regex_replace(
                text, std::regex("\\n[^\\n]*= " + std::string(c.signal) + "\\b[^\\n]*"), "\n");
        }
        const std::string board = WriteTemp("wiring.board", text);
        const testing::ToolRun run =
            RunTool("--sim --board " + board + " feature " + c.feature + " query");
        std::remove(board.c_str());
        const std::string label =
            std::string(c.feature) + " without " + (c.signal ? c.signal : "nothing");
        EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err;
        EXPECT_EQ(run.out, std::string("feature ") + c.feature + ": " +
                               (c.available ? "available" : "not available") + "\n")
            << label;
    }
}

// The first adaptive-clocking command (0x96 on, 0x97 off) the bridge gets
// after the last divisor write (0x86): -1 when there is none.
int AdaptiveAfterLastDivisor(const std::vector<TraceLine>& lines) {
    size_t divisor = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == "Write" && lines[i].bytes.size() == 4 && lines[i].bytes[0] == 0x86) {
            divisor = i;
        }
    }
    for (size_t i = divisor; i < lines.size(); ++i) {
        const std::vector<unsigned>& b = lines[i].bytes;
        if (lines[i].name == "Write" && !b.empty() && (b[0] == 0x96 || b[0] == 0x97)) {
            return b[0] == 0x96 ? 1 : 0;
        }
    }
    return -1;
}

// The period of the last TCK cycles in the dump, in nanoseconds.
uint64_t LastTckPeriod(const std::string& dump) {
    std::vector<uint64_t> rises;
    uint64_t now = 0;
    std::istringstream in(dump);
    std::string row;
    std::string tck;
    while (std::getline(in, row)) {
        std::istringstream words(row);
        std::string keyword, type, width, id, name;
        words >> keyword >> type >> width >> id >> name;
        if (keyword == "$var" && name == "TCK") {
            tck = id;
        } else if (!row.empty() && row[0] == '#') {
            now = std::stoull(row.substr(1));
        } else if (!tck.empty() && row == "1" + tck) {
            rises.push_back(now);
        }
    }
    return rises.size() < 2 ? 0 : rises.back() - rises[rises.size() - 2];
}

// The clock printed is the one the divisor sent gives, and the waveform's
// TCK runs at it: 7 MHz is not reachable, the bridge runs the next slower
// setting.
TEST(ToolCommands, ClockProgramsTheFrequencyAndAdaptiveClocking) {
    struct Case {
        const char* words;
        const char* printed;
        double running;  // Hz
        unsigned program;
        bool adaptive;
    } cases[] = {
        {"clock 10MHz --program specific", "10 MHz", 10e6, 4, false},
        {"clock 10MHz --program adaptive", "10 MHz", 10e6, 6, true},
        {"clock 5MHz --program inverter", "5 MHz", 5e6, 7, true},
        {"clock 1MHz --program 3", "1 MHz", 1e6, 3, false},
        {"clock 2.5MHz", "2.5 MHz", 2.5e6, 4, false},
        {"clock 7MHz", "6 MHz", 6e6, 4, false},
        {"clock 4.4MHz", "4.29 MHz", 30e6 / 7, 4, false},
        {"clock 700kHz", "698 kHz", 30e6 / 43, 4, false},
        {"clock 92Hz", "91.6 Hz", 6e6 / 65536, 4, false},
    };
    const std::regex printed("test clock 0x[0-9A-F]{4} = ([^(]+) \\(program (\\d+)\\)\\n");
    for (const Case& c : cases) {
        const DumpedRun run = RunDumped(BoardPath("example.board"), c.words);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.run.out, m, printed)) << c.words << ": " << run.run.out;
        EXPECT_EQ(m[1].str(), c.printed) << c.words;
        EXPECT_EQ(std::stoul(m[2]), c.program) << c.words;
        // The disconnect's last cycles run at the new clock (nanoseconds,
        // whole in the dump).
        const double period = 1e9 / c.running;
        EXPECT_NEAR(static_cast<double>(LastTckPeriod(run.dump)), period, 1.0) << c.words;
        EXPECT_EQ(AdaptiveAfterLastDivisor(ParseTrace(run.trace)), c.adaptive ? 1 : 0) << c.words;
    }
}

// The last clock the bridge was given: the base command (0x8A 30 MHz, 0x8B
// 6 MHz, 0 none) before the last divisor write (0x86, bits 7..0, 15..8).
struct ProgrammedClock {
    unsigned base = 0;
    long divisor = -1;
};

ProgrammedClock LastProgrammedClock(const std::vector<TraceLine>& lines) {
    ProgrammedClock clock;
    for (const TraceLine& line : lines) {
        const std::vector<unsigned>& b = line.bytes;
        if (line.name != "Write") {
            continue;
        }
        if (b.size() == 2 && (b[0] == 0x8A || b[0] == 0x8B) && b[1] == 0x87) {
            clock.base = b[0];
        } else if (b.size() == 4 && b[0] == 0x86 && b[3] == 0x87) {
            clock.divisor = static_cast<long>(b[1] | b[2] << 8);
        }
    }
    return clock;
}

// A request between two of the bridge's steps runs at the slower one, and
// the fastest step at or below it is taken where a packed value reaches it.
TEST(ToolCommands, ClockRunsAtOrBelowTheRequest) {
    struct Case {
        const char* request;
        unsigned base;
        long divisor;
        const char* printed;
    } cases[] = {
        {"7.49MHz", 0x8A, 4, "6 MHz"},      // 30/4 is 7.5
        {"14.95MHz", 0x8A, 2, "10 MHz"},    // 30/2 is 15
        {"2.99MHz", 0x8A, 10, "2.73 MHz"},  // 30/10 is 3
        {"999999Hz", 0x8A, 30, "968 kHz"},  // 30/30 is 1
        {"7.5MHz", 0x8A, 3, "7.5 MHz"},     // exactly a step
        {"1.04MHz", 0x8A, 28, "1.03 MHz"},  // 30/29 lies between two packed values
        {"1kHz", 0x8A, 30247, "992 Hz"},    // no packed value between 991.8 and 1007.1 Hz
        {"460Hz", 0x8A, 65535, "458 Hz"},   // the 30 MHz base's slowest
        {"92Hz", 0x8B, 65535, "91.6 Hz"},   // the 6 MHz base's slowest
    };
    for (const Case& c : cases) {
        const DumpedRun run =
            RunDumped(BoardPath("example.board"), std::string("clock ") + c.request);
        const ProgrammedClock clock = LastProgrammedClock(ParseTrace(run.trace));
        EXPECT_EQ(clock.base, c.base) << c.request;
        EXPECT_EQ(clock.divisor, c.divisor) << c.request;
        EXPECT_NE(run.run.out.find(std::string(" = ") + c.printed + " ("), std::string::npos)
            << c.request << ": " << run.run.out;
    }
}

}  // namespace
}  // namespace lp3::tool

namespace lp3::tool {
namespace {

// Without --sim the tracing shim stands in front of a vendor library; here
// the virtual probe's library plays the vendor's, so the shim's trace must
// match the one the virtual probe writes itself, call for call.
TEST(ToolTrace, TheShimInFrontOfAVendorLibrarySeesTheSameCalls) {
    const std::string board = BoardPath("example.board");
    ASSERT_EQ(setenv("LP3SIM_BOARD", board.c_str(), 1), 0);
    const std::string shimTrace = TempPath("shim.txt");
    const testing::ToolRun shim = RunTool("--board " + board + " --trace " + shimTrace +
                                          " --real-d2xx " + LP3SIM_LIBRARY_PATH + " chain");
    unsetenv("LP3SIM_BOARD");
    ASSERT_EQ(shim.exitCode, 0) << shim.err;
    const std::string simTrace = TempPath("sim.txt");
    const testing::ToolRun sim =
        RunTool("--sim --board " + board + " --trace " + simTrace + " chain");
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    EXPECT_EQ(shim.out, sim.out);
    const std::vector<TraceLine> seen = WithoutRepeatedPolls(ParseTrace(ReadWhole(shimTrace)));
    const std::vector<TraceLine> expected = WithoutRepeatedPolls(ParseTrace(ReadWhole(simTrace)));
    std::remove(shimTrace.c_str());
    std::remove(simTrace.c_str());
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].name) << i;
        EXPECT_EQ(seen[i].status, expected[i].status) << i;
        EXPECT_EQ(seen[i].bytes, expected[i].bytes) << i << " " << seen[i].name;
        // The component asks GetDeviceInfo for the type alone; the virtual
        // probe reports the identifier it was not asked for.
        if (seen[i].name != "GetDeviceInfo") {
            EXPECT_EQ(seen[i].args, expected[i].args) << i << " " << seen[i].name;
        }
    }
}

}  // namespace
}  // namespace lp3::tool
