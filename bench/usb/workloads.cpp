#include "bench/usb/workloads.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

namespace lp3::usbbench {
namespace {

// Device 0's configuration register on tests/svf/config.board (opcode 5,
// IR 4 bits); the devices nearer TDO have 13 IR bits and, in BYPASS, two
// DR bits.
constexpr uint64_t kConfigBits = 4194304;
constexpr const char* kConfigChainHeader = "HIR 13 TDI (1FFF);\nHDR 2 TDI (3);\nSIR 4 TDI (5);\n";
constexpr unsigned kHexPerLine = 64;
constexpr uint32_t kConfigSeed = 20240914;

// The example board's device nearest TDO answers a 32-bit DR scan after
// reset with its IDCODE.
constexpr const char* kNearestIdcode = "0362D093";
constexpr uint64_t kChecks = 10000;
constexpr uint64_t kCaptures = 10000;
constexpr const char* kRunPrologue = "reset\nclock 30MHz\n";

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File OpenForWriting(const std::string& path) {
    return File(std::fopen(path.c_str(), "w"), &std::fclose);
}

// Closes the file and answers whether every byte reached it.
bool Finish(File file) {
    const bool ok = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && ok;
}

void WriteHexLines(std::FILE* f, const std::string& hex) {
    for (size_t i = 0; i < hex.size(); i += kHexPerLine) {
        std::fprintf(f, "%s\n", hex.substr(i, kHexPerLine).c_str());
    }
}

// Program the configuration register, then read it back against what went
// in: the register gives its bits back first in, first out.
bool WriteProgramAndVerify(const std::string& path) {
    std::mt19937 random(kConfigSeed);
    std::string hex(kConfigBits / 4, '0');
    for (char& digit : hex) {
        digit = "0123456789ABCDEF"[random() & 0xFu];
    }
    File f = OpenForWriting(path);
    if (!f) {
        return false;
    }
    std::fprintf(f.get(), "! program, then verify\nSTATE RESET;\nFREQUENCY 3E7 HZ;\n%s",
                 kConfigChainHeader);
    std::fprintf(f.get(), "SDR %llu TDI (\n", static_cast<unsigned long long>(kConfigBits));
    WriteHexLines(f.get(), hex);
    std::fprintf(f.get(), ");\nRUNTEST 100 TCK;\nSDR %llu TDO (\n",
                 static_cast<unsigned long long>(kConfigBits));
    WriteHexLines(f.get(), hex);
    std::fprintf(f.get(), ") MASK (\n");
    WriteHexLines(f.get(), std::string(hex.size(), 'F'));
    std::fprintf(f.get(), ");\n");
    return Finish(std::move(f));
}

bool WriteRepeated(const std::string& path, const std::string& head, const std::string& line,
                   uint64_t times) {
    File f = OpenForWriting(path);
    if (!f) {
        return false;
    }
    std::fputs(head.c_str(), f.get());
    for (uint64_t i = 0; i < times; ++i) {
        std::fputs(line.c_str(), f.get());
    }
    return Finish(std::move(f));
}

std::string Count(uint64_t n) {
    return std::to_string(n);
}

Workload Make(std::string name, std::string slug, std::string board, std::vector<std::string> args,
              std::vector<Expected> expected) {
    Workload w;
    w.name = std::move(name);
    w.slug = std::move(slug);
    w.board = std::move(board);
    w.args = std::move(args);
    w.expected = std::move(expected);
    return w;
}

}  // namespace

bool MakeWorkloads(const BenchPaths& paths, std::vector<Workload>* workloads, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(paths.work, ec);
    if (ec) {
        *error = "cannot make " + paths.work + ": " + ec.message();
        return false;
    }
    const std::string example = paths.source + "/boards/example.board";
    const std::string config = paths.source + "/tests/svf/config.board";
    const std::string capture = "dr 32 0\n";
    const std::string checkedCapture = "dr 32 0 --expect " + std::string(kNearestIdcode) + "\n";
    const std::string check =
        "SDR 32 TDI (00000000) TDO (" + std::string(kNearestIdcode) + ") MASK (FFFFFFFF);\n";
    const std::string captured = "dr captured 32 bits: " + std::string(kNearestIdcode);

    const std::string programVerify = paths.work + "/program_verify.svf";
    const std::string checks = paths.work + "/checks.svf";
    const std::string expect = paths.work + "/expect.run";
    const std::string prologue = paths.work + "/prologue.run";
    const std::string printed = paths.work + "/printed.run";
    const bool written =
        WriteProgramAndVerify(programVerify) &&
        WriteRepeated(checks, "STATE RESET;\nFREQUENCY 3E7 HZ;\n", check, kChecks) &&
        WriteRepeated(expect, kRunPrologue, checkedCapture, kCaptures) &&
        WriteRepeated(prologue, kRunPrologue, capture, 0) &&
        WriteRepeated(printed, kRunPrologue, capture, kCaptures);
    if (!written) {
        *error = "cannot write the workload files in " + paths.work;
        return false;
    }
    const std::string runEnd = "run: " + Count(kCaptures + 2) + " commands, ";
    Workload chain =
        Make("chain, example board", "chain", example, {"chain"}, {{"scan chain: 3 devices"}});
    chain.bound = {BoundKind::kExchanges, 8};
    Workload program = Make("SVF program and verify, 4 Mbit", "program_verify", config,
                            {"svf", "--quiet", programVerify}, {{"1 TDO check, 0 mismatches"}});
    program.busTargetMs = 285;
    Workload checked =
        Make("SVF, 10,000 checked 32-bit SDRs", "checks", example, {"svf", "--quiet", checks},
             {{Count(kChecks) + " TDO checks, 0 mismatches"}});
    checked.bound = {BoundKind::kTransfers, 60};
    Workload expected = Make("run, 10,000 captures with expect", "expect", example, {"run", expect},
                             {{runEnd + Count(kCaptures) + " expectations met"}});
    expected.busTargetMs = 150;
    Workload alone = Make("run, reset and clock alone", "prologue", example, {"run", prologue},
                          {{"run: 2 commands, 0 expectations met"}});
    Workload shown = Make("run, 10,000 captures printed", "printed", example, {"run", printed},
                          {{captured, kCaptures}, {runEnd + "0 expectations met"}});
    // Each capture is printed before the next line runs.
    shown.roundTrips = kCaptures;
    shown.bound = {BoundKind::kPerCapture, 1};
    shown.captures = kCaptures;
    shown.baseline = alone.slug;
    *workloads = {chain, program, checked, expected, alone, shown};
    return true;
}

}  // namespace lp3::usbbench
