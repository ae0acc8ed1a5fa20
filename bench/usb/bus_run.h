// One workload run: jsc-host started with the component's libftdi1 backend
// over the virtual USB bus, its output kept in the work folder, and the
// bus's traffic read from the line the bus appends to LP3USB_COUNTS_FILE
// when the tool exits.
#pragma once

#include <cstdint>
#include <string>

#include "bench/usb/workloads.h"

namespace lp3::usbbench {

// What crossed the bus in one run of the tool.
struct BusCounts {
    uint64_t bulkOut = 0;
    uint64_t outBytes = 0;
    uint64_t bulkIn = 0;
    uint64_t inPayload = 0;  // IN bytes that were not status bytes
    uint64_t emptyIn = 0;    // IN transfers with nothing but status bytes
    uint64_t busMicros = 0;
    uint64_t tckCycles = 0;
};

// Reads "bulk_out N out_bytes N ... tck_cycles N"; false with the first
// field missing or not a number named in *error.
[[nodiscard]] bool ParseCounts(const std::string& line, BusCounts* counts, std::string* error);

struct RunResult {
    bool ran = false;     // the tool exited 0, its output as expected, counts read
    std::string problem;  // else why not
    BusCounts counts;
};

[[nodiscard]] RunResult RunOverBus(const BenchPaths& paths, const Workload& workload);

}  // namespace lp3::usbbench
