// jsc-host's chain report for scripts and for other JTAG tools: JSON that
// parses and holds what the prose report says, and tap declarations to paste.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::RunTool;
using testing::WriteTemp;

// A shell command's exit code and output, stderr with it.
testing::ToolRun RunWithErrors(const std::string& command) {
    return testing::RunCommand(command + " 2>&1");
}

TEST(ToolChainJson, ChainJsonParsesAndHoldsTheIdcodesInOrder) {
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " chain --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = WriteTemp("chain.json", run.out);
    const testing::ToolRun parsed = RunWithErrors(
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "print(len(d['devices']), d['ir_total'], ' '.join(str(x['idcode']) + '/' + "
        "str(x['ir_length']) for x in d['devices']), d['devices'][0]['manufacturer']['name'])\" " +
        json);
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "3 17 0x4BA00477/4 None/5 0x0362D093/8 ARM Ltd\n");
}

TEST(ToolChainJson, AChainThatCannotBeReadIsStillJsonAndFails) {
    std::string text = testing::ReadWhole(BoardPath("delayed.board"));
    text.erase(text.find("ORBEX.LINKDLY = 3\n"), 18);
    const testing::ToolRun run =
        RunTool("--sim --board " + WriteTemp("undelayed.board", text) + " chain --json");
    EXPECT_EQ(run.exitCode, 1);
    const std::string json = WriteTemp("problem.json", run.out);
    const testing::ToolRun parsed = RunWithErrors(
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "print(d['problem'], d['late_bits'], len(d['devices']))\" " +
        json);
    EXPECT_EQ(parsed.out, "the instruction registers do not capture ...01 3 0\n");
}

TEST(ToolChainOpenocd, TapsAreDeclaredNearestTdoFirstWithTheirIrLengthsAndIdcodes) {
    const testing::ToolRun run =
        RunTool("--sim --board " + BoardPath("example.board") + " chain --format openocd");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t first = run.out.find("jtag newtap dev2 tap -irlen 8 -expected-id 0x0362D093");
    const size_t second = run.out.find("jtag newtap dev1 tap -irlen 5  ;#");
    const size_t third = run.out.find("jtag newtap dev0 tap -irlen 4 -expected-id 0x4BA00477");
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_LT(first, second) << run.out;
    EXPECT_LT(second, third) << run.out;
    EXPECT_NE(
        run.out.find("# Scan chain as read by jsc-host. Declared nearest the probe's TDO first"),
        std::string::npos)
        << run.out;
    // A format it does not know is a usage mistake.
    const testing::ToolRun bad =
        RunTool("--sim --board " + BoardPath("example.board") + " chain --format xml");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--format takes text, json or openocd"), std::string::npos) << bad.err;
}

// Scans' captures and the identity record as JSON, for scripts.
TEST(ToolJson, ScanCapturesAndTheIdentityRecordParse) {
    const std::string board = BoardPath("example.board");
    struct Case {
        std::string arguments;
        std::string script;  // reads the JSON as d and prints what it checks
        std::string printed;
    };
    const Case cases[] = {
        {"--sim --board " + board + " ir 17 1FFFF --json",
         "print(d['register'], d['bits'], d['captured'])", "ir 17 0x02101\n"},
        {"--sim --board " + board + " dr 8 A5 --json", "print(d['register'], d['bits'], d['out'])",
         "dr 8 0xA5\n"},
        {"--lib " LP3_COMPONENT_PATH " info --json",
         "print(d['record_version'] > 0, 'product' in d['texts'])", "True True\n"},
    };
    for (const Case& c : cases) {
        const testing::ToolRun run = RunTool(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << c.arguments << ": " << run.err;
        const std::string json = WriteTemp("scan.json", run.out);
        const testing::ToolRun parsed =
            RunWithErrors("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); " +
                          c.script + "\" " + json);
        EXPECT_EQ(parsed.out, c.printed) << c.arguments << ": " << run.out;
    }
}

}  // namespace
}  // namespace lp3::tool
