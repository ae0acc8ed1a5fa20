// jsc-host run: command files in one connection. Lines refused with line and
// column before anything is sent; an instruction loaded into one device and
// its register written and read back with expect, on both boards; wrong
// expectations stopping the run at their line; mask semantics; standard
// input; the chain read once per run and again after a reset, counted in
// the virtual probe's trace.
#include "tools/run_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::ReadWhole;
using testing::RunTool;
using testing::TempPath;
using testing::WriteTemp;

struct RefusedLine {
    const char* text;
    size_t line;
    size_t column;
    const char* message;  // a part of the message
};

void PrintTo(const RefusedLine& c, std::ostream* os) {
    *os << lp3::test::OneLine(c.text) << " at " << c.line << ":" << c.column;
}

class CommandFileParse : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(CommandFileParse, RefusesTheLineAtTheWordItIsAbout) {
    const RefusedLine& c = GetParam();
    CommandFile file;
    FileProblem problem;
    ASSERT_FALSE(ParseCommandFile(c.text, &file, &problem)) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_EQ(problem.column, c.column) << c.text << "\n" << problem.message;
    EXPECT_NE(problem.message.find(c.message), std::string::npos) << problem.message;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandFileParse,
    ::testing::Values(
        RefusedLine{"dr 8 0\nfrob 1\n", 2, 1, "unknown command frob"},
        RefusedLine{"# a comment\n\nrun other.run\n", 3, 1, "unknown command run"},
        RefusedLine{"  dr 0 0\n", 1, 6, "BITS must be 1 to 65536"},
        RefusedLine{"dr 8 1FF\n", 1, 6, "HEX must be hexadecimal digits"},
        RefusedLine{"dr 8\n", 1, 1, "expected BITS HEX"},
        RefusedLine{"dr 8 0 1\n", 1, 8, "expected BITS HEX"},
        RefusedLine{"ir 4 0 --bogus 1\n", 1, 8, "unknown option --bogus"},
        RefusedLine{"ir 4 0 --pre\n", 1, 8, "--pre needs a value"},
        RefusedLine{"ir 4 0 --pre 2 --post x\n", 1, 23, "--pre and --post"},
        RefusedLine{"dr 8 0 --ir 3\n", 1, 8, "--ir needs --device"},
        RefusedLine{"dr 8 0 --pre 1 --device 1\n", 1, 16, "either --device or --pre/--post"},
        RefusedLine{"dr 8 0 --device one\n", 1, 17, "--device takes a device number"},
        RefusedLine{"clock fast\n", 1, 7, "FREQ must be a frequency"},
        RefusedLine{"clock 1MHz --program nine\n", 1, 22, "--program takes"},
        RefusedLine{"reset now\n", 1, 7, "reset takes only --pulse"},
        RefusedLine{"faults all\n", 1, 8, "faults takes no arguments"},
        RefusedLine{"feature loopback maybe\n", 1, 18, "feature loopback on|off|query"},
        RefusedLine{"feature turbo on\n", 1, 9, "feature loopback on|off|query"},
        RefusedLine{"chain 3\n", 1, 7, "chain takes no arguments"},
        RefusedLine{"clock 1MHz\nexpect 1\n", 2, 1, "no scan before it"},
        RefusedLine{"dr 8 0\nexpect 1FF\n", 2, 8, "fit in the 8-bit capture"},
        RefusedLine{"dr 8 0\nexpect 1 mask 100\n", 2, 15, "the mask must be"},
        RefusedLine{"dr 8 0\nexpect 1 mask\n", 2, 1, "expected HEX or HEX mask HEX"},
        RefusedLine{"dr 8 0\nexpect 1 bits 1\n", 2, 10, "expected HEX or HEX mask HEX"},
        RefusedLine{"dr 8 0 --expect 1 --mask 100\n", 1, 26, "the mask must be"},
        RefusedLine{"dr 4 0 --expect 10\n", 1, 17, "fit in the 4-bit capture"},
        RefusedLine{"dr 8 0 --mask 1\n", 1, 8, "--mask needs --expect"},
        RefusedLine{"dr 8 0 --expect 1 --expect 2\n", 1, 19, "--expect is given twice"},
        RefusedLine{"dr 8 0 --expect\n", 1, 8, "--expect needs a value"},
        RefusedLine{"clock 1MHz --expect 1\n", 1, 12, "goes only on a scan"},
        RefusedLine{"sleep 10\n", 1, 7, "DURATION must be"},
        RefusedLine{"sleep 1.5h\n", 1, 7, "DURATION must be"},
        RefusedLine{"sleep 3601s\n", 1, 7, "at most 3600s"},
        RefusedLine{"sleep 1..5s\n", 1, 7, "DURATION must be"},
        RefusedLine{"sleep\n", 1, 1, "expected one DURATION"},
        RefusedLine{"dr 8 0\r\ndr 8 0\x01\r\n", 2, 7, "a control character"},
        RefusedLine{"dr 8 0\rdr 8 0\rdr 8 x\r", 3, 6, "HEX must be"}),
    [](const ::testing::TestParamInfo<RefusedLine>& c) {
        return lp3::test::NameFromWords(c.param.text) + "_at" + std::to_string(c.param.line) + "_" +
               std::to_string(c.param.column);
    });

// A number too large for any duration is refused like any other, not
// taken as far as it converts.
TEST(CommandFileParse, RefusesADurationBeyondEveryNumber) {
    for (const std::string& digits : {std::string(400, '9'), "0." + std::string(400, '0') + "1"}) {
        const std::string text = "sleep " + digits + "s\n";
        CommandFile file;
        FileProblem problem;
        bool parsed = true;
        EXPECT_NO_THROW(parsed = ParseCommandFile(text, &file, &problem));
        if (digits[0] == '9') {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(problem.column, 7u);
        } else {
            ASSERT_TRUE(parsed) << problem.message;
            EXPECT_EQ(file.lines[0].sleepMicros, 0u);
        }
    }
}

// What a file may hold is bounded: in bytes, and in commands, which cost
// far more to keep than their bytes.
TEST(CommandFileParse, RefusesMoreCommandsThanItKeeps) {
    std::string text = "# many\n";
    for (size_t k = 0; k < kMaxCommandLines; ++k) {
        text += "faults\n";
    }
    CommandFile file;
    FileProblem problem;
    ASSERT_TRUE(ParseCommandFile(text, &file, &problem)) << problem.message;
    EXPECT_EQ(file.lines.size(), kMaxCommandLines);
    text += "\n  faults\n";
    EXPECT_FALSE(ParseCommandFile(text, &file, &problem));
    EXPECT_EQ(problem.line, kMaxCommandLines + 3);
    EXPECT_EQ(problem.column, 3u);
    EXPECT_NE(problem.message.find("more than"), std::string::npos) << problem.message;
}

TEST(CommandFileInput, RefusesAFileLongerThanItReads) {
    const std::string file =
        WriteTemp("long.run", std::string(kMaxCommandFileBytes - 1, ' ') + "\nfaults\n");
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " run " + file);
    std::remove(file.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is longer than 16 MiB"), std::string::npos) << run.err;
}

TEST(CommandFileParse, TakesCommentsBlankLinesAndTheScanChecks) {
    const char* text =
        "\xEF\xBB\xBF# a whole-line comment\n"
        "\n"
        "dr 32 0 --device 0 --expect 4BA00477   # IDCODE of device 0\n"
        "  expect 477 mask FFF\n"
        "sleep 1.5ms\n"
        "ir 17 1FFFF --pre 0\n";
    CommandFile file;
    FileProblem problem;
    ASSERT_TRUE(ParseCommandFile(text, &file, &problem)) << problem.message;
    ASSERT_EQ(file.lines.size(), 4u);
    EXPECT_EQ(file.lines[0].number, 3u);
    EXPECT_TRUE(file.lines[0].needsChain);
    // --expect is the run's, not the scan's: the scan keeps its own words.
    EXPECT_EQ(file.lines[0].args, (std::vector<std::string>{"32", "0", "--device", "0"}));
    ASSERT_TRUE(file.lines[0].expect.has_value());
    EXPECT_EQ(file.lines[0].expect->mask, Repeat(1, 32));
    ASSERT_TRUE(file.lines[1].expect.has_value());
    EXPECT_EQ(HexFromBits(file.lines[1].expect->mask), "00000FFF");
    EXPECT_EQ(file.lines[2].sleepMicros, 1500u);
    EXPECT_FALSE(file.lines[3].needsChain);
    EXPECT_FALSE(file.lines[3].expect.has_value());
}

// The example board with a user register on one device.
std::string BoardWithUserRegister(const std::string& board, const std::string& deviceLine,
                                  const std::string& extra) {
    const std::string text = ReadWhole(BoardPath(board));
    const size_t at = text.find(deviceLine);
    EXPECT_NE(at, std::string::npos) << deviceLine;
    std::string changed = text;
    changed.insert(at + deviceLine.size(), extra);
    return WriteTemp("user_" + board, changed);
}

struct UserRegisterCase {
    const char* board;
    const char* deviceLine;  // the board's line of the device
    const char* device;
    const char* irBits;
    const char* userOp;
    const char* userBits;
    const char* data;  // written, then expected back
};

void PrintTo(const UserRegisterCase& c, std::ostream* os) {
    *os << c.board << ", device " << c.device << ", USER opcode " << c.userOp;
}

class CommandFileUserRegister : public ::testing::TestWithParam<UserRegisterCase> {};

// The instruction goes into the one device (BYPASS into the others), the
// data through its user register, and the next scan reads it back.
TEST_P(CommandFileUserRegister, WritesTheRegisterAndReadsItBackWithExpect) {
    const UserRegisterCase& c = GetParam();
    const std::string board = BoardWithUserRegister(
        c.board, c.deviceLine, std::string(", USER_OP ") + c.userOp + ", USER_BITS " + c.userBits);
    const std::string dev = c.device;
    const std::string bits = c.userBits;
    const std::string file =
        WriteTemp("user.run", "# USER into device " + dev +
                                  ", then a word in and out again\n"
                                  "ir " +
                                  c.irBits + " " + c.userOp + " --device " + dev +
                                  "\n"
                                  "dr " +
                                  bits + " " + c.data + " --device " + dev +
                                  "\n"
                                  "dr " +
                                  bits + " 0 --device " + dev + " --expect " + c.data +
                                  "\n"
                                  "expect " +
                                  c.data + "\n");
    const testing::ToolRun run = RunTool("--sim --board " + board + " run " + file);
    std::remove(board.c_str());
    std::remove(file.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("4: dr captured " + bits + " bits: " + c.data + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("run: 4 commands, 2 expectations met\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, CommandFileUserRegister,
    ::testing::Values(UserRegisterCase{"example.board", "SIM.DEVICE2 = IR 8, IDCODE 0x0362D093",
                                       "2", "8", "02", "16", "BEEF"},
                      UserRegisterCase{"example.board", "SIM.DEVICE1 = IR 5, NO_IDCODE", "1", "5",
                                       "03", "24", "C0FFEE"},
                      UserRegisterCase{"delayed.board", "SIM.DEVICE0 = IR 6, IDCODE 0x2BA01477",
                                       "0", "6", "05", "32", "12345678"},
                      UserRegisterCase{"delayed.board", "SIM.DEVICE3 = IR 2, NO_IDCODE", "3", "2",
                                       "1", "7", "5A"}),
    [](const ::testing::TestParamInfo<UserRegisterCase>& c) {
        return lp3::test::BoardName(c.param.board) + "_device" + c.param.device;
    });

struct RunOutcome {
    testing::ToolRun run;
    std::string trace;
};

RunOutcome RunFile(const std::string& text, const std::string& board = "example.board") {
    const std::string file = WriteTemp("cmds.run", text);
    const std::string trace = TempPath("run_trace.txt");
    std::remove(trace.c_str());
    RunOutcome outcome;
    outcome.run =
        RunTool("--sim --board " + BoardPath(board) + " --trace " + trace + " run " + file);
    outcome.trace = ReadWhole(trace);
    std::remove(file.c_str());
    std::remove(trace.c_str());
    return outcome;
}

TEST(CommandFileExpect, AWrongExpectationStopsTheRunAtItsLine) {
    const RunOutcome o = RunFile(
        "dr 32 0 --device 0\n"
        "# device 2's IDCODE with one bit wrong\n"
        "dr 32 0 --device 2 --expect 0362D092\n"
        "faults\n");
    EXPECT_EQ(o.run.exitCode, 1);
    EXPECT_EQ(o.run.out,
              "1: dr captured 32 bits: 4BA00477\n"
              "3: dr captured 32 bits: 0362D093\n");
    EXPECT_NE(o.run.err.find("line 3: the capture does not match: expected 0362D092, captured "
                             "0362D093, mask FFFFFFFF\n"),
              std::string::npos)
        << o.run.err;
}

struct MaskCase {
    const char* check;  // after a scan of device 0's IDCODE, 4BA00477
    bool met;
    const char* message;  // when not met
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.check << (c.met ? ", met" : ", not met");
}

class CommandFileMask : public ::testing::TestWithParam<MaskCase> {};

// Only the bits under the mask's ones are compared, on an expect line and
// on the scan itself; the message gives all three at the capture's width.
TEST_P(CommandFileMask, ComparesOnlyTheBitsUnderTheMask) {
    const MaskCase& c = GetParam();
    const std::string check = c.check;
    const bool onScan = check.rfind("--", 0) == 0;
    const RunOutcome o = RunFile(onScan ? "dr 32 0 --device 0 " + check + "\n"
                                        : "dr 32 0 --device 0\n" + check + "\n");
    EXPECT_EQ(o.run.exitCode, c.met ? 0 : 1) << c.check << "\n" << o.run.err;
    if (c.met) {
        EXPECT_NE(o.run.out.find("1 expectation met"), std::string::npos) << o.run.out;
    } else {
        EXPECT_NE(o.run.err.find(c.message), std::string::npos) << o.run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, CommandFileMask,
    ::testing::Values(
        MaskCase{"expect 4BA00477", true, ""},
        MaskCase{"expect 4BA00476", false,
                 "line 2: the capture does not match: expected 4BA00476, captured 4BA00477, "
                 "mask FFFFFFFF"},
        MaskCase{"expect 4BA00000 mask FFFF0000", true, ""},
        MaskCase{"expect 4BA00000 mask FFFF00FF", false,
                 "expected 4BA00000, captured 4BA00477, mask FFFF00FF"},
        MaskCase{"expect FFFFFFFF mask 0", true, ""}, MaskCase{"expect 1 mask 1", true, ""},
        MaskCase{"expect 0 mask 1", false, "expected 00000000, captured 4BA00477, mask 00000001"},
        MaskCase{"expect 8 mask F", false, "expected 00000008, captured 4BA00477, mask 0000000F"},
        MaskCase{"--expect 0BA00477 --mask 0FFFFFFF", true, ""},
        MaskCase{"--expect 4BA00477 --mask 80000000", true, ""},
        MaskCase{"--expect 0BA00477 --mask 40000000", false,
                 "line 1: the capture does not match: expected 0BA00477, captured 4BA00477, "
                 "mask 40000000"}),
    [](const ::testing::TestParamInfo<MaskCase>& c) {
        const std::string_view check = c.param.check;
        return (check.starts_with("--") ? "on_the_scan_" : "") + lp3::test::NameFromWords(check);
    });

TEST(CommandFileExpect, AFailingLineStopsTheRunAndIsNamed) {
    const RunOutcome o = RunFile("faults\nclock 1Hz\nfaults\n");
    EXPECT_EQ(o.run.exitCode, 1);
    EXPECT_EQ(o.run.out.find("3: "), std::string::npos) << o.run.out;
    EXPECT_NE(o.run.err.find("line 2: clock failed\n"), std::string::npos) << o.run.err;
    EXPECT_NE(o.run.err.find("jsc-host: SetTestClock: JSC_ERR_TCLK_RANGE"), std::string::npos)
        << o.run.err;
}

TEST(CommandFileInput, ReadsStandardInputAndNamesIt) {
    const std::string file = WriteTemp("stdin.run", "ir 17 1FFFF\ndr 8 0\nexpect 1\n");
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " run - < " + file);
    std::remove(file.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "1: ir captured 17 bits: 02101\n2: dr captured 8 bits: 00\n");
    EXPECT_NE(run.err.find("jsc-host: run: standard input: line 3: the capture does not match: "
                           "expected 01, captured 00, mask FF"),
              std::string::npos)
        << run.err;
}

TEST(CommandFileInput, PrefixesEveryLineACommandPrints) {
    const RunOutcome o = RunFile("\n\nchain\n");
    ASSERT_EQ(o.run.exitCode, 0) << o.run.err;
    std::istringstream lines(o.run.out);
    std::string line;
    size_t prefixed = 0;
    while (std::getline(lines, line) && line.rfind("run: ", 0) != 0) {
        EXPECT_EQ(line.rfind("3: ", 0), 0u) << line;
        ++prefixed;
    }
    EXPECT_EQ(prefixed, 4u) << o.run.out;  // the summary and a line per device
}

TEST(CommandFileInput, WithoutOneFileTheRunIsAUsageMistake) {
    for (const std::string words : {"run", "run a.run b.run"}) {
        const testing::ToolRun run =
            RunTool("--sim --board " + BoardPath("example.board") + " " + words);
        EXPECT_EQ(run.exitCode, 2) << words;
        EXPECT_NE(run.err.find("run takes one FILE"), std::string::npos) << run.err;
    }
    const testing::ToolRun missing =
        RunTool("--sim --board " + BoardPath("example.board") + " run " + TempPath("none.run"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The chain read shifts runs of 512 ones and zeros through the instruction
// registers: 64 bytes of each.
size_t ChainReads(const std::string& trace) {
    std::string run;
    for (int i = 0; i < 64; ++i) {
        run += " ff";
    }
    for (int i = 0; i < 64; ++i) {
        run += " 00";
    }
    return Count(trace, run);
}

TEST(CommandFileRefusal, ARefusedLineSendsNothing) {
    const RunOutcome o = RunFile("dr 32 0 --device 0\nclock 10MHz\ndr 8 0 --expect 100\n");
    EXPECT_EQ(o.run.exitCode, 2);
    EXPECT_EQ(o.run.out, "");
    EXPECT_NE(o.run.err.find("cmds.run: line 3, column 17: dr: the expected value must be"),
              std::string::npos)
        << o.run.err;
    EXPECT_EQ(Count(o.trace, "Open"), 0u) << o.trace.substr(0, 400);
    EXPECT_EQ(Count(o.trace, "Write"), 0u);
}

// A device the chain does not have is found once the chain is read, before
// any line of the file runs.
TEST(CommandFileRefusal, ADeviceTheChainLacksIsRefusedBeforeTheFirstLine) {
    const RunOutcome o = RunFile("ir 17 1FFFF\nfaults\ndr 8 0 --device 7\n");
    EXPECT_EQ(o.run.exitCode, 2);
    EXPECT_EQ(o.run.out, "");
    EXPECT_NE(o.run.err.find("line 3, column 17: dr: --device 7 is out of range: the chain has 3 "
                             "devices (0 to 2)"),
              std::string::npos)
        << o.run.err;
    EXPECT_EQ(ChainReads(o.trace), 1u);
}

// An instruction scan the tool did not address leaves every data register
// unknown; a reset brings back what reset selects.
TEST(CommandFileRefusal, AfterAnUnaddressedInstructionScanOnlyAResetOrIrAddressAgain) {
    const RunOutcome unknown = RunFile("ir 17 0\ndr 32 0 --device 0\n");
    EXPECT_EQ(unknown.run.exitCode, 1);
    EXPECT_EQ(unknown.run.out, "1: ir captured 17 bits: 02101\n");
    EXPECT_NE(unknown.run.err.find("line 2, column 1: dr: the length of device 1's data register "
                                   "is not known"),
              std::string::npos)
        << unknown.run.err;

    const RunOutcome again = RunFile(
        "ir 17 0\n"
        "dr 1 0 --device 1 --ir 1F\n"
        "reset\n"
        "dr 32 0 --device 2 --expect 0362D093\n");
    EXPECT_EQ(again.run.exitCode, 0) << again.run.err;
    EXPECT_NE(again.run.out.find("1 expectation met"), std::string::npos) << again.run.out;
}

TEST(CommandFileChain, ANotReadableChainFailsTheRun) {
    // The delayed board without the component's link delay.
    std::string text = ReadWhole(BoardPath("delayed.board"));
    const size_t at = text.find("ORBEX.LINKDLY");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) - at);
    const std::string board = WriteTemp("nodelay.board", text);
    const std::string file = WriteTemp("nodelay.run", "faults\ndr 32 0 --device 0\n");
    const testing::ToolRun run = RunTool("--sim --board " + board + " run " + file);
    std::remove(board.c_str());
    std::remove(file.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("scan chain not readable"), std::string::npos) << run.err;
}

struct ChainReadCase {
    const char* name;
    const char* text;
    size_t chainReads;
};

void PrintTo(const ChainReadCase& c, std::ostream* os) {
    *os << c.name << ", " << c.chainReads << " chain reads";
}

class CommandFileChainReads : public ::testing::TestWithParam<ChainReadCase> {};

// One connection per run; the chain read once, again after each reset that
// lines after it need, never for a run that addresses no device.
TEST_P(CommandFileChainReads, ConnectsOnceAndReadsTheChainOncePerReset) {
    const ChainReadCase& c = GetParam();
    const RunOutcome o = RunFile(c.text);
    ASSERT_EQ(o.run.exitCode, 0) << o.run.err;
    EXPECT_EQ(Count(o.trace, " us OpenEx "), 1u);
    EXPECT_EQ(Count(o.trace, " us Close "), 1u);
    EXPECT_EQ(ChainReads(o.trace), c.chainReads) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandFileChainReads,
    ::testing::Values(
        ChainReadCase{"ScansOfSeveralDevicesShareOneRead",
                      "dr 32 0 --device 0\ndr 32 0 --device 2\nir 5 1F --device 1\n"
                      "dr 1 0 --device 1 --ir 1F\n",
                      1},
        ChainReadCase{"EachResetBeforeADeviceScanReadsAgain",
                      "chain\ndr 32 0 --device 0\nreset\ndr 32 0 --device 2\nreset --pulse\n"
                      "dr 32 0 --device 0\n",
                      3},
        ChainReadCase{"AResetWithNoDeviceScanAfterItReadsNothing",
                      "dr 32 0 --device 0\nreset\nfaults\n", 1},
        ChainReadCase{"NoDeviceAddressedNoRead", "ir 17 1FFFF\ndr 3 0\nreset\nclock 1MHz\n", 0}),
    [](const ::testing::TestParamInfo<ChainReadCase>& c) { return std::string(c.param.name); });

TEST(CommandFileChainReads, OneProcessPerScanReadsTheChainEveryTime) {
    size_t reads = 0;
    for (int k = 0; k < 3; ++k) {
        const RunOutcome o = RunFile("dr 32 0 --device " + std::to_string(k) + "\n");
        ASSERT_EQ(o.run.exitCode, 0) << o.run.err;
        reads += ChainReads(o.trace);
    }
    EXPECT_EQ(reads, 3u);
    EXPECT_EQ(
        ChainReads(RunFile("dr 32 0 --device 0\ndr 1 0 --device 1\ndr 32 0 --device 2\n").trace),
        1u);
}

// On the virtual probe a sleep moves its clock on; the tool does not wait.
TEST(CommandFileSleep, OnTheVirtualProbeTakesNoRealTime) {
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome o = RunFile("sleep 30s\nsleep 30000ms\nfaults\n");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(o.run.exitCode, 0) << o.run.err;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_NE(o.run.out.find("3: fault inputs"), std::string::npos) << o.run.out;
}

}  // namespace
}  // namespace lp3::tool
