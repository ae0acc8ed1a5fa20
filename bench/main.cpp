// lp3_bench [--lp3_check] [benchmark flags]
// Runs the scan-path benchmarks and prints the figures after the usual
// report. --lp3_check (the test suite's short run) also fails the program
// when a row failed, a scan allocated, or a scan wrote more than N/8 + 24
// bytes (4 more for each further piece of a long scan); it never judges
// timings. Give a short --benchmark_min_time with it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/scan_bench.h"
#include "bench/summary.h"

int main(int argc, char** argv) {
    bool check = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lp3_check") == 0) {
            check = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    const auto& rows = lp3::bench::RegisterScanBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    lp3::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    lp3::bench::PrintSummary(stdout, rows, reporter.Results());
    if (!check) {
        return 0;
    }
    const auto breaches = lp3::bench::CheckDeterministic(rows, reporter.Results());
    for (const auto& breach : breaches) {
        std::fprintf(stderr, "check: %s\n", breach.c_str());
    }
    std::printf("check: %s\n",
                breaches.empty() ? "every scan allocated nothing and kept to its bytes" : "failed");
    return breaches.empty() ? 0 : 1;
}
