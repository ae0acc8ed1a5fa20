// jsc-host end to end against the virtual probe: the chain of both boards,
// board values the component refuses, and the vendor-call trace.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"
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
    std::string idcode;  // "0x4BA00477", or empty for none
};

// The chain a board describes to the virtual probe, nearest TDI first.
std::vector<ExpectedDevice> ChainOfBoard(const std::string& path) {
    Board board;
    std::string error;
    EXPECT_TRUE(ReadBoardFile(path, &board, &error)) << error;
    std::vector<ExpectedDevice> devices;
    const std::regex ir("IR\\s+(\\d+)", std::regex::icase);
    const std::regex id("IDCODE\\s+(0x[0-9A-Fa-f]+)", std::regex::icase);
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

INSTANTIATE_TEST_SUITE_P(Boards, ChainOfBoards,
                         ::testing::Values("example.board", "delayed.board"));

TEST(ChainOfBoards, WithoutTheComponentsLinkDelayTheLateChainIsNotRead) {
    const std::string text = ReadWhole(BoardPath("delayed.board"));
    const std::string board = WriteTemp(
        "nodelay.board", std::regex_replace(text, std::regex("ORBEX\\.LINKDLY[^\\n]*"), ""));
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    std::remove(board.c_str());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("not readable"), std::string::npos) << run.out;
}

// A board whose one line is replaced; the tool must refuse it with the code
// and name the key.
struct BadValue {
    const char* line;
    const char* status;
    const char* key;
};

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
    ::testing::Values(BadValue{"ORBEX.TCLK_PROGRAM = bogus", "JSC_ERR_TCLK_PROGRAM (-300)",
                               "ORBEX.TCLK_PROGRAM = \"bogus\""},
                      BadValue{"ORBEX.TCLK_ADVANCE = 64", "JSC_ERR_TCLK_ADVANCE (-303)",
                               "ORBEX.TCLK_ADVANCE = \"64\""},
                      BadValue{"ORBEX.OKSTALL = maybe", "JSC_ERR_BAD_SETTING (-448)",
                               "ORBEX.OKSTALL = \"maybe\""},
                      BadValue{"ORBEX.TDOEDGE = sideways", "JSC_ERR_BAD_SETTING (-448)",
                               "ORBEX.TDOEDGE"},
                      BadValue{"ORBEX.BOOT_PINMAP = nowhere", "JSC_ERR_BOOT_PINMAP (-228)",
                               "ORBEX.BOOT_PINMAP"}));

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
    const std::regex shape("^([A-Za-z]+)(.*) -> (\\d+)(?: : ([0-9a-f ]*))?$");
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

// Reads a value change dump back: every value change names a declared wire,
// time stamps never go back, and TCK toggles at least twice per clocked bit.
TEST(ToolWaveform, DumpsTheLinesAsAValidValueChangeDump) {
    const std::string vcd = TempPath("wave.vcd");
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " --vcd " + vcd + " ir 17 1FFFF");
    const std::string text = ReadWhole(vcd);
    std::remove(vcd.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::map<std::string, std::string> wires;  // id -> name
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
                EXPECT_EQ(type, "wire");
                wires[id] = name;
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
        ASSERT_TRUE(line[0] == '0' || line[0] == '1') << line;
        const auto wire = wires.find(line.substr(1));
        ASSERT_NE(wire, wires.end()) << "undeclared wire in " << line;
        if (wire->second == "TCK") {
            ++tckChanges;
        }
    }
    EXPECT_FALSE(definitions) << "no $enddefinitions";
    for (const char* name : {"TCK", "TDI", "TDO", "TMS"}) {
        bool declared = false;
        for (const auto& [id, wire] : wires) {
            declared = declared || wire == name;
        }
        EXPECT_TRUE(declared) << name;
    }
    EXPECT_GT(stamps, 1u);
    EXPECT_GE(tckChanges, 2u * 17u);
}

TEST(ToolInfo, PrintsTheIdentityRecord) {
    const testing::ToolRun run = RunTool("info");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("identity record version 2, revision 18"), std::string::npos);
    EXPECT_NE(run.out.find("file description: ORBEX component file"), std::string::npos);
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
    const std::vector<TraceLine> seen = ParseTrace(ReadWhole(shimTrace));
    const std::vector<TraceLine> expected = ParseTrace(ReadWhole(simTrace));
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
