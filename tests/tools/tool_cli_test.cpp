// jsc-host as a new user meets it: the usage and each command's help, the
// versions, and the board it takes when none is named.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::RunTool;

const std::vector<std::string> kCommands = {"info",  "probes", "chain",   "ir",  "dr",  "clock",
                                            "reset", "faults", "feature", "run", "svf", "decode"};

// The usage answers wherever --help stands before the command, and names
// every command and the exit codes.
TEST(ToolHelp, HelpPrintsTheUsageAndExitsZero) {
    for (const char* words : {"--help", "-h", "--sim --help", "--help chain"}) {
        const testing::ToolRun run = RunTool(words);
        EXPECT_EQ(run.exitCode, 0) << words << ": " << run.err;
        EXPECT_EQ(run.out.rfind("usage: jsc-host", 0), 0u) << words << ": " << run.out;
        EXPECT_TRUE(run.err.empty()) << words << ": " << run.err;
        for (const std::string& command : kCommands) {
            EXPECT_NE(run.out.find("\n  " + command + " "), std::string::npos)
                << words << " leaves out " << command;
        }
        EXPECT_NE(run.out.find("exit status: 0 done, 1 an operation failed, 2 a usage mistake"),
                  std::string::npos)
            << words;
    }
}

// COMMAND --help opens no probe: it answers with neither a board nor --sim.
TEST(ToolHelp, EachCommandHasItsOwnHelp) {
    for (const std::string& command : kCommands) {
        for (const std::string& words : {command + " --help", command + " 8 --help"}) {
            const testing::ToolRun run = RunTool(words);
            EXPECT_EQ(run.exitCode, 0) << words << ": " << run.err;
            EXPECT_EQ(run.out.rfind("usage: jsc-host [OPTIONS]\n  " + command + " ", 0), 0u)
                << words << ": " << run.out;
            EXPECT_NE(run.out.find("exit status:"), std::string::npos) << words;
            EXPECT_TRUE(run.err.empty()) << words << ": " << run.err;
        }
    }
    const testing::ToolRun clock = RunTool("clock --help");
    EXPECT_NE(clock.out.find("30 MHz / (1 + d)"), std::string::npos) << clock.out;
    const testing::ToolRun unknown = RunTool("flash --help");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command flash"), std::string::npos) << unknown.err;
}

// The tool's version is the project's; the component's is read from the
// identity record of the component the tool would load.
TEST(ToolVersion, NamesTheToolsAndTheComponentsVersions) {
    const testing::ToolRun run = RunTool("--version");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind(std::string("jsc-host ") + LP3_PROJECT_VERSION + "\n", 0), 0u)
        << run.out;
    const testing::ToolRun info = RunTool("info");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const auto field = [&info](const std::string& label) {
        const size_t at = info.out.find("  " + label + ": ");
        EXPECT_NE(at, std::string::npos) << label;
        const size_t from = at + label.size() + 4;
        return info.out.substr(from, info.out.find('\n', from) - from);
    };
    const std::string product = field("product major") + "." + field("product minor") + "." +
                                field("product revision") + "." + field("product build");
    const std::string file = field("file major") + "." + field("file minor") + "." +
                             field("file revision") + "." + field("file build");
    EXPECT_NE(run.out.find("product version " + product + ", file version " + file),
              std::string::npos)
        << run.out;

    // A component that cannot be loaded: the tool's version still, and the
    // reason, and the exit code says the component's could not be read.
    const testing::ToolRun missing = RunTool("--lib /nonexistent/liblinkport3.so --version");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out.rfind(std::string("jsc-host ") + LP3_PROJECT_VERSION + "\n", 0), 0u)
        << missing.out;
    EXPECT_NE(missing.err.find("/nonexistent/liblinkport3.so"), std::string::npos) << missing.err;
}

// --sim without --board runs on the example board the tool ships with.
TEST(ToolBoard, TheVirtualProbeWithoutABoardUsesTheExampleBoard) {
    const testing::ToolRun named =
        RunTool("--sim --board " + BoardPath("example.board") + " chain");
    ASSERT_EQ(named.exitCode, 0) << named.err;
    const testing::ToolRun unnamed = RunTool("--sim chain");
    EXPECT_EQ(unnamed.exitCode, 0) << unnamed.err;
    EXPECT_EQ(unnamed.out, named.out);
    EXPECT_NE(unnamed.out.find("IDCODE 0x4BA00477"), std::string::npos) << unnamed.out;
}

// Without --sim a board names the probe: a command that opens one without a
// board is a usage mistake that says how to name one, before anything opens.
TEST(ToolBoard, ARealProbeWithoutABoardSaysHowToNameOne) {
    for (const char* words : {"chain", "clock 1MHz", "faults"}) {
        const testing::ToolRun run = RunTool(words);
        EXPECT_EQ(run.exitCode, 2) << words;
        EXPECT_TRUE(run.out.empty()) << words << ": " << run.out;
        EXPECT_NE(run.err.find("--board FILE"), std::string::npos) << words << ": " << run.err;
        EXPECT_NE(run.err.find("--sim"), std::string::npos) << words << ": " << run.err;
    }
}

// A command's words that the command refuses by themselves are a usage
// mistake: exit 2 before the probe is opened (no trace is started), with the
// same message as before.
TEST(ToolExitCodes, ACommandsRefusedWordsExitTwoBeforeAnythingOpens) {
    struct Case {
        const char* words;
        const char* message;
    } cases[] = {
        {"clock fast", "clock: FREQ must be a frequency"},
        {"clock 1MHz --program nine", "clock: --program takes"},
        {"ir 4", "ir: expected BITS HEX"},
        {"dr 1 0 --ir F", "dr: --ir needs --device"},
        {"ir 4 F --device 0 --pre 13", "ir: --device finds the ambles itself"},
        {"reset now", "reset: reset takes only --pulse"},
        {"feature loopback maybe", "feature: feature loopback on|off|query"},
        {"faults x", "faults: faults takes no arguments"},
        {"chain x", "chain: chain takes no arguments"},
    };
    const std::string trace = testing::TempPath("refused_trace.txt");
    for (const Case& c : cases) {
        std::remove(trace.c_str());
        const testing::ToolRun run = RunTool("--sim --trace " + trace + " " + c.words);
        EXPECT_EQ(run.exitCode, 2) << c.words << ": " << run.err;
        EXPECT_EQ(run.err.find(std::string("jsc-host: ") + c.message), 0u)
            << c.words << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.words << ": " << run.out;
        EXPECT_FALSE(std::ifstream(trace).good()) << c.words << ": the probe was opened";
        // The words are checked before a board is asked for.
        const testing::ToolRun boardless = RunTool(c.words);
        EXPECT_EQ(boardless.exitCode, 2) << c.words;
        EXPECT_EQ(boardless.err.find(std::string("jsc-host: ") + c.message), 0u)
            << c.words << ": " << boardless.err;
    }
    std::remove(trace.c_str());
}

}  // namespace
}  // namespace lp3::tool
