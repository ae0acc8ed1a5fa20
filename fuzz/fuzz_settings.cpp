// Handle creation over a fuzzed settings store: keys of the component and
// arbitrary ones, values of any bytes and length, texts whose reported
// length disagrees with their terminator, failing host calls; then an
// optional connect and disconnect, and the delete.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "boundary/lifecycle.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/settings_keys.h"

namespace {

using lp3::fuzz::Expect;
using lp3::fuzz::ExpectNamed;
using lp3::test::HostOp;

std::string PickKey(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) {
        return in.ConsumeRandomLengthString(48);
    }
    const size_t n = std::size(lp3::fuzz::kSettingsKeys);
    return lp3::fuzz::kSettingsKeys[in.ConsumeIntegralInRange<size_t>(0, n - 1)];
}

std::string PickText(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        const size_t n = std::size(lp3::fuzz::kSettingsWords);
        std::string text = lp3::fuzz::kSettingsWords[in.ConsumeIntegralInRange<size_t>(0, n - 1)];
        // An abbreviation, or the word with something after it.
        switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
            case 0:
                text.resize(in.ConsumeIntegralInRange<size_t>(0, text.size()));
                break;
            case 1:
                text += in.ConsumeRandomLengthString(8);
                break;
            default:
                break;
        }
        return text;
    }
    return in.ConsumeRandomLengthString(300);
}

uint64_t PickReportedLength(FuzzedDataProvider& in, size_t actual) {
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 4)) {
        case 0:
            return actual;
        case 1:
            return in.ConsumeIntegralInRange<uint64_t>(0, actual);
        case 2:
            return actual + in.ConsumeIntegralInRange<uint64_t>(1, 64);
        case 3:
            return UINT64_MAX - in.ConsumeIntegralInRange<uint64_t>(0, 2);
        default:
            return in.ConsumeIntegral<uint64_t>();
    }
}

void FillStore(FuzzedDataProvider& in, lp3::test::TestHost& host) {
    const int entries = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
        const std::string key = PickKey(in);
        switch (in.ConsumeIntegralInRange<uint8_t>(0, 7)) {
            case 0: {
                // Bytes with NULs inside, reported with a length of their own.
                const std::string bytes = in.ConsumeRandomLengthString(80);
                host.SetRawText(key, bytes, PickReportedLength(in, bytes.size()));
                break;
            }
            case 1:
                host.SetNullText(key, in.ConsumeIntegralInRange<uint64_t>(0, 4));
                break;
            case 2:
                host.Remove(key);
                break;
            case 3:
                host.Fail(static_cast<HostOp>(in.ConsumeIntegralInRange<uint8_t>(2, 7)), key,
                          in.ConsumeIntegralInRange<int32_t>(1, 6));
                break;
            default:
                host.Set(key, PickText(in));
                break;
        }
    }
}

void VaryHost(FuzzedDataProvider& in, lp3::test::TestHost& host) {
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 15)) {
        case 4:
            host.SetNoConfiguration();
            break;
        case 1:
            host.SetAbsentStatus(lp3::test::kStatusAbsent);
            break;
        case 2:
            host.SetEqualScopes();
            break;
        case 3:
            host.Fail(static_cast<HostOp>(in.ConsumeIntegralInRange<uint8_t>(0, 9)),
                      in.ConsumeIntegralInRange<int32_t>(1, 6));
            break;
        default:
            break;
    }
}

void Run(FuzzedDataProvider& in) {
    lp3::fuzz::VirtualProbe probe(lp3::fuzz::ProbeBoardText(""));
    Expect(probe.ready, "the fuzzer's own board was refused");
    FillStore(in, probe.host);
    VaryHost(in, probe.host);
    uint32_t flags = 0;
    if (in.ConsumeBool()) {
        flags |= JSC_FLAG_CREATE_PATH_LOGS;
    }
    if (in.ConsumeBool()) {
        flags |= JSC_FLAG_PROGRAM_CLOCK;
    }
    const bool connect = in.ConsumeBool();

    const JSC_HandleParams params = probe.Params(flags);
    JSC_Handle* handle = nullptr;
    const int32_t status = lp3::CreateHandleOn(&handle, &params, &probe.platform);
    // A failing host call ends creation with a status of the component's own
    // (its positive statuses are none), and only a creation that succeeded
    // hands the handle over.
    ExpectNamed(status, "CreateHandleOn status");
    Expect((status == JSC_OK) == (handle != nullptr), "the handle does not match the status",
           status);
    if (status == JSC_OK && connect) {
        uint8_t first = 0;
        ExpectNamed(lp3::Connect(handle, &first), "Connect status");
        uint8_t last = 0;
        ExpectNamed(lp3::Disconnect(handle, &last), "Disconnect status");
    }
    lp3::fuzz::Release(handle);
    lp3::fuzz::ExpectRegistryEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Run(in);
    return 0;
}
