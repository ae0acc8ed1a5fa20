// The workloads of the bench on the virtual USB bus: what jsc-host is
// asked to do, on which board, what its output must hold when it did it,
// and what the row is held to. The SVF and run files are generated into
// the bench's work folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lp3::usbbench {

// Where the bench finds the tool, the bus and the boards, and where it
// writes its files.
struct BenchPaths {
    std::string tool;    // jsc-host
    std::string bus;     // the folder of the virtual bus's libusb-1.0.so.0
    std::string source;  // the source tree (boards/, tests/svf/)
    std::string work;    // generated files, the tool's output and counts
};

// What a row's counts are held to.
enum class BoundKind : uint8_t {
    kNone,
    kExchanges,   // at most `limit` bulk INs with payload
    kTransfers,   // at most `limit` bulk OUTs and `limit` bulk INs
    kPerCapture,  // beyond the baseline row, one bulk OUT and one bulk IN per capture
};

struct Bound {
    BoundKind kind = BoundKind::kNone;
    uint64_t limit = 0;
};

// A text the tool's standard output holds so many times when the workload
// ran as meant.
struct Expected {
    std::string text;
    size_t times = 1;
};

struct Workload {
    std::string name;  // the row's label
    std::string slug;  // names its files in the work folder
    std::string board;
    std::vector<std::string> args;  // after `--board FILE`
    std::vector<Expected> expected;
    // The round trips the workload's data force on any probe: a file whose
    // results are only judged at the end needs one, output due line by
    // line one per line.
    uint64_t roundTrips = 1;
    Bound bound;
    uint64_t captures = 0;     // kPerCapture: the captures beyond the baseline
    std::string baseline;      // kPerCapture: the slug of the row subtracted
    uint64_t busTargetMs = 0;  // printed beside the figures, never judged
};

// Writes the generated files into paths.work (created if missing) and
// answers the workloads in the order of the table; false with a message
// when a file cannot be written.
[[nodiscard]] bool MakeWorkloads(const BenchPaths& paths, std::vector<Workload>* workloads,
                                 std::string* error);

}  // namespace lp3::usbbench
