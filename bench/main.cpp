// lp3_bench [--lp3_check] [--lp3_shift=portable|sse2|avx2|avx512|neon]
//           [benchmark flags]
// Runs the scan-path benchmarks and prints the figures after the usual
// report. --lp3_shift measures captures with that shift kernel instead of
// the widest the CPU runs. --lp3_check (the test suite's short run) also fails the program
// when a row failed, a scan allocated, or a scan wrote more than N/8 + 24
// bytes (4 more for each further piece of a long scan); it never judges
// timings. Give a short --benchmark_min_time with it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/scan_bench.h"
#include "bench/summary.h"
#include "queue/shift_words.h"

namespace {

bool UseShiftKernelNamed(const char* name) {
    for (const lp3::ShiftKernel kernel : lp3::kShiftKernels) {
        if (std::strcmp(name, lp3::ShiftKernelName(kernel)) == 0) {
            return lp3::UseShiftKernel(kernel);
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    int kept = 1;
    constexpr const char* kShiftFlag = "--lp3_shift=";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lp3_check") == 0) {
            check = true;
        } else if (std::strncmp(argv[i], kShiftFlag, std::strlen(kShiftFlag)) == 0) {
            if (!UseShiftKernelNamed(argv[i] + std::strlen(kShiftFlag))) {
                std::fprintf(stderr, "%s: no such shift kernel on this CPU\n", argv[i]);
                return 2;
            }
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
    std::printf("\nCaptures shifted by the %s kernel.\n",
                lp3::ShiftKernelName(lp3::CurrentShiftKernel()));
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
