// The component's own cost on the scan path: building the command stream,
// handing it to the transport, taking the reply apart and storing it. The
// probe is a driver that only answers as many bytes as were announced, so
// nothing of the USB or the target is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boundary/share.h"
#include "core/handle.h"
#include "engine/scan.h"
#include "tests/support/routes.h"
#include "transport/bridge.h"
#include "transport/platform.h"

namespace lp3 {
namespace {

// Answers every write with the bytes its batch announced.
class AnsweringDriver final : public Bridge {
public:
    explicit AnsweringDriver(const JSC_Handle* handle) : handle_(handle) {
        std::memset(reply_, 0x5A, sizeof reply_);
        reply_[0] = 0;
        reply_[1] = 0;
    }
    BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) override {
        *put = static_cast<uint32_t>(bytes.size());
        pending_ += handle_->block->queue.replyBytes;
        return BridgeStatus::kOk;
    }
    BridgeStatus Waiting(uint32_t* waiting) override {
        *waiting = pending_;
        return BridgeStatus::kOk;
    }
    BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) override {
        const size_t n = std::min<size_t>(into.size(), pending_);
        for (size_t at = 0; at < n; at += sizeof reply_) {
            std::memcpy(into.data() + at, reply_, std::min(sizeof reply_, n - at));
        }
        pending_ -= static_cast<uint32_t>(n);
        *got = static_cast<uint32_t>(n);
        return BridgeStatus::kOk;
    }
    BridgeStatus Receive(std::span<uint8_t> into, uint32_t limitMicros) override {
        return ReceiveByPolling(*this, SystemTime(), into, limitMicros);
    }
    const void* Device() const override { return this; }
    BridgeStatus CountDevices(uint32_t*) override { return BridgeStatus::kOk; }
    BridgeStatus ListDevices(std::span<BridgeListing>, uint32_t*) override {
        return BridgeStatus::kOk;
    }
    BridgeStatus Open(const BridgeListing&, OpenBy, const char*) override {
        return BridgeStatus::kOk;
    }
    BridgeStatus Close() override { return BridgeStatus::kOk; }
    void CyclePort() override {}
    BridgeStatus Reset() override { return BridgeStatus::kOk; }
    BridgeStatus IsHighSpeed(bool* highSpeed) override {
        *highSpeed = true;
        return BridgeStatus::kOk;
    }
    BridgeStatus Configure() override { return BridgeStatus::kOk; }
    BridgeStatus SetMode(BridgeMode) override { return BridgeStatus::kOk; }

private:
    const JSC_Handle* handle_;
    uint32_t pending_ = 0;
    uint8_t reply_[kBufferSize];
};

// A handle on an open probe block with an answering driver.
struct BenchProbe {
    BenchProbe()
        : handle(static_cast<JSC_Handle*>(std::calloc(1, sizeof(JSC_Handle)))),
          block(new ProbeBlock()) {
        InitProbeBlock(block);
        block->bridge.reset(new AnsweringDriver(handle));
        block->tapState = JSC_TAP_RUN_TEST_IDLE;
        block->broughtUp = 1;  // as a connect leaves it
        platform = Platform{nullptr, nullptr, SystemTime()};
        handle->block = block;
        handle->created = 1;
        handle->platform = &platform;
    }
    ~BenchProbe() {
        delete block;
        std::free(handle);
    }
    JSC_Handle* handle;
    ProbeBlock* block;
    Platform platform{};
};

// Run-Test/Idle to Run-Test/Idle through the data register, no idle
// clocks, 32-bit words, written at once.
JSC_ScanRoute DataRoute() {
    JSC_ScanRoute r = test::Route(JSC_REGISTER_DATA, JSC_TAP_RUN_TEST_IDLE);
    r.idleMode = JSC_IDLE_NONE;
    r.outRepeat = 0;
    return r;
}

void ScanInOutBits(benchmark::State& state) {
    static BenchProbe probe;
    const uint32_t bits = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> out((bits + 31) / 32, 0xA5A5A5A5u);
    std::vector<uint32_t> in(out.size());
    const JSC_ScanRoute route = DataRoute();
    const JSC_ScanRequest request = test::OneRepetition(bits, out.data(), in.data());
    for (auto _ : state) {
        if (ScanInOut(probe.handle, &route, &request) != JSC_OK) {
            state.SkipWithError("scan failed");
            break;
        }
        benchmark::DoNotOptimize(in.data());
    }
    state.counters["bits/s"] = benchmark::Counter(static_cast<double>(bits) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

void ScanOutBits(benchmark::State& state) {
    static BenchProbe probe;
    const uint32_t bits = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> out((bits + 31) / 32, 0xA5A5A5A5u);
    const JSC_ScanRoute route = DataRoute();
    const JSC_ScanRequest request = test::OneRepetition(bits, out.data());
    for (auto _ : state) {
        if (ScanOut(probe.handle, &route, &request) != JSC_OK) {
            state.SkipWithError("scan failed");
            break;
        }
    }
    state.counters["bits/s"] = benchmark::Counter(static_cast<double>(bits) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(ScanInOutBits)->Arg(32)->Arg(4096)->Arg(409600);
BENCHMARK(ScanOutBits)->Arg(32)->Arg(4096)->Arg(409600);

}  // namespace
}  // namespace lp3

BENCHMARK_MAIN();
