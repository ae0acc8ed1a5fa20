// Checked captures in batches, end to end on the virtual probe: a mismatch
// in the middle of a long file ends svf and run exactly as checking each
// capture does; a fault raised mid-batch is reported at the first capture
// the failed batch kept from the tool; and through libftdi1 over the
// virtual USB bus a batched file costs a few bulk transfers, a file of
// printed captures one each way per capture.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"
#include "tools/board_file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/component.h"
#include "tools/platform.h"
#include "tools/run_file.h"
#include "tools/svf_command.h"
#include "tools/virtual_probe.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::ReadWhole;
using testing::RunTool;
using testing::TempPath;
using testing::WriteTemp;

// Device 2 of the example board is nearest TDO: after reset the first 32
// bits out are its IDCODE.
constexpr const char* kIdcode = "0362D093";
constexpr const char* kWrongIdcode = "0362D092";

std::string RunLines(int count, int wrongAt) {
    std::string text;
    for (int line = 1; line <= count; ++line) {
        text += std::string("dr 32 0 --device 2 --expect ") +
                (line == wrongAt ? kWrongIdcode : kIdcode) + "\n";
    }
    return text;
}

// Line 1 resets; every other line reads the IDCODE.
std::string SvfLines(int count, int wrongAt) {
    std::string text = "STATE RESET;\n";
    for (int line = 2; line <= count; ++line) {
        text += std::string("SDR 32 TDI (FFFFFFFF) TDO (") +
                (line == wrongAt ? kWrongIdcode : kIdcode) + ") MASK (FFFFFFFF);\n";
    }
    return text;
}

struct MismatchCase {
    const char* command;  // "run" or "svf"
    std::string text;
    std::string message;  // as printed at the mismatch
    std::string lastPrinted;
    std::string firstNotPrinted;
};

TEST(CaptureBatchE2e, AMismatchInALongFileEndsItAsCheckingEachCaptureDoes) {
    const int wrongAt = 1234;
    const MismatchCase cases[] = {
        {"run", RunLines(3000, wrongAt),
         "line 1234: the capture does not match: expected 0362D092, captured 0362D093, mask "
         "FFFFFFFF\n",
         "\n1234: dr captured 32 bits: 0362D093\n", "\n1235: "},
        {"svf", SvfLines(3000, wrongAt),
         ":1234:1: SDR 32: TDO mismatch\n  expected 0362D092\n  captured 0362D093\n  mask     "
         "FFFFFFFF\n",
         "svf: 1233 of 3000 commands, 1233 TDO checks, 1 mismatch\n", ""},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string path = WriteTemp(std::string("batched.") + c.command, c.text);
        const std::string head = "--sim --board " + BoardPath("example.board") + " " + c.command;
        const testing::ToolRun batched = RunTool(head + " " + path);
        const testing::ToolRun each = RunTool(head + " --check-each " + path);
        std::remove(path.c_str());
        EXPECT_EQ(batched.exitCode, 1) << batched.err;
        EXPECT_NE(batched.err.find(c.message), std::string::npos) << batched.err;
        EXPECT_NE(batched.out.find(c.lastPrinted), std::string::npos) << batched.out.substr(0, 200);
        if (!c.firstNotPrinted.empty()) {
            EXPECT_EQ(batched.out.find(c.firstNotPrinted), std::string::npos);
        }
        EXPECT_EQ(batched.exitCode, each.exitCode);
        EXPECT_EQ(batched.out, each.out);
        EXPECT_EQ(batched.err, each.err);
    }
}

using ScheduleFaultFn = int (*)(unsigned device, unsigned fault, unsigned long long cycles);
constexpr unsigned kCableDisconnect = 0;  // the virtual probe's first probe condition

// The component and the virtual probe in this process, so that a fault can
// be scheduled once the board is in.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadVirtualProbe(LP3SIM_LIBRARY_PATH, &probe_, &error)) << error;
        ASSERT_TRUE(LoadComponent(LP3_COMPONENT_PATH, &component_, &error)) << error;
        ASSERT_TRUE(ReadBoardFile(BoardPath("example.board"), &board_, &error)) << error;
        schedule_ =
            reinterpret_cast<ScheduleFaultFn>(FindSymbol(probe_.library, "lp3sim_ScheduleFault"));
        ASSERT_NE(schedule_, nullptr);
        options_.sim = true;
    }
    void TearDown() override { UnloadComponent(&component_); }

    // The board afresh, the cable cut after `cycles` TCK cycles.
    void CutAfter(unsigned long long cycles) {
        ASSERT_EQ(probe_.loadBoardText(board_.text.c_str()), 0);
        ASSERT_EQ(schedule_(0, kCableDisconnect, cycles), 0);
    }

    struct Outcome {
        int code = -1;
        std::string out;
        std::string err;
    };

    Outcome Run(const std::string& text, bool checkEach, unsigned long long cutAfter) {
        const std::string path = WriteTemp("cut.run", text);
        std::vector<std::string> args{path};
        if (checkEach) {
            args.push_back("--check-each");
        }
        std::istringstream none;
        std::ostringstream out;
        std::ostringstream err;
        CommandFile file;
        EXPECT_EQ(LoadCommandFile(args, none, &file, err), 0) << err.str();
        std::remove(path.c_str());
        CutAfter(cutAfter);
        Outcome o;
        o.code = RunCommandFile(
            file, component_, board_, options_, [](uint64_t) {}, out, err);
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    Outcome Play(const std::string& text, bool checkEach, unsigned long long cutAfter) {
        const std::string path = WriteTemp("cut.svf", text);
        std::vector<std::string> args{path};
        if (checkEach) {
            args.push_back("--check-each");
        }
        args.push_back("--quiet");
        std::ostringstream out;
        std::ostringstream err;
        SvfJob job;
        EXPECT_EQ(PrepareSvf(args, &job, err), 0) << err.str();
        CutAfter(cutAfter);
        Outcome o;
        o.code = RunInSession(component_, board_, options_, err,
                              [&](Session& session, ChainView&, Failure* failure) {
                                  return RunSvf(session, job, out, err, failure) == JSC_OK ? 0 : 1;
                              });
        std::remove(path.c_str());
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    VirtualProbe probe_;
    Component component_;
    Board board_;
    Options options_;
    ScheduleFaultFn schedule_ = nullptr;
};

// The line a failure names in "...: line N: dr failed".
int FailedLine(const std::string& err, const std::string& what) {
    const size_t at = err.find(": " + what + " failed");
    if (at == std::string::npos) {
        return -1;
    }
    const size_t from = err.rfind("line ", at);
    return from == std::string::npos ? -1 : std::stoi(err.substr(from + 5, at - from - 5));
}

// The cable is cut some way into 3000 captures: checking each names the
// capture it came in; in batches the run names the first capture of the
// batch that failed, and printed every line before it and none after.
TEST_F(InProcess, AFaultMidBatchIsReportedAtTheFirstCaptureNotDelivered) {
    const unsigned long long cut = 100000;
    const std::string text = RunLines(3000, 0);
    const Outcome each = Run(text, true, cut);
    const Outcome batched = Run(text, false, cut);
    for (const Outcome* o : {&each, &batched}) {
        EXPECT_EQ(o->code, 1) << o->err;
        EXPECT_NE(o->err.find("ScanInOut: JSC_ERR_CABLE_DISCONNECTED (-183)"), std::string::npos)
            << o->err;
    }
    const int eachLine = FailedLine(each.err, "dr");
    const int batchedLine = FailedLine(batched.err, "dr");
    std::printf("[ figures  ] cable cut: run fails at line %d checking each, %d in batches\n",
                eachLine, batchedLine);
    ASSERT_GT(eachLine, 100) << each.err;  // well past the connect
    ASSERT_LT(eachLine, 2900) << each.err;
    EXPECT_GT(batchedLine, 1) << batched.err;
    EXPECT_LE(batchedLine, eachLine) << batched.err;
    // Lines built by appending: GCC 12 at -O3 warns falsely on a literal
    // plus a temporary string.
    std::string last = "\n";
    last += std::to_string(batchedLine - 1);
    last += ": dr captured 32 bits: ";
    last += kIdcode;
    last += "\n";
    EXPECT_NE(batched.out.find(last), std::string::npos);
    std::string failed = "\n";
    failed += std::to_string(batchedLine);
    failed += ": ";
    EXPECT_EQ(batched.out.find(failed), std::string::npos);
    EXPECT_EQ(batched.out.find("run: "), std::string::npos);
    // A component without the extension is driven through the table's
    // capture: the run fails where checking each does.
    const Component withExtension = component_;
    component_.deferScanInOut = nullptr;
    component_.syncDeferred = nullptr;
    const Outcome written = Run(text, false, cut);
    component_ = withExtension;
    EXPECT_EQ(FailedLine(written.err, "dr"), eachLine) << written.err;
    EXPECT_EQ(written.out, each.out);

    // The same in SVF.
    const std::string svf = SvfLines(3000, 0);
    const Outcome svfEach = Play(svf, true, cut);
    const Outcome svfBatched = Play(svf, false, cut);
    const int svfEachLine = FailedLine(svfEach.err, "SDR");
    const int svfBatchedLine = FailedLine(svfBatched.err, "SDR");
    std::printf("[ figures  ] cable cut: svf fails at line %d checking each, %d in batches\n",
                svfEachLine, svfBatchedLine);
    EXPECT_EQ(svfBatched.code, 1);
    ASSERT_GT(svfEachLine, 100) << svfEach.err;
    EXPECT_GT(svfBatchedLine, 2) << svfBatched.err;
    EXPECT_LE(svfBatchedLine, svfEachLine) << svfBatched.err;
    EXPECT_NE(svfBatched.err.find("ScanInOut: JSC_ERR_CABLE_DISCONNECTED (-183)"),
              std::string::npos)
        << svfBatched.err;
}

// What the virtual USB bus counted for one run of the tool.
struct BusCounts {
    long bulkOut = -1;
    long answers = -1;  // bulk INs that carried answer bytes
};

class OverTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = (std::filesystem::path(JSC_HOST_PATH).parent_path() / "sim" / "usb").string();
        if (!std::filesystem::exists(bus_ + "/libusb-1.0.so.0")) {
            GTEST_SKIP() << "no virtual USB bus in this build";
        }
        void* libftdi = dlopen("libftdi1.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (libftdi == nullptr) {
            GTEST_SKIP() << "libftdi1.so.2 is not installed";
        }
        dlclose(libftdi);
    }

    // Runs the tool on the file through libftdi1 over the virtual bus.
    BusCounts Counts(const std::string& command, const std::string& text) {
        const std::string board = BoardPath("example.board");
        const std::string path = WriteTemp("bus." + command, text);
        const std::string counts = TempPath("bus.counts");
        std::remove(counts.c_str());
        const testing::ToolRun run = RunTool("--board " + board + " " + command + " " + path, 0,
                                             "LP3USB_COUNTS_FILE=" + counts +
                                                 " LP3_USB_BACKEND=libftdi LP3SIM_BOARD=" + board +
                                                 " LD_LIBRARY_PATH=" + bus_);
        std::remove(path.c_str());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::istringstream in(ReadWhole(counts));
        std::remove(counts.c_str());
        BusCounts got;
        std::string name;
        long value = 0;
        long bulkIn = 0;
        long empty = 0;
        while (in >> name >> value) {
            got.bulkOut = name == "bulk_out" ? value : got.bulkOut;
            bulkIn = name == "bulk_in" ? value : bulkIn;
            empty = name == "empty_in" ? value : empty;
        }
        got.answers = bulkIn - empty;
        return got;
    }

    std::string bus_;
};

// The cost of the captures beyond one, so that the connect and the
// detection of the chain, the same in both, drop out.
TEST_F(OverTheBus, BatchedChecksCostAFewTransfersPrintedCapturesOneEach) {
    const int checks = 10000;
    const int printed = 2000;
    std::string printedLines;
    for (int k = 0; k < printed; ++k) {
        printedLines += "dr 32 0 --device 2\n";
    }
    const BusCounts oneRun = Counts("run", RunLines(1, 0));
    const BusCounts manyRun = Counts("run", RunLines(checks, 0));
    const BusCounts onePrinted = Counts("run", "dr 32 0 --device 2\n");
    const BusCounts manyPrinted = Counts("run", printedLines);
    const BusCounts oneSvf = Counts("svf", SvfLines(2, 0));
    const BusCounts manySvf = Counts("svf", SvfLines(checks + 1, 0));
    const struct {
        const char* what;
        BusCounts one, many;
    } batched[] = {{"run with expect", oneRun, manyRun}, {"svf with TDO", oneSvf, manySvf}};
    for (const auto& b : batched) {
        std::printf("[ figures  ] %s, %d captures beyond the first: %ld bulk OUT, %ld answers\n",
                    b.what, checks - 1, b.many.bulkOut - b.one.bulkOut,
                    b.many.answers - b.one.answers);
        EXPECT_LE(b.many.bulkOut - b.one.bulkOut, 60) << b.what;
        EXPECT_LE(b.many.answers - b.one.answers, 60) << b.what;
    }
    EXPECT_EQ(manyPrinted.bulkOut - onePrinted.bulkOut, printed - 1);
    EXPECT_EQ(manyPrinted.answers - onePrinted.answers, printed - 1);
}

}  // namespace
}  // namespace lp3::tool
