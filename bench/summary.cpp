#include "bench/summary.h"

#include <algorithm>
#include <cinttypes>

namespace lp3::bench {
namespace {

constexpr double kCaptureTargetNanos = 100.0;
constexpr double kLongTargetRatio = 1.5;

double Counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : it->second.value;
}

const Result* Find(const std::map<std::string, Result>& results, const std::string& name) {
    const auto it = results.find(name);
    return it == results.end() || it->second.failed ? nullptr : &it->second;
}

const Row* FindRow(const std::vector<Row>& rows, RowKind kind, const std::string& size,
                   uint32_t delay) {
    for (const Row& row : rows) {
        if (row.kind == kind && row.size == size && row.delay == delay) {
            return &row;
        }
    }
    return nullptr;
}

const Result* FindResult(const std::vector<Row>& rows, const std::map<std::string, Result>& results,
                         RowKind kind, const std::string& size, uint32_t delay) {
    const Row* row = FindRow(rows, kind, size, delay);
    return row == nullptr ? nullptr : Find(results, row->name);
}

uint64_t Bound(const Row& row, const Result& r) {
    return WireBound(row.bits, static_cast<uint64_t>(r.writes));
}

bool IsScan(RowKind kind) {
    return kind == RowKind::kCapture || kind == RowKind::kOut;
}

void PrintWire(std::FILE* out, const std::vector<Row>& rows,
               const std::map<std::string, Result>& results) {
    std::fprintf(out, "\n%-28s %12s %10s %9s %9s %11s\n", "scan", "ns/scan", "bytes/scan", "bound",
                 "writes", "allocs/scan");
    for (const Row& row : rows) {
        const Result* r = IsScan(row.kind) ? Find(results, row.name) : nullptr;
        if (r == nullptr) {
            continue;
        }
        std::fprintf(out, "%-28s %12.1f %10.1f %9" PRIu64 " %9.2f %11.2f\n", row.name.c_str(),
                     r->nanos, r->bytes, Bound(row, *r), r->writes, r->allocs);
    }
}

void PrintLongRow(std::FILE* out, const std::vector<Row>& rows,
                  const std::map<std::string, Result>& results, const Row& row, RowKind memcpyKind,
                  RowKind doubleKind) {
    const Result* scan = Find(results, row.name);
    const Result* copy = FindResult(rows, results, memcpyKind, row.size, 0);
    const Result* alone = FindResult(rows, results, doubleKind, row.size, 0);
    if (scan == nullptr || copy == nullptr || alone == nullptr) {
        return;
    }
    const double withDouble = scan->nanos / (copy->nanos + alone->nanos);
    const double own = (scan->nanos - alone->nanos) / copy->nanos;
    std::fprintf(out, "%-28s %10.0f %10.0f %10.0f %9.2f %9.2f%s\n", row.name.c_str(), scan->nanos,
                 copy->nanos, alone->nanos, withDouble, own,
                 withDouble <= kLongTargetRatio ? "" : "  above 1.5");
}

}  // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        const double nanos =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        Result result{nanos,
                      Counter(run, "bytes/scan"),
                      Counter(run, "writes/scan"),
                      Counter(run, "allocs/scan"),
                      Counter(run, "frees/scan"),
                      run.error_occurred,
                      run.error_message};
        const auto [it, added] = results_.emplace(run.benchmark_name(), result);
        if (!added && (result.failed || (!it->second.failed && nanos < it->second.nanos))) {
            it->second = result;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

void PrintSummary(std::FILE* out, const std::vector<Row>& rows,
                  const std::map<std::string, Result>& results) {
    std::fprintf(out, "\nFigures (real time, the least of the repetitions):\n");
    const Result* capture = FindResult(rows, results, RowKind::kCapture, "32bit", 0);
    if (capture != nullptr) {
        std::fprintf(out, "32-bit capture (ScanInOut, DR, no ambles, idle 0, delay 0): %.1f ns%s\n",
                     capture->nanos,
                     capture->nanos <= kCaptureTargetNanos ? "" : "  (above the 100 ns target)");
    }
    PrintWire(out, rows, results);
    std::fprintf(out,
                 "\nLong scans against their baseline. memcpy: the out bytes from the caller's "
                 "words into a\ntransfer buffer and, for ScanInOut, as many answer bytes from a "
                 "reply buffer into the\ncaller's words. double: the bridge double alone for the "
                 "same transfers (its memcpy of\nthe answer). vs ideal = scan / (memcpy + double); "
                 "own = (scan - double) / memcpy.\n");
    std::fprintf(out, "%-28s %10s %10s %10s %9s %9s\n", "scan", "ns/scan", "memcpy ns", "double ns",
                 "vs ideal", "own");
    for (const Row& row : rows) {
        if (row.kind == RowKind::kCapture && row.bits > 32) {
            PrintLongRow(out, rows, results, row, RowKind::kMemcpyInOut, RowKind::kDoubleInOut);
        } else if (row.kind == RowKind::kOut && row.bits > 32) {
            PrintLongRow(out, rows, results, row, RowKind::kMemcpyOut, RowKind::kDoubleOut);
        }
    }
}

std::vector<std::string> CheckDeterministic(const std::vector<Row>& rows,
                                            const std::map<std::string, Result>& results) {
    std::vector<std::string> breaches;
    for (const Row& row : rows) {
        const auto it = results.find(row.name);
        if (it == results.end()) {
            breaches.push_back(row.name + ": did not run");
            continue;
        }
        const Result& r = it->second;
        if (r.failed) {
            breaches.push_back(row.name + ": " + r.message);
            continue;
        }
        if (!IsScan(row.kind)) {
            continue;
        }
        if (r.allocs != 0 || r.frees != 0) {
            breaches.push_back(row.name + ": " + std::to_string(r.allocs) + " allocations and " +
                               std::to_string(r.frees) + " frees per scan");
        }
        if (r.bytes > static_cast<double>(Bound(row, r))) {
            breaches.push_back(row.name + ": " + std::to_string(r.bytes) +
                               " bytes per scan, more than N/8 + 24 (4 more a further piece) = " +
                               std::to_string(Bound(row, r)));
        }
        if (r.writes < 1) {
            breaches.push_back(row.name + ": nothing written");
        }
    }
    return breaches;
}

}  // namespace lp3::bench
