// The component's own cost on the scan path: building the command stream,
// handing it to the transport, taking the reply apart and storing it. The
// probe is a driver that only answers as many bytes as were announced, so
// nothing of the USB or the target is measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "boundary/records.h"
#include "boundary/share.h"
#include "engine/scan.h"
#include "tests/support/routes.h"
#include "transport/platform.h"

namespace lp3 {
namespace {

// Answers every read with the bytes the handle announced.
class AnsweringDriver final : public CFT {
public:
    explicit AnsweringDriver(const JSC_Handle* handle) : handle_(handle) {
        std::memset(reply_, 0x5A, sizeof reply_);
        reply_[0] = 0;
        reply_[1] = 0;
    }
    FT_STATUS Write(FT_HANDLE, const void*, uint32_t count, uint32_t* put) override {
        *put = count;
        return FT_OK;
    }
    FT_STATUS GetQueueStatus(FT_HANDLE, uint32_t* waiting) override {
        *waiting = handle_->rbExpected;
        return FT_OK;
    }
    FT_STATUS Read(FT_HANDLE, void* buffer, uint32_t count, uint32_t* got) override {
        std::memcpy(buffer, reply_, count);
        *got = count;
        return FT_OK;
    }
    int Load(const char*, const char*) override { return 1; }
    FT_STATUS Open(int32_t, FT_HANDLE*) override { return FT_OK; }
    FT_STATUS OpenEx(void*, uint32_t, FT_HANDLE*) override { return FT_OK; }
    FT_STATUS ListDevices(void*, void*, uint32_t) override { return FT_OK; }
    FT_STATUS SetVidPid(uint32_t, uint32_t) override { return FT_OK; }
    FT_STATUS GetVidPid(uint32_t*, uint32_t*) override { return FT_OK; }
    FT_STATUS Close(FT_HANDLE) override { return FT_OK; }
    FT_STATUS SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override { return FT_OK; }
    FT_STATUS ResetDevice(FT_HANDLE) override { return FT_OK; }
    FT_STATUS SetChars(FT_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t) override { return FT_OK; }
    FT_STATUS SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_OK; }
    FT_STATUS SetLatencyTimer(FT_HANDLE, uint8_t) override { return FT_OK; }
    FT_STATUS SetBitMode(FT_HANDLE, uint8_t, uint8_t) override { return FT_OK; }
    FT_STATUS SetUSBParameters(FT_HANDLE, uint32_t, uint32_t) override { return FT_OK; }
    FT_STATUS GetDeviceInfo(FT_HANDLE, uint32_t*, uint32_t*, char*, char*, void*) override {
        return FT_OK;
    }
    FT_STATUS CreateDeviceInfoList(uint32_t*) override { return FT_OK; }
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, uint32_t*) override { return FT_OK; }
    FT_STATUS CyclePort(FT_HANDLE) override { return FT_OK; }
    FT_STATUS Reserved() override { return FT_OK; }

private:
    const JSC_Handle* handle_;
    uint8_t reply_[kBufferSize];
};

// A handle on an open probe block with an answering driver.
struct BenchProbe {
    BenchProbe()
        : handle(static_cast<JSC_Handle*>(std::calloc(1, sizeof(JSC_Handle)))),
          block(static_cast<ProbeBlock*>(std::calloc(1, sizeof(ProbeBlock)))),
          driver(handle) {
        InitProbeBlock(block);
        block->driver = &driver;
        block->ftHandle = reinterpret_cast<FT_HANDLE>(0x1000);
        block->tapState = JSC_TAP_RUN_TEST_IDLE;
        block->broughtUp = 1;  // as a connect leaves it
        platform = Platform{nullptr, nullptr, SystemTime()};
        handle->block = block;
        handle->created = 1;
        handle->platform = &platform;
    }
    ~BenchProbe() {
        std::free(block);
        std::free(handle);
    }
    JSC_Handle* handle;
    ProbeBlock* block;
    AnsweringDriver driver;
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
