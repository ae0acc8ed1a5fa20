// The component's own cost on the scan path: building the command stream,
// handing it to the bridge, taking the answer apart and storing it into the
// caller's words. The bridge is the answering double (no USB, no target).
// Beside each scan size run its baselines: the memcpy of the bytes an ideal
// component must move, and the double alone.
#include "bench/scan_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "bench/alloc_count.h"
#include "bench/answering_bridge.h"
#include "boundary/share.h"
#include "core/handle.h"
#include "engine/scan.h"
#include "tests/support/routes.h"
#include "transport/platform.h"

namespace lp3::bench {
namespace {

// A handle on an open, brought-up probe block whose bridge is the double.
struct BenchProbe {
    explicit BenchProbe(uint32_t delay)
        : handle(static_cast<JSC_Handle*>(std::calloc(1, sizeof(JSC_Handle)))),
          block(new ProbeBlock()) {
        InitProbeBlock(block);
        bridge = new AnsweringBridge(&block->queue.replyBytes);
        block->bridge.reset(bridge);
        block->tapState = JSC_TAP_RUN_TEST_IDLE;
        block->linesDriven = 1;  // as a connect leaves it
        block->linkDelayBase = delay;
        platform = Platform{nullptr, nullptr, SystemTime()};
        handle->block = block;
        handle->created = 1;
        handle->platform = &platform;
    }
    ~BenchProbe() {
        delete block;
        std::free(handle);
    }
    BenchProbe(const BenchProbe&) = delete;
    BenchProbe& operator=(const BenchProbe&) = delete;

    JSC_Handle* handle;
    ProbeBlock* block;
    AnsweringBridge* bridge;  // owned by the block
    Platform platform{};
};

// Run-Test/Idle to Run-Test/Idle through the data register, no ambles, no
// idle clocks, 32-bit words, written at once.
JSC_ScanRoute DataRoute() {
    JSC_ScanRoute r = test::Route(JSC_REGISTER_DATA, JSC_TAP_RUN_TEST_IDLE);
    r.idleMode = JSC_IDLE_NONE;
    return r;
}

using ScanFunction = int32_t(JSC_CALL*)(JSC_Handle*, const JSC_ScanRoute*, const JSC_ScanRequest*);

// Every captured bit holds what the double answered (the words start at 0).
bool Delivered(const std::vector<uint32_t>& in, uint32_t bits) {
    const size_t whole = bits / 32;
    const uint32_t rest = bits % 32;
    const bool words =
        std::all_of(in.begin(), in.begin() + whole, [](uint32_t w) { return w == 0xFFFFFFFFu; });
    return words && (rest == 0 || in[whole] == (1u << rest) - 1);
}

void CountPerScan(benchmark::State& state, uint64_t bytes, uint64_t writes,
                  const AllocCounts& before, const AllocCounts& after) {
    using benchmark::Counter;
    state.counters["bytes/scan"] = Counter(static_cast<double>(bytes), Counter::kAvgIterations);
    state.counters["writes/scan"] = Counter(static_cast<double>(writes), Counter::kAvgIterations);
    state.counters["allocs/scan"] =
        Counter(static_cast<double>(after.news - before.news), Counter::kAvgIterations);
    state.counters["frees/scan"] =
        Counter(static_cast<double>(after.deletes - before.deletes), Counter::kAvgIterations);
}

void Scan(benchmark::State& state, ScanFunction scan, bool capture, uint32_t bits, uint32_t delay) {
    BenchProbe probe(delay);
    const uint32_t words = (bits + 31) / 32;
    std::vector<uint32_t> out(words, 0xA5A5A5A5u);
    std::vector<uint32_t> in(words, 0);
    const JSC_ScanRoute route = DataRoute();
    const JSC_ScanRequest request =
        test::OneRepetition(bits, out.data(), capture ? in.data() : nullptr);
    probe.bridge->Forget();
    const AllocCounts before = CurrentAllocCounts();
    for (auto _ : state) {
        if (scan(probe.handle, &route, &request) != JSC_OK) {
            state.SkipWithError("scan failed");
            break;
        }
        benchmark::DoNotOptimize(in.data());
        benchmark::ClobberMemory();
    }
    const AllocCounts after = CurrentAllocCounts();
    CountPerScan(state, probe.bridge->BytesWritten(), probe.bridge->Writes(), before, after);
    if (capture && !Delivered(in, bits)) {
        state.SkipWithError("capture not delivered");
    }
}

// The bytes an ideal component moves, one transfer at a time: the out
// bytes from the caller's words into a transfer buffer and, for a capture,
// the same number of answer bytes from a reply buffer into the caller's
// words.
void Memcpy(benchmark::State& state, bool capture, uint32_t bits) {
    const size_t n = (size_t{bits} + 7) / 8;
    std::vector<uint8_t> out(n, 0xA5);
    std::vector<uint8_t> in(n, 0);
    std::vector<uint8_t> transfer(kQueueBytes);
    std::vector<uint8_t> reply(kQueueBytes, kAnswerByte);
    benchmark::DoNotOptimize(transfer.data());
    benchmark::DoNotOptimize(reply.data());
    for (auto _ : state) {
        for (size_t at = 0; at < n; at += kQueueBytes) {
            const size_t k = std::min<size_t>(kQueueBytes, n - at);
            std::memcpy(transfer.data(), out.data() + at, k);
            if (capture) {
                std::memcpy(in.data() + at, reply.data(), k);
            }
            benchmark::ClobberMemory();
        }
    }
}

// The double's own part of a scan: one write per transfer and, for a
// capture, the answer of the same length received.
void DoubleAlone(benchmark::State& state, bool capture, uint32_t bits) {
    const size_t n = (size_t{bits} + 7) / 8;
    uint32_t announced = 0;
    const std::unique_ptr<Bridge> bridge = NewAnsweringBridge(&announced);
    std::vector<uint8_t> transfer(kQueueBytes, 0xA5);
    std::vector<uint8_t> reply(kQueueBytes);
    for (auto _ : state) {
        for (size_t at = 0; at < n; at += kQueueBytes) {
            const auto k = static_cast<uint32_t>(std::min<size_t>(kQueueBytes, n - at));
            announced = capture ? k : 0;
            uint32_t put = 0;
            bool ok = bridge->Write(std::span<const uint8_t>(transfer.data(), k), &put) ==
                      BridgeStatus::kOk;
            if (capture) {
                ok = ok &&
                     bridge->Receive(std::span<uint8_t>(reply.data(), k), 0) == BridgeStatus::kOk;
            }
            if (!ok) {
                state.SkipWithError("double refused");
                return;
            }
            benchmark::ClobberMemory();
        }
    }
}

struct Size {
    uint32_t bits;
    const char* name;
};
constexpr Size kShort{32, "32bit"};
constexpr Size kLong[] = {
    {64u << 10, "64Kbit"}, {512u << 10, "512Kbit"}, {4u << 20, "4Mbit"}, {24u << 20, "24Mbit"}};
// 7 and 13 shift the capture by part of a byte (13 after a whole one), 24
// (the largest) by whole bytes.
constexpr uint32_t kDelays[] = {0, 7, 13, JSC_LINK_DELAY_MAX};

template <typename Fn, typename... Args>
void Add(std::vector<Row>& rows, Row row, benchmark::TimeUnit unit, Fn fn, Args... args) {
    benchmark::RegisterBenchmark(row.name.c_str(), fn, args...)->Unit(unit);
    rows.push_back(std::move(row));
}

void AddScans(std::vector<Row>& rows, const Size& size, benchmark::TimeUnit unit) {
    for (const uint32_t delay : kDelays) {
        const std::string suffix = std::string("/") + size.name + "/delay:" + std::to_string(delay);
        Add(rows, Row{"ScanInOut" + suffix, RowKind::kCapture, size.bits, delay, size.name}, unit,
            Scan, &ScanInOut, true, size.bits, delay);
        Add(rows, Row{"ScanOut" + suffix, RowKind::kOut, size.bits, delay, size.name}, unit, Scan,
            &ScanOut, false, size.bits, delay);
    }
}

}  // namespace

const std::vector<Row>& RegisterScanBenchmarks() {
    static std::vector<Row> rows;
    if (!rows.empty()) {
        return rows;
    }
    AddScans(rows, kShort, benchmark::kNanosecond);
    for (const Size& size : kLong) {
        AddScans(rows, size, benchmark::kMicrosecond);
        const std::string suffix = std::string("/") + size.name;
        const auto unit = benchmark::kMicrosecond;
        Add(rows, Row{"Memcpy/InOut" + suffix, RowKind::kMemcpyInOut, size.bits, 0, size.name},
            unit, Memcpy, true, size.bits);
        Add(rows, Row{"Memcpy/Out" + suffix, RowKind::kMemcpyOut, size.bits, 0, size.name}, unit,
            Memcpy, false, size.bits);
        Add(rows, Row{"Double/InOut" + suffix, RowKind::kDoubleInOut, size.bits, 0, size.name},
            unit, DoubleAlone, true, size.bits);
        Add(rows, Row{"Double/Out" + suffix, RowKind::kDoubleOut, size.bits, 0, size.name}, unit,
            DoubleAlone, false, size.bits);
    }
    return rows;
}

}  // namespace lp3::bench
