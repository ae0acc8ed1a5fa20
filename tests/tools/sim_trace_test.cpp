// The virtual probe's trace of a chain read, as `jsc-host --sim --trace`
// writes it: every line stamped like the tracing shim's, and the thousands
// of queue polls of each wait for an answer folded into a line or two.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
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

// "%8llu us <call>" with " (xN)" after it for a run of N > 1; nothing else.
std::optional<Stamped> Parse(const std::string& raw) {
    const size_t unit = raw.find(" us ");
    const size_t digits = raw.find_first_not_of(' ');
    if (unit == std::string::npos || unit < 8 || digits >= unit ||
        raw.find_first_not_of("0123456789", digits) != unit) {
        return std::nullopt;
    }
    Stamped line{std::stoull(raw.substr(digits, unit - digits)), raw.substr(unit + 4), 1};
    if (line.call.empty()) {
        return std::nullopt;
    }
    const size_t count = line.call.rfind(" (x");
    if (count != std::string::npos && line.call.back() == ')') {
        const std::string number = line.call.substr(count + 3, line.call.size() - count - 4);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(number) < 2) {
            return std::nullopt;
        }
        line.count = std::stoul(number);
        line.call.resize(count);
    }
    return line;
}

TEST(SimTrace, AChainReadIsStampedWithPollsFolded) {
    const std::string path = TempPath("sim_chain_trace.txt");
    std::remove(path.c_str());
    const testing::ToolRun run = RunTool("--sim --trace " + path + " chain");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = ReadWhole(path);
    std::remove(path.c_str());

    std::vector<Stamped> lines;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        std::optional<Stamped> line = Parse(raw);
        if (!line) {
            FAIL() << "not a stamped line: " << raw;
        }
        if (!lines.empty()) {
            EXPECT_GE(line->micros, lines.back().micros) << "the clock went back: " << raw;
        }
        lines.push_back(*line);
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
