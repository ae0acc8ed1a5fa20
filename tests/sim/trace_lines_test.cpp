// The trace writer the tracing shim and the virtual probe's library share:
// stamps in microseconds since the trace began, runs of identical polls
// folded into one line with their count, and a run still open written when
// the trace ends or moves to another file.
#include "sim/trace_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lp3::sim {
namespace {

std::string ReadBack(const std::string& path) {
    std::ifstream file(path);  // text mode: the lines as written, on every platform
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One step of a case: a line at a time, or (text null) the trace's end.
struct Step {
    uint64_t nanos;
    const char* text;
};

constexpr uint64_t kBegan = 5'000'000;  // the clock's reading at the start
constexpr const char* kEnd = nullptr;
constexpr const char* kIdle = "GetQueueStatus h1 0x0 -> 0";
constexpr const char* kWaiting = "GetQueueStatus h1 0x7 -> 0";
constexpr const char* kOther = "GetQueueStatus h2 0x0 -> 0";
constexpr const char* kWrite = "Write h1 0x1 0x1 -> 0 : 87";
constexpr const char* kRead = "Read h1 0x2 0x2 -> 0 : fa 00";

TEST(TraceLines, StampsAndFoldsAsTheCasesSay) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* expected;
    } cases[] = {
        {"stamps are whole microseconds since the start, eight wide",
         {{kBegan + 999, kWrite}, {kBegan + 1000, kWrite}, {kBegan + 12'345'678'000, kRead}},
         "       0 us Write h1 0x1 0x1 -> 0 : 87\n"
         "       1 us Write h1 0x1 0x1 -> 0 : 87\n"
         "12345678 us Read h1 0x2 0x2 -> 0 : fa 00\n"},
        {"a run of identical polls is one line at its first poll's time",
         {{kBegan + 10'000, kIdle},
          {kBegan + 20'000, kIdle},
          {kBegan + 30'000, kIdle},
          {kBegan + 40'000, kWrite},
          {kBegan + 50'000, kEnd}},
         "      10 us GetQueueStatus h1 0x0 -> 0 (x3)\n"
         "      40 us Write h1 0x1 0x1 -> 0 : 87\n"},
        {"a poll that differs ends the run; a lone poll has no count",
         {{kBegan + 1000, kIdle},
          {kBegan + 2000, kIdle},
          {kBegan + 3000, kWaiting},
          {kBegan + 4000, kOther},
          {kBegan + 5000, kOther},
          {kBegan + 6000, kIdle},
          {kBegan + 7000, kWrite}},
         "       1 us GetQueueStatus h1 0x0 -> 0 (x2)\n"
         "       3 us GetQueueStatus h1 0x7 -> 0\n"
         "       4 us GetQueueStatus h2 0x0 -> 0 (x2)\n"
         "       6 us GetQueueStatus h1 0x0 -> 0\n"
         "       7 us Write h1 0x1 0x1 -> 0 : 87\n"},
        {"a run still open when the trace ends is written",
         {{kBegan, kWrite}, {kBegan + 8000, kIdle}, {kBegan + 9000, kIdle}, {kBegan + 9500, kEnd}},
         "       0 us Write h1 0x1 0x1 -> 0 : 87\n"
         "       8 us GetQueueStatus h1 0x0 -> 0 (x2)\n"},
        {"only polls fold: identical moves each keep their line",
         {{kBegan + 1000, kRead}, {kBegan + 2000, kRead}},
         "       1 us Read h1 0x2 0x2 -> 0 : fa 00\n"
         "       2 us Read h1 0x2 0x2 -> 0 : fa 00\n"},
        {"after the end nothing more is written",
         {{kBegan, kIdle}, {kBegan, kEnd}, {kBegan + 1000, kWrite}, {kBegan + 2000, kEnd}},
         "       0 us GetQueueStatus h1 0x0 -> 0\n"},
        {"a clock behind the start stamps 0",
         {{kBegan - 1000, kWrite}},
         "       0 us Write h1 0x1 0x1 -> 0 : 87\n"},
    };
    const std::string path = ::testing::TempDir() + "trace_lines.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        TraceLines lines;
        OpenTraceLines(lines, out, kBegan);
        for (const Step& step : c.steps) {
            if (step.text == kEnd) {
                CloseTraceLines(lines);
            } else {
                PutTraceLine(lines, step.nanos, step.text);
            }
        }
        CloseTraceLines(lines);
        EXPECT_EQ(ReadBack(path), c.expected);
    }
    std::remove(path.c_str());
}

// A trace moved to another file writes the old file's open run there, and
// the new file's stamps start again from its own start.
TEST(TraceLines, ANewFileTakesNoneOfTheOldRun) {
    const std::string first = ::testing::TempDir() + "trace_lines_1.txt";
    const std::string second = ::testing::TempDir() + "trace_lines_2.txt";
    TraceLines lines;
    OpenTraceLines(lines, std::fopen(first.c_str(), "w"), kBegan);
    ASSERT_NE(lines.out, nullptr);
    PutTraceLine(lines, kBegan + 1000, kIdle);
    PutTraceLine(lines, kBegan + 2000, kIdle);
    OpenTraceLines(lines, std::fopen(second.c_str(), "w"), kBegan + 50'000);
    ASSERT_NE(lines.out, nullptr);
    PutTraceLine(lines, kBegan + 53'000, kIdle);
    CloseTraceLines(lines);
    EXPECT_EQ(ReadBack(first), "       1 us GetQueueStatus h1 0x0 -> 0 (x2)\n");
    EXPECT_EQ(ReadBack(second), "       3 us GetQueueStatus h1 0x0 -> 0\n");
    std::remove(first.c_str());
    std::remove(second.c_str());
}

}  // namespace
}  // namespace lp3::sim
