#include "bench/usb/report.h"

#include <cinttypes>

#include "protocol/clock.h"
#include "core/device_class.h"

namespace lp3::usbbench {
namespace {

constexpr double kRoundTripMillis = 0.125;  // one USB 2.0 microframe

uint64_t Exchanges(const BusCounts& c) {
    return c.bulkIn - c.emptyIn;
}

const Row* RowOf(const std::vector<Row>& rows, const std::string& slug) {
    for (const Row& row : rows) {
        if (row.workload->slug == slug) {
            return &row;
        }
    }
    return nullptr;
}

struct Judgement {
    std::string text;
    bool judged = false;  // a bound on counts, not a printed target
    bool met = true;
};

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Met(bool met) {
    return met ? "met" : "over";
}

Judgement PerCapture(const Row& row, const std::vector<Row>& rows) {
    const Workload& w = *row.workload;
    const Row* base = RowOf(rows, w.baseline);
    Judgement j{.text = "", .judged = true, .met = false};
    if (base == nullptr || !base->run.ran) {
        j.text = "its baseline (" + w.baseline + ") did not run";
        return j;
    }
    const auto net = [&](uint64_t all, uint64_t fixed) {
        return static_cast<double>(static_cast<int64_t>(all - fixed)) /
               static_cast<double>(w.captures);
    };
    const double out = net(row.run.counts.bulkOut, base->run.counts.bulkOut);
    const double in = net(row.run.counts.bulkIn, base->run.counts.bulkIn);
    const double most = static_cast<double>(w.bound.limit);
    j.met = out <= most && in <= most;
    j.text = "at most " + std::to_string(w.bound.limit) + " OUT and IN per capture beyond \"" +
             base->workload->name + "\": " + Fixed(out, 2) + " OUT, " + Fixed(in, 2) + " IN, " +
             Met(j.met);
    return j;
}

Judgement Judge(const Row& row, const std::vector<Row>& rows) {
    const Workload& w = *row.workload;
    const BusCounts& c = row.run.counts;
    const std::string most = "at most " + std::to_string(w.bound.limit);
    switch (w.bound.kind) {
        case BoundKind::kExchanges: {
            const bool met = Exchanges(c) <= w.bound.limit;
            return {most + " exchanges: " + Met(met), true, met};
        }
        case BoundKind::kTransfers: {
            const bool met = c.bulkOut <= w.bound.limit && c.bulkIn <= w.bound.limit;
            return {most + " bulk OUTs and INs: " + Met(met), true, met};
        }
        case BoundKind::kPerCapture:
            return PerCapture(row, rows);
        case BoundKind::kNone:
            break;
    }
    if (w.busTargetMs == 0) {
        return {};
    }
    const bool met =
        static_cast<double>(c.busMicros) <= 1000.0 * static_cast<double>(w.busTargetMs);
    return {
        "bus time target " + std::to_string(w.busTargetMs) + " ms: " + Met(met) + " (not judged)",
        false, met};
}

}  // namespace

double LimitMillis(const Workload& workload, const BusCounts& counts) {
    const double fastest = BaseHertz(ClockBasesOf(kDeviceClassHighSpeed).front());
    return 1000.0 * static_cast<double>(counts.tckCycles) / fastest +
           kRoundTripMillis * static_cast<double>(workload.roundTrips);
}

void PrintTable(std::FILE* out, const std::vector<Row>& rows) {
    std::fprintf(
        out,
        "| workload | bulk OUT | OUT bytes | bulk IN | IN payload | empty IN | exchanges | "
        "TCK cycles | bus ms | limit ms | bus / limit | bound |\n"
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- "
        "|\n");
    for (const Row& row : rows) {
        const Workload& w = *row.workload;
        if (!row.run.ran) {
            std::fprintf(out, "| %s | failed: %s |\n", w.name.c_str(), row.run.problem.c_str());
            continue;
        }
        const BusCounts& c = row.run.counts;
        const double bus = static_cast<double>(c.busMicros) / 1000.0;
        const double limit = LimitMillis(w, c);
        std::fprintf(out,
                     "| %s | %" PRIu64 " | %" PRIu64 " | %" PRIu64 " | %" PRIu64 " | %" PRIu64
                     " | %" PRIu64 " | %" PRIu64 " | %.1f | %.1f | %.2f | %s |\n",
                     w.name.c_str(), c.bulkOut, c.outBytes, c.bulkIn, c.inPayload, c.emptyIn,
                     Exchanges(c), c.tckCycles, bus, limit, bus / limit,
                     Judge(row, rows).text.c_str());
    }
}

std::vector<std::string> Failures(const std::vector<Row>& rows) {
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        if (!row.run.ran) {
            failures.push_back(row.workload->name + ": " + row.run.problem);
        }
    }
    return failures;
}

std::vector<std::string> BoundBreaches(const std::vector<Row>& rows) {
    std::vector<std::string> breaches;
    for (const Row& row : rows) {
        if (!row.run.ran) {
            continue;
        }
        const Judgement j = Judge(row, rows);
        if (j.judged && !j.met) {
            breaches.push_back(row.workload->name + ": " + j.text);
        }
    }
    return breaches;
}

}  // namespace lp3::usbbench
