// Probes driven from threads of their own, all at once. The host serialises the calls
// on one probe only, so creation, connect, scans and deletion on different
// probes may overlap; the registry of probe blocks is shared between them.
// Each thread has its own virtual bus, host and platform (a bus is not safe
// for threads itself). Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "engine/scan.h"
#include "engine/scan_path.h"
#include "tests/boundary/e2e_support.h"

namespace lp3::test {
namespace {

constexpr int kRounds = 300;
constexpr int kThreads = 4;

// What went wrong on one thread, for the main thread to report.
struct RoundLog {
    std::vector<std::string> faults;
    int completed = 0;
};

void Note(RoundLog* log, int round, const std::string& what, int32_t status) {
    log->faults.push_back("round " + std::to_string(round) + ": " + what + " answered " +
                          std::to_string(status));
}

// Create, connect, scan, disconnect, delete; two handles on the probe in
// every round, so that the block is shared and joined as well as made.
void RunRounds(SimProbe* probe, std::atomic<bool>* go, RoundLog* log) {
    while (!go->load()) {
    }
    for (int round = 0; round < kRounds; ++round) {
        int32_t status = JSC_OK;
        JSC_Handle* first = probe->CreateHandle(0, &status);
        if (first == nullptr) {
            Note(log, round, "first creation", status);
            return;
        }
        JSC_Handle* second = probe->CreateHandle(0, &status);
        if (second == nullptr) {
            Note(log, round, "second creation", status);
            return;
        }
        uint8_t flag = 0;
        if ((status = Connect(first, &flag)) != JSC_OK) {
            Note(log, round, "Connect", status);
            return;
        }
        if (!IdcodesRight(first)) {
            Note(log, round, "the IDCODE scan", JSC_OK);
        }
        if ((status = Disconnect(first, &flag)) != JSC_OK) {
            Note(log, round, "Disconnect", status);
            return;
        }
        if ((status = probe->DeleteHandle(second)) != JSC_OK ||
            (status = probe->DeleteHandle(first)) != JSC_OK) {
            Note(log, round, "deletion", status);
            return;
        }
        ++log->completed;
    }
}

TEST(ProbesOnThreadsOfTheirOwn, CreateConnectScanAndDeleteAtOnce) {
    const uint32_t entriesBefore = ShareEntryCount();
    // The fixtures are made here: each names a port of its own.
    std::vector<std::unique_ptr<SimProbe>> probes;
    for (int i = 0; i < kThreads; ++i) {
        probes.push_back(std::make_unique<SimProbe>());
        probes.back()->world.recordLog = false;
    }
    std::atomic<bool> go{false};
    std::vector<RoundLog> logs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(RunRounds, probes[i].get(), &go, &logs[i]);
    }
    go = true;
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        for (const std::string& fault : logs[i].faults) {
            ADD_FAILURE() << "thread " << i << ", " << fault;
        }
        EXPECT_EQ(logs[i].completed, kRounds) << "thread " << i;
    }
    EXPECT_EQ(ShareEntryCount(), entriesBefore);
}

}  // namespace
}  // namespace lp3::test
