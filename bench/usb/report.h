// The bench's table and its judgement of the counts. Each row sets its
// bus time beside the physical limit of its workload: its TCK cycles at
// the bridge's fastest clock plus one USB round trip (a 125 us
// microframe) for each round trip its data force. Bounds are on counts
// only; bus-time targets are printed, never judged.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/usb/bus_run.h"
#include "bench/usb/workloads.h"

namespace lp3::usbbench {

struct Row {
    const Workload* workload = nullptr;
    RunResult run;
};

// The physical limit of the workload in milliseconds.
[[nodiscard]] double LimitMillis(const Workload& workload, const BusCounts& counts);

// The table, one row per workload, in Markdown.
void PrintTable(std::FILE* out, const std::vector<Row>& rows);

// The workloads that did not run, as messages.
[[nodiscard]] std::vector<std::string> Failures(const std::vector<Row>& rows);
// The rows whose counts break their bound, as messages.
[[nodiscard]] std::vector<std::string> BoundBreaches(const std::vector<Row>& rows);

}  // namespace lp3::usbbench
