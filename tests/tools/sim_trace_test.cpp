// The virtual probe's trace of a chain read, as `jsc-host --sim --trace`
// writes it: every line stamped like the tracing shim's, and the thousands
// of queue polls of each wait for an answer folded into a line or two.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

using testing::ReadWhole;
using testing::RunTool;
using testing::TempPath;

struct Stamped {
    unsigned long long micros = 0;
    std::string call;  // the line after its stamp, without a count
    unsigned long count = 1;
};

TEST(SimTrace, AChainReadIsStampedWithPollsFolded) {
    const std::string path = TempPath("sim_chain_trace.txt");
    std::remove(path.c_str());
    const testing::ToolRun run = RunTool("--sim --trace " + path + " chain");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = ReadWhole(path);
    std::remove(path.c_str());

    // Eight columns of microseconds at least, " us ", the call, a count.
    const std::regex shape("^( {0,7}\\d+) us (.*?)(?: \\(x(\\d+)\\))?$");
    std::vector<Stamped> lines;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        std::smatch m;
        if (!std::regex_match(raw, m, shape) || m[1].length() < 8) {
            FAIL() << "not a stamped line: " << raw;
        }
        Stamped line{std::stoull(m[1]), m[2], m[3].matched ? std::stoul(m[3]) : 1ul};
        if (m[3].matched) {
            EXPECT_GT(line.count, 1ul) << "a count is written only for a run: " << raw;
        }
        if (!lines.empty()) {
            EXPECT_GE(line.micros, lines.back().micros) << "the clock went back: " << raw;
        }
        lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().call.rfind("CreateDeviceInfoList ", 0), 0u) << lines.front().call;
    EXPECT_EQ(lines.back().call.rfind("Close ", 0), 0u) << lines.back().call;

    unsigned long polls = 0;
    unsigned long folded = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool poll = lines[i].call.rfind("GetQueueStatus ", 0) == 0;
        if (!poll) {
            EXPECT_EQ(lines[i].count, 1ul) << "only polls fold: " << lines[i].call;
            continue;
        }
        polls += lines[i].count;
        folded += lines[i].count > 1 ? 1 : 0;
        if (i > 0) {
            EXPECT_NE(lines[i].call, lines[i - 1].call) << "an unfolded run at line " << i + 1;
        }
    }
    std::printf("[ figures  ] --sim chain trace: %zu lines, %zu bytes, %lu polls in %lu runs\n",
                lines.size(), text.size(), polls, folded);
    EXPECT_GT(folded, 0ul);
    // Unfolded the same read is tens of thousands of lines, nearly all polls.
    EXPECT_LT(lines.size(), 1000u);
}

}  // namespace
}  // namespace lp3::tool
