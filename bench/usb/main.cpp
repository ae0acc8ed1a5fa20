// lp3_usb_bench [--check] [--bounds] [--tool PATH] [--bus DIR] [--source DIR] [--work DIR]
// Runs jsc-host through the component's libftdi1 backend over the virtual
// USB bus on each workload and prints what crossed the bus: bulk
// transfers and bytes each way, empty INs, exchanges, and bus time against
// the workload's physical limit. --check (the test suite's run) fails when
// a workload did not run or printed no counts; with --bounds also when a
// row's counts break its bound. Exits 77 (skipped) where the build has no
// virtual bus, the component no libftdi1 backend, or the system no
// libftdi1.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/usb/bus_run.h"
#include "bench/usb/report.h"
#include "bench/usb/workloads.h"
#include "tools/bus_listing.h"

namespace {

constexpr int kSkipped = 77;
constexpr int kUsage = 2;

struct Options {
    lp3::usbbench::BenchPaths paths{LP3_USB_BENCH_TOOL, LP3_USB_BENCH_BUS, LP3_USB_BENCH_SOURCE,
                                    LP3_USB_BENCH_WORK};
    bool check = false;
    bool bounds = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    const std::pair<const char*, std::string*> valued[] = {
        {"--tool", &options->paths.tool},
        {"--bus", &options->paths.bus},
        {"--source", &options->paths.source},
        {"--work", &options->paths.work},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            options->check = true;
            continue;
        }
        if (arg == "--bounds") {
            options->bounds = true;
            continue;
        }
        std::string* value = nullptr;
        for (const auto& [name, field] : valued) {
            value = arg == name ? field : value;
        }
        if (value == nullptr || i + 1 == argc) {
            std::fprintf(stderr, "lp3_usb_bench: %s %s\n", arg.c_str(),
                         value == nullptr ? "is not an option" : "needs a value");
            return false;
        }
        *value = argv[++i];
    }
    return true;
}

// Why the workloads cannot run here; empty when they can.
std::string MissingPiece(const lp3::usbbench::BenchPaths& paths) {
    if (!LP3_USB_BENCH_LIBFTDI) {
        return "the component was built without its libftdi1 backend";
    }
    if (access((paths.bus + "/libusb-1.0.so.0").c_str(), R_OK) != 0) {
        return "no virtual USB bus in " + paths.bus;
    }
    void* libftdi = dlopen(lp3::protocol::kLibftdiLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (libftdi == nullptr) {
        return std::string(lp3::protocol::kLibftdiLibrary) + " is not installed";
    }
    dlclose(libftdi);
    return {};
}

void Print(const char* heading, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::printf("%s: %s\n", heading, line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        return kUsage;
    }
    const std::string missing = MissingPiece(options.paths);
    if (!missing.empty()) {
        std::printf("skipped: %s\n", missing.c_str());
        return kSkipped;
    }
    std::vector<lp3::usbbench::Workload> workloads;
    std::string error;
    if (!lp3::usbbench::MakeWorkloads(options.paths, &workloads, &error)) {
        std::fprintf(stderr, "lp3_usb_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<lp3::usbbench::Row> rows;
    for (const auto& workload : workloads) {
        rows.push_back({&workload, lp3::usbbench::RunOverBus(options.paths, workload)});
    }
    lp3::usbbench::PrintTable(stdout, rows);
    const auto failures = lp3::usbbench::Failures(rows);
    const auto breaches = lp3::usbbench::BoundBreaches(rows);
    Print("failed", failures);
    if (!options.check) {
        return failures.empty() ? 0 : 1;
    }
    Print("over its bound", breaches);
    const bool passed = failures.empty() && (!options.bounds || breaches.empty());
    std::printf("check: %s; bounds %s\n",
                failures.empty() ? "every workload ran and printed its counts" : "failed",
                options.bounds ? (breaches.empty() ? "met" : "broken")
                               : "reported, not judged (LP3_USB_BENCH_BOUNDS=OFF)");
    return passed ? 0 : 1;
}
