// What the benchmark run found: the console report as usual, then the
// figures side by side (each scan against its memcpy baseline and the
// bridge double), and the deterministic checks of the check mode.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/scan_bench.h"

namespace lp3::bench {

struct Result {
    double nanos;  // real time per iteration; the least of the repetitions
    double bytes;  // per scan, as the double counted them
    double writes;
    double allocs;
    double frees;
    bool failed;
    std::string message;
};

// The console reporter, keeping every row's figures.
class CollectingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    const std::map<std::string, Result>& Results() const { return results_; }

private:
    std::map<std::string, Result> results_;
};

// The table of figures, with the targets: at most 100 ns per 32-bit capture,
// long scans within 1.5 times their baseline.
void PrintSummary(std::FILE* out, const std::vector<Row>& rows,
                  const std::map<std::string, Result>& results);

// What must hold on every machine: every row ran without error, and every
// scan allocated nothing and wrote at most N/8 + 24 bytes, 4 more for each
// further piece of a long scan. One line per
// breach; none when all holds. Timings are never checked.
std::vector<std::string> CheckDeterministic(const std::vector<Row>& rows,
                                            const std::map<std::string, Result>& results);

}  // namespace lp3::bench
