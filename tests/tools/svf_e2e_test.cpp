// jsc-host svf against the virtual chains: IDCODEs with masks, headers and
// trailers addressing each device in turn, RUNTEST counted in TCK cycles and
// STATE paths followed on the wire (from the waveform dump), a 4 Mbit
// program-and-verify file with and without a wrong bit, and files refused
// before anything is sent.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"
#include "tools/svf_tap.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::ReadWhole;
using testing::RunTool;
using testing::TempPath;
using testing::WriteTemp;

std::string SvfBoard(const std::string& name) {
    return std::string(LP3_SVF_DIR) + "/" + name;
}

struct Device {
    uint32_t irLength;
    std::optional<uint32_t> idcode;
};

struct Chain {
    const char* board;            // under boards/
    std::vector<Device> devices;  // nearest the probe's TDI first
    uint32_t linkDelay;
};

void PrintTo(const Chain* chain, std::ostream* os) {
    *os << chain->board;
}

const Chain kExample{"example.board", {{4, 0x4BA00477}, {5, std::nullopt}, {8, 0x0362D093}}, 0};
const Chain kDelayed{
    "delayed.board", {{6, 0x2BA01477}, {3, std::nullopt}, {7, 0x06E5E0DD}, {2, std::nullopt}}, 3};

using BitVector = std::vector<uint8_t>;

void AppendValue(BitVector* bits, uint64_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        bits->push_back(static_cast<uint8_t>((value >> i) & 1u));
    }
}

std::string Hex(const BitVector& bits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const size_t digits = (bits.size() + 3) / 4;
    std::string text(digits, '0');
    for (size_t d = 0; d < digits; ++d) {
        unsigned v = 0;
        for (size_t b = 0; b < 4 && d * 4 + b < bits.size(); ++b) {
            v |= static_cast<unsigned>(bits[d * 4 + b]) << b;
        }
        text[digits - 1 - d] = kDigits[v];
    }
    return text;
}

std::string Ones(uint32_t count) {
    return Hex(BitVector(count, 1));
}

std::string HexValue(uint64_t value, uint32_t count) {
    BitVector bits;
    AppendValue(&bits, value, count);
    return Hex(bits);
}

testing::ToolRun PlayFile(const std::string& board, const std::string& text,
                          const std::string& extra = "") {
    const std::string path = WriteTemp("play.svf", text);
    testing::ToolRun run = RunTool("--sim --board " + board + " " + extra + " svf " + path);
    std::remove(path.c_str());
    return run;
}

class SvfOnBoards : public ::testing::TestWithParam<const Chain*> {};

// The data registers after reset, nearest TDO first: IDCODE or a BYPASS bit.
TEST_P(SvfOnBoards, IdcodesCheckedThroughTheirMasks) {
    const Chain& chain = *GetParam();
    BitVector expected;
    BitVector mask;
    BitVector wrongInMask;  // a bit off where the mask looks
    for (size_t k = chain.devices.size(); k-- > 0;) {
        const Device& d = chain.devices[k];
        if (d.idcode) {
            // The version nibble is not compared: a wrong one must pass.
            AppendValue(&expected, *d.idcode ^ 0xA0000000u, 32);
            AppendValue(&mask, 0x0FFFFFFFu, 32);
        } else {
            AppendValue(&expected, 0, 1);
            AppendValue(&mask, 1, 1);
        }
    }
    wrongInMask = expected;
    wrongInMask[1] ^= 1;  // the IDCODE nearest TDO has bit 1 set: 0x...93 or 0x...DD
    const uint32_t n = static_cast<uint32_t>(expected.size());
    const std::string file = "! IDCODEs\nTRST OFF;\nSTATE RESET;\nSDR " + std::to_string(n) +
                             " TDI (" + Ones(n) + ")\n  TDO (" + Hex(expected) + ")\n  MASK (" +
                             Hex(mask) + ");\nSDR " + std::to_string(n) + " TDO (" +
                             Hex(wrongInMask) + ");\n";
    const testing::ToolRun run = PlayFile(BoardPath(chain.board), file);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("play.svf:7:1: SDR " + std::to_string(n) + ": TDO mismatch"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("expected " + Hex(wrongInMask)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("mask     " + Hex(mask)), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("2 TDO checks, 1 mismatch"), std::string::npos) << run.out;
    // The first check alone passes.
    const size_t cut = file.find("SDR", file.find("MASK"));
    const testing::ToolRun first = PlayFile(BoardPath(chain.board), file.substr(0, cut));
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("1 TDO check, 0 mismatches"), std::string::npos) << first.out;
}

// Each device in turn between a header (the devices nearer TDO) and a
// trailer (those nearer TDI): its IDCODE through its IDCODE instruction, or
// a value written into its general data register and read back. Odd
// devices get their DR header and trailer checked, so they go in the data.
TEST_P(SvfOnBoards, HeadersAndTrailersAddressEachDevice) {
    const Chain& chain = *GetParam();
    const size_t n = chain.devices.size();
    std::string file = "TRST OFF;\nSTATE RESET;\nENDIR IRPAUSE;\nENDDR DRPAUSE;\n";
    size_t checks = 0;
    for (size_t k = 0; k < n; ++k) {
        uint32_t irAfter = 0;
        uint32_t irBefore = 0;
        for (size_t j = 0; j < n; ++j) {
            (j > k ? irAfter : irBefore) += j == k ? 0 : chain.devices[j].irLength;
        }
        const uint32_t after = static_cast<uint32_t>(n - 1 - k);
        const uint32_t before = static_cast<uint32_t>(k);
        const auto ones = [](uint32_t count) {
            return count == 0 ? std::string() : " TDI (" + Ones(count) + ")";
        };
        file += "HIR " + std::to_string(irAfter) + ones(irAfter) + ";\nTIR " +
                std::to_string(irBefore) + ones(irBefore) + ";\n";
        const auto checked = [&](uint32_t count) {
            if (count == 0) {
                return std::string();
            }
            return ones(count) + (k % 2 == 1 ? " TDO (" + HexValue(0, count) + ")" : "");
        };
        file += "HDR " + std::to_string(after) + checked(after) + ";\nTDR " +
                std::to_string(before) + checked(before) + ";\n";
        const Device& d = chain.devices[k];
        const uint32_t ir = d.irLength;
        if (d.idcode) {
            file += "SIR " + std::to_string(ir) + " TDI (" + HexValue((1u << ir) - 2u, ir) +
                    ");\nSDR 32 TDI (00000000) TDO (" + HexValue(*d.idcode, 32) + ");\n";
            ++checks;
        } else {
            const uint32_t value = 0xA5C30000u | static_cast<uint32_t>(k);
            file += "SIR " + std::to_string(ir) + " TDI (" + HexValue(1, ir) + ");\nSDR 32 TDI (" +
                    HexValue(value, 32) + ");\nSDR 32 TDI (00000000) TDO (" + HexValue(value, 32) +
                    ") MASK (FFFFFFFF);\n";
            ++checks;
        }
    }
    const testing::ToolRun run = PlayFile(BoardPath(chain.board), file);
    EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << file;
    EXPECT_NE(run.out.find(std::to_string(checks) + " TDO checks, 0 mismatches"), std::string::npos)
        << run.out;
    // A header one bit short puts every device's data one place off.
    const size_t header = file.find("HDR 1");
    ASSERT_NE(header, std::string::npos);
    std::string shifted = file;
    shifted.replace(header, 5, "HDR 2 TDI (3);\n!");
    const testing::ToolRun off = PlayFile(BoardPath(chain.board), shifted);
    EXPECT_EQ(off.exitCode, 1) << off.err;
    EXPECT_NE(off.err.find("TDO mismatch"), std::string::npos) << off.err;
}

// The waveform's TCK rising edges, each with the TMS level and whether
// TRSTn (active low, its wire named by the board) held the chain in reset.
struct Edge {
    int tms;
    bool reset;
};

std::vector<Edge> EdgesOf(const std::string& vcd) {
    std::map<std::string, std::string> idOf;
    std::istringstream in(vcd);
    std::string line;
    while (std::getline(in, line) && line.find("$enddefinitions") == std::string::npos) {
        std::istringstream words(line);
        std::string var, wire, width, id, name;
        if (words >> var >> wire >> width >> id >> name && var == "$var") {
            idOf[name] = id;
        }
    }
    const std::string tck = idOf["TCK"];
    const std::string tms = idOf["TMS"];
    const std::string trst = idOf["TRSTn"];
    std::vector<Edge> edges;
    int tckLevel = 0;
    int tmsLevel = 0;
    int trstLevel = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '$') {
            continue;
        }
        const int level = line[0] == '1' ? 1 : 0;
        const std::string id = line.substr(1);
        if (id == tms) {
            tmsLevel = level;
        } else if (id == trst) {
            trstLevel = level;
        } else if (id == tck) {
            if (level == 1 && tckLevel == 0) {
                edges.push_back(Edge{tmsLevel, trstLevel == 0});
            }
            tckLevel = level;
        }
    }
    return edges;
}

// TCK cycles the file cost beyond the baseline file (the connect and the
// disconnect are the same in both).
long CyclesOf(const Chain& chain, const std::string& text) {
    const std::string vcd = TempPath("cycles.vcd");
    const testing::ToolRun run = PlayFile(BoardPath(chain.board), text, "--vcd " + vcd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const long count = static_cast<long>(EdgesOf(ReadWhole(vcd)).size());
    std::remove(vcd.c_str());
    return count;
}

struct RunTestCase {
    const char* commands;
    long cycles;  // beyond the baseline on a board without link delay
    long moves;   // moves that each add the link delay's idle clocks
};

TEST_P(SvfOnBoards, RunTestFormsCountedInTckCycles) {
    const Chain& chain = *GetParam();
    const std::string head = "TRST OFF;\nSTATE RESET;\nSTATE IDLE;\n";
    const RunTestCase cases[] = {
        {"RUNTEST 100 TCK;", 100, 0},
        // IDLE to DRPAUSE is 4 clocks, back 3.
        {"RUNTEST DRPAUSE 20 TCK ENDSTATE IDLE;", 4 + 20 + 3, 2},
        // No FREQUENCY: the time is clocked at the fastest clock, 30 MHz.
        {"RUNTEST 1E-5 SEC;", 300, 0},
        {"RUNTEST 5 TCK 1E-6 SEC;", 30, 0},
        {"RUNTEST 1000 SCK 2E-6 SEC;", 60, 0},
        // The run state and the end state carry over to the next RUNTEST.
        {"RUNTEST IDLE 10 TCK ENDSTATE DRPAUSE;\nRUNTEST 7 TCK;", 10 + 4 + 3 + 7 + 4 + 3, 4},
        {"RUNTEST IRPAUSE 3 TCK 1E-6 SEC MAXIMUM 1 SEC ENDSTATE RESET;", 5 + 30 + 7 + 1, 3},
    };
    const long baseline = CyclesOf(chain, head + "STATE IDLE;\n");
    for (const RunTestCase& c : cases) {
        const long extra = CyclesOf(chain, head + c.commands + "\nSTATE IDLE;\n") - baseline;
        EXPECT_EQ(extra, c.cycles + c.moves * chain.linkDelay) << c.commands;
    }
    // At 1 MHz a millisecond is a thousand clocks.
    const std::string slow = head + "FREQUENCY 1E6 HZ;\n";
    EXPECT_EQ(CyclesOf(chain, slow + "RUNTEST 1E-3 SEC;\n") - CyclesOf(chain, slow), 1000);
    // 7.49 MHz runs at 6 MHz, the step below 7.5 MHz: the millisecond is
    // clocked at the clock the bridge runs.
    const std::string between = head + "FREQUENCY 7.49E6 HZ;\n";
    EXPECT_EQ(CyclesOf(chain, between + "RUNTEST 1E-3 SEC;\n") - CyclesOf(chain, between), 6000);
}

// Device 0's TAP (the one the waveform's TMS drives first) visits exactly
// the states the path lists, one per clock, except that a move into a Pause
// state holds it for the link delay's clocks before the path goes on (the
// register keeps its value there).
TEST_P(SvfOnBoards, StatePathsAreClockedStateByState) {
    const Chain& chain = *GetParam();
    using S = TapState;
    const struct {
        const char* text;
        std::vector<S> visited;  // from IDLE on
    } cases[] = {
        {"STATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;",
         {S::kSelectDr, S::kCaptureDr, S::kExit1Dr, S::kPauseDr}},
        {"STATE DRSELECT DRCAPTURE DRSHIFT DREXIT1 DRUPDATE IDLE;",
         {S::kSelectDr, S::kCaptureDr, S::kShiftDr, S::kExit1Dr, S::kUpdateDr, S::kRunTestIdle}},
        {"STATE DRSELECT IRSELECT IRCAPTURE IREXIT1 IRPAUSE IREXIT2 IRUPDATE DRSELECT DRCAPTURE "
         "DREXIT1 DRUPDATE IDLE;",
         {S::kSelectDr, S::kSelectIr, S::kCaptureIr, S::kExit1Ir, S::kPauseIr, S::kExit2Ir,
          S::kUpdateIr, S::kSelectDr, S::kCaptureDr, S::kExit1Dr, S::kUpdateDr, S::kRunTestIdle}},
        {"STATE IDLE IDLE IDLE;", {S::kRunTestIdle, S::kRunTestIdle, S::kRunTestIdle}},
        {"STATE DRSELECT IRSELECT RESET;", {S::kSelectDr, S::kSelectIr, S::kTestLogicReset}},
    };
    for (const auto& c : cases) {
        const std::string vcd = TempPath("path.vcd");
        const testing::ToolRun run = PlayFile(
            BoardPath(chain.board),
            std::string("TRST OFF;\nSTATE RESET;\nSTATE IDLE;\n") + c.text + "\nSTATE RESET;\n",
            "--vcd " + vcd);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<S> states;
        S state = S::kTestLogicReset;
        for (const Edge& e : EdgesOf(ReadWhole(vcd))) {
            state = e.reset ? S::kTestLogicReset : protocol::NextTapState(state, e.tms != 0);
            states.push_back(state);
        }
        std::remove(vcd.c_str());
        // The path follows a clock in IDLE.
        std::vector<S> want{S::kRunTestIdle};
        for (const S visited : c.visited) {
            const bool pause = visited == S::kPauseDr || visited == S::kPauseIr;
            want.insert(want.end(), pause ? 1 + chain.linkDelay : 1, visited);
        }
        bool found = false;
        for (size_t i = 0; i + want.size() <= states.size() && !found; ++i) {
            found = std::equal(want.begin(), want.end(), states.begin() + i);
        }
        EXPECT_TRUE(found) << c.text;
    }
}

// Paths through Exit1 and shift states play where TDO comes late, and the
// chain answers the scans after them as it should: every IR captures 01,
// then the BYPASS bits hand the data on one clock per device.
TEST_P(SvfOnBoards, ScansAfterPathsThroughExitAndShiftStatesMatch) {
    const Chain& chain = *GetParam();
    BitVector irCapture;
    uint32_t irBits = 0;
    for (size_t k = chain.devices.size(); k-- > 0;) {
        AppendValue(&irCapture, 1, chain.devices[k].irLength);
        irBits += chain.devices[k].irLength;
    }
    const uint32_t n = static_cast<uint32_t>(chain.devices.size());
    const uint32_t drBits = n + 8;
    const std::string checks = "SIR " + std::to_string(irBits) + " TDI (" + Ones(irBits) +
                               ") TDO (" + Hex(irCapture) + ");\nSDR " + std::to_string(drBits) +
                               " TDI (" + HexValue(0xA5, drBits) + ") TDO (" +
                               HexValue(0xA5ull << n, drBits) + ");\n";
    const char* paths[] = {
        "STATE DRSELECT DRCAPTURE DRSHIFT DREXIT1 DRUPDATE IDLE;",
        "STATE DRSELECT DRCAPTURE DRSHIFT DREXIT1 DRPAUSE;",
        "STATE DRSELECT IRSELECT IRCAPTURE IRSHIFT IREXIT1 IRPAUSE IREXIT2 IRUPDATE IDLE;",
        "STATE DRSELECT IRSELECT IRCAPTURE IREXIT1 IRUPDATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;",
    };
    for (const char* path : paths) {
        const testing::ToolRun run =
            PlayFile(BoardPath(chain.board),
                     "TRST OFF;\nSTATE RESET;\nSTATE IDLE;\n" + std::string(path) + "\n" + checks);
        EXPECT_EQ(run.exitCode, 0) << path << "\n" << run.err;
        EXPECT_NE(run.out.find("2 TDO checks, 0 mismatches"), std::string::npos) << path << "\n"
                                                                                 << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, SvfOnBoards, ::testing::Values(&kExample, &kDelayed),
                         [](const auto& param) {
                             return std::string(param.param == &kExample ? "Example" : "Delayed");
                         });

// The program-and-verify file: device 0's configuration register (opcode 5)
// between BYPASS instructions and one-bit headers.
struct ConfigChain {
    const char* board;  // under tests/svf/
    uint32_t irBefore;  // IR bits of the devices nearer TDO than device 0
    uint32_t devicesAfter;
    uint32_t irLength;
};

void PrintTo(const ConfigChain& chain, std::ostream* os) {
    *os << chain.board;
}

constexpr uint32_t kConfigBits = 4194304;

std::string ProgramAndVerify(const ConfigChain& chain, const BitVector& data,
                             std::optional<size_t> wrongBit, size_t* verifyLine) {
    BitVector tdo = data;
    if (wrongBit) {
        tdo[*wrongBit] ^= 1;
    }
    std::string text =
        "! program, then verify by reading back\nTRST OFF;\nSTATE RESET;\nFREQUENCY 3E7 HZ;\n";
    text += "HIR " + std::to_string(chain.irBefore) + " TDI (" + Ones(chain.irBefore) + ");\n";
    text +=
        "HDR " + std::to_string(chain.devicesAfter) + " TDI (" + Ones(chain.devicesAfter) + ");\n";
    text +=
        "SIR " + std::to_string(chain.irLength) + " TDI (" + HexValue(5, chain.irLength) + ");\n";
    text += "SDR " + std::to_string(kConfigBits) + " TDI (";
    const std::string hex = Hex(data);
    // Split across lines as the tools write them.
    for (size_t i = 0; i < hex.size(); i += 64) {
        text += hex.substr(i, 64) + "\n";
    }
    text += ");\nRUNTEST 100 TCK;\n";
    *verifyLine = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    text += "SDR " + std::to_string(kConfigBits) + " TDO (" + Hex(tdo) + ")\n MASK (" +
            Ones(kConfigBits) + ");\n";
    return text;
}

struct Figures {
    long reads = 0;
    long bytesWritten = 0;
    double cpuSeconds = 0.0;
};

Figures TraceFigures(const std::string& trace) {
    Figures f;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        // "  1234 us Write h1 0x10 0x10 -> 0 : ..."
        std::istringstream words(line);
        std::string micros, unit, call, handle, asked, moved;
        words >> micros >> unit >> call >> handle >> asked >> moved;
        if (call == "Read") {
            ++f.reads;
        } else if (call == "Write") {
            f.bytesWritten += std::stol(moved, nullptr, 16);
        }
    }
    return f;
}

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class SvfProgramAndVerify : public ::testing::TestWithParam<ConfigChain> {};

TEST_P(SvfProgramAndVerify, PassesAndAWrongBitFailsAtTheVerifyLine) {
    const ConfigChain& chain = GetParam();
    std::mt19937 random(20240914);
    BitVector data(kConfigBits);
    for (auto& bit : data) {
        bit = static_cast<uint8_t>(random() & 1u);
    }
    size_t verifyLine = 0;
    const std::string good =
        WriteTemp("program.svf", ProgramAndVerify(chain, data, {}, &verifyLine));
    const std::string trace = TempPath("program.trace");
    const double cpuBefore = ChildCpuSeconds();
    const testing::ToolRun run = RunTool("--sim --board " + SvfBoard(chain.board) + " --trace " +
                                         trace + " svf --quiet " + good);
    const double cpu = ChildCpuSeconds() - cpuBefore;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1 TDO check, 0 mismatches"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;  // --quiet: no bar, no notes
    const Figures figures = TraceFigures(ReadWhole(trace));
    std::printf(
        "[ figures  ] %s: %u-bit program and verify (%u bits scanned): %ld reads, %ld "
        "bytes written, %.2f s CPU of the tool\n",
        chain.board, kConfigBits, 2 * kConfigBits, figures.reads, figures.bytesWritten, cpu);
    // The data go out once per scan, each bit one byte's eighth, with a
    // little framing; the check costs its pieces' answers, not one read per
    // command.
    EXPECT_GT(figures.bytesWritten, 2 * kConfigBits / 8);
    EXPECT_LT(figures.bytesWritten, 2 * kConfigBits / 8 + 200000);
    EXPECT_LT(figures.reads, 80);
    std::remove(trace.c_str());
    std::remove(good.c_str());

    const size_t wrongBit = 3000017;
    const std::string bad =
        WriteTemp("program.svf", ProgramAndVerify(chain, data, wrongBit, &verifyLine));
    const testing::ToolRun failed =
        RunTool("--sim --board " + SvfBoard(chain.board) + " svf --quiet " + bad);
    std::remove(bad.c_str());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("program.svf:" + std::to_string(verifyLine) + ":1: SDR " +
                              std::to_string(kConfigBits) + ": TDO mismatch at bit " +
                              std::to_string(wrongBit) + " (1 of"),
              std::string::npos)
        << failed.err;
}

INSTANTIATE_TEST_SUITE_P(Boards, SvfProgramAndVerify,
                         ::testing::Values(ConfigChain{"config.board", 13, 2, 4},
                                           ConfigChain{"config_delayed.board", 12, 3, 6}),
                         [](const auto& param) {
                             return std::string(param.param.irBefore == 13 ? "Example" : "Delayed");
                         });

struct RefusedFile {
    const char* name;
    const char* text;
    const char* where;  // "file:line:column: message" as printed
};

void PrintTo(const RefusedFile& c, std::ostream* os) {
    *os << c.name << ", " << c.where;
}

class SvfRefused : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(SvfRefused, BeforeAnythingIsSent) {
    const RefusedFile& c = GetParam();
    const std::string trace = TempPath("refused.trace");
    std::remove(trace.c_str());
    const testing::ToolRun run = PlayFile(BoardPath("example.board"), c.text, "--trace " + trace);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.where), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
    // Not even the probe was opened.
    EXPECT_EQ(ReadWhole(trace), "");
    std::remove(trace.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvfRefused,
    ::testing::Values(
        RefusedFile{"ParseError", "STATE RESET;\nSIR 4 TDI (E);\nSDR 8 TDI (1FF);\n",
                    "play.svf:3:11: the hex string sets bits beyond the length"},
        RefusedFile{"NoTdiToCarry", "STATE RESET;\nSIR 4 TDI (E);\n  SDR 8 TDO (12);\n",
                    "play.svf:3:3: SDR 8 needs TDI"},
        RefusedFile{"TdiOfAnotherLength", "SDR 8 TDI (12);\nSDR 9 TDO (12);\n",
                    "play.svf:2:1: SDR 9 needs TDI"},
        RefusedFile{"TrstAfterAbsent", "TRST ABSENT;\nSTATE RESET;\nTRST ON;\n",
                    "play.svf:3:1: TRST was declared ABSENT at line 1"},
        RefusedFile{"PathFromUnknownState", "STATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;\n",
                    "play.svf:1:1: the TAP state is not known here"},
        RefusedFile{"NoTransition", "STATE RESET;\nSTATE IDLE DRSELECT DRSHIFT IDLE;\n",
                    "play.svf:2:1: DRSHIFT is not one clock from DRSELECT"},
        RefusedFile{"Pio", "STATE RESET;\nPIO (HLUDX);\n", "play.svf:2:1: PIO is not supported"},
        // The check compares no TDO, so a checked scan does not end it.
        RefusedFile{"PathFaultAfterACheck",
                    "STATE RESET;\nSDR 32 TDI (FFFFFFFF) TDO (0362D093);\n"
                    "STATE IDLE DRSELECT IRSELECT IDLE;\n",
                    "play.svf:3:1: IDLE is not one clock from IRSELECT"},
        RefusedFile{"TrstAfterAbsentAfterACheck",
                    "TRST ABSENT;\nSTATE RESET;\nSDR 32 TDI (FFFFFFFF) TDO (0362D093);\nTRST ON;\n",
                    "play.svf:4:1: TRST was declared ABSENT at line 1"},
        RefusedFile{"FrequencyBelowTheSlowestClock", "STATE RESET;\nFREQUENCY 50 HZ;\n",
                    "play.svf:2:1: FREQUENCY 50 HZ is below the slowest test clock"},
        RefusedFile{"HeaderWithoutTdiAfterACheck",
                    "STATE RESET;\nSDR 32 TDI (FFFFFFFF) TDO (0362D093);\nHDR 2;\n",
                    "play.svf:3:1: HDR 2 needs TDI"}),
    [](const auto& param) { return std::string(param.param.name); });

// The check holds one command's worth of memory: a hundred scans of
// 256 Mbit given as single digits are checked without their vectors, and
// the fault on the line after them is found under a limit far below what
// the vectors would take (12.8 GB).
TEST(SvfCheck, HoldsOneCommandAtATime) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "SDR 268435456 TDI (0) TDO (0) MASK (0) SMASK (0);\n";
    }
    text += "SDR 32 TDI (G0000000);\n";
    const std::string path = WriteTemp("big.svf", text);
    const std::string trace = TempPath("big.trace");
    std::remove(trace.c_str());
    const testing::ToolRun run = RunTool(
        "--sim --board " + BoardPath("example.board") + " --trace " + trace + " svf " + path,
        512 * 1024);
    std::remove(path.c_str());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("big.svf:101:13: 'G' in a hex string"), std::string::npos) << run.err;
    EXPECT_EQ(ReadWhole(trace), "");
    std::remove(trace.c_str());
}

// The file is read once to check it and again to play it, so a pipe would
// play nothing the second time.
TEST(SvfCommandLine, AFileReadTwiceMustBeARegularFile) {
    const std::string path = WriteTemp("piped.svf", "STATE RESET;\nRUNTEST 10 TCK;\n");
    const testing::ToolRun run = RunTool(
        "--sim --board " + BoardPath("example.board") + " svf /dev/stdin", 0, "cat " + path + " |");
    std::remove(path.c_str());
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_NE(run.err.find("/dev/stdin is not a regular file"), std::string::npos) << run.err;
}

TEST(SvfCommandLine, UnknownOptionAndMissingFile) {
    testing::ToolRun run = RunTool("--sim --board " + BoardPath("example.board") + " svf");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("expected FILE"), std::string::npos) << run.err;
    run = RunTool("--sim --board " + BoardPath("example.board") + " svf --fast x.svf");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("unknown option --fast"), std::string::npos) << run.err;
    run = RunTool("--sim --board " + BoardPath("example.board") + " svf /nonexistent/x.svf");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read /nonexistent/x.svf"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace lp3::tool
