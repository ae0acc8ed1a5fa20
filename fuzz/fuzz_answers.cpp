// The virtual probe answers with fuzzed faults while the handle opens the
// probe, connects and runs capturing scans: answers too short, too long,
// lost, late or missing, vendor calls failing once or from then on. Every
// status must be a named one, a capture that succeeded must hold the
// chain's data and one that failed must leave the caller's words alone.
// To follow a failing input: LP3_FUZZ_VERBOSE=1 prints the injections and
// scans, LP3_FUZZ_CALLS=1 every vendor call.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boundary/lifecycle.h"
#include "engine/operations.h"
#include "engine/scan.h"
#include "engine/tap.h"
#include "fuzz/fuzz_common.h"
#include "sim/bridge.h"
#include "sim/faults.h"
#include "tests/support/routes.h"

namespace {

using lp3::fuzz::Expect;
using lp3::fuzz::ExpectNamed;
namespace sim = lp3::sim;
using lp3::test::MoveTo;
using lp3::test::OneRepetition;
using lp3::test::Route;

constexpr uint32_t kSentinel = 0xDEADBEEF;
constexpr uint32_t kIdcodes[2] = {0x4BA00477, 0x0B8E3033};
constexpr uint32_t kIrLengths[3] = {4, 5, 8};
// IDCODE, IDCODE, BYPASS after Test-Logic-Reset.
constexpr uint32_t kIdcodeBits = 65;
constexpr uint32_t kIrBits = 17;

const char* const kChain =
    "SIM.DEVICE0 = IR 4, IDCODE 0x4BA00477\n"
    "SIM.DEVICE1 = IR 5, IDCODE 0x0B8E3033\n"
    "SIM.DEVICE2 = IR 8, NO_IDCODE\n";

enum class Action : uint8_t { kFail, kShortRead, kDrop, kStale, kShortWrite, kPace, kUnplug };
constexpr uint8_t kLastAction = static_cast<uint8_t>(Action::kUnplug);

struct Event {
    uint32_t atCall;  // the vendor call after which it happens
    Action action;
    uint32_t amount;
    sim::Call call;
    bool sticky;
};

// The count of bytes is all the framing the bridge's answers have: a loss
// and a surplus that meet in one exchange cancel out, and no reader could
// tell. So a run either loses answer bytes or receives extra ones.
void KeepOneKindOfMiscount(std::vector<Event>& events) {
    const auto has = [&](Action a) {
        return std::any_of(events.begin(), events.end(),
                           [a](const Event& e) { return e.action == a; });
    };
    if (has(Action::kDrop) && has(Action::kStale)) {
        std::erase_if(events, [](const Event& e) { return e.action == Action::kStale; });
    }
}

std::vector<Event> Schedule(FuzzedDataProvider& in) {
    std::vector<Event> events(in.ConsumeIntegralInRange<size_t>(0, 6));
    for (Event& e : events) {
        e.atCall = in.ConsumeIntegralInRange<uint32_t>(0, 400);
        e.action = static_cast<Action>(in.ConsumeIntegralInRange<uint8_t>(0, kLastAction));
        e.amount = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 8)
                                    : in.ConsumeIntegralInRange<uint32_t>(0, 5000);
        e.call = static_cast<sim::Call>(
            in.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(sim::kCallKinds - 1)));
        e.sticky = in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
    }
    KeepOneKindOfMiscount(events);
    return events;
}

void Apply(const Event& e, lp3::fuzz::VirtualProbe& probe) {
    sim::Faults& f = probe.world.faults;
    switch (e.action) {
        case Action::kFail:
            sim::FailCall(f, e.call, 1, e.sticky);
            break;
        case Action::kShortRead:
            f.shortRead = e.amount;
            break;
        case Action::kDrop:
            f.dropAnswerBytes = e.amount;
            break;
        case Action::kStale:
            // An answer arriving late, after its request was given up.
            probe.world.InjectStaleBytes(probe.device, 0, std::max<uint32_t>(1, e.amount),
                                         static_cast<uint8_t>(e.atCall));
            break;
        case Action::kShortWrite:
            f.shortWrite = e.amount;
            break;
        case Action::kPace:
            // Clock reads that jump: answers come late against the deadlines.
            // The steps still grow to at least a millisecond while the
            // component only watches the clock, or each second of a deadline
            // would cost a million reads of real time.
            probe.world.pace.minStepNanos = 1000 + uint64_t{e.amount} * 1000;
            probe.world.pace.maxStepNanos =
                std::max(probe.world.pace.minStepNanos, (1 + uint64_t{e.amount}) * 1000000);
            break;
        case Action::kUnplug:
            probe.world.SetPresent(probe.device, e.sticky ? false : true);
            break;
    }
}

void PutBits(uint32_t* words, uint32_t* bit, uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++*bit) {
        words[*bit / 32] |= ((value >> i) & 1u) << (*bit % 32);
    }
}

// From Test-Logic-Reset: the BYPASS bit of the last device comes out first.
void ExpectedIdcodes(uint32_t words[3]) {
    std::fill(words, words + 3, 0u);
    uint32_t bit = 0;
    PutBits(words, &bit, 0, 1);
    PutBits(words, &bit, kIdcodes[1], 32);
    PutBits(words, &bit, kIdcodes[0], 32);
}

// Each instruction register captures ...01; the one nearest TDO comes first.
uint32_t ExpectedIr() {
    uint32_t value = 0;
    uint32_t bit = 0;
    for (int i = 2; i >= 0; --i) {
        PutBits(&value, &bit, 1, kIrLengths[i]);
    }
    return value;
}

void CheckCapture(int32_t status, const uint32_t* got, const uint32_t* want, size_t n) {
    ExpectNamed(status, "capturing scan status");
    if (status == JSC_OK) {
        if (!std::equal(got, got + n, want)) {
            for (size_t i = 0; i < n; ++i) {
                std::fprintf(stderr, "word %zu: got 0x%08x want 0x%08x\n", i, got[i], want[i]);
            }
        }
        Expect(std::equal(got, got + n, want), "a capturing scan succeeded with wrong data");
    } else {
        Expect(std::all_of(got, got + n, [](uint32_t w) { return w == kSentinel; }),
               "a failed capturing scan wrote the caller's words", status);
    }
}

int32_t CaptureIdcodes(JSC_Handle* handle) {
    const JSC_ScanRoute reset = MoveTo(JSC_TAP_TEST_LOGIC_RESET);
    const int32_t moved = lp3::MoveTapState(handle, &reset, 0, 1);
    ExpectNamed(moved, "move status");
    if (moved != JSC_OK) {
        return moved;
    }
    static const uint32_t zeros[3] = {0, 0, 0};
    uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
    uint32_t want[3];
    ExpectedIdcodes(want);
    const JSC_ScanRoute route = Route(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(kIdcodeBits, zeros, got);
    const int32_t status = lp3::ScanInOut(handle, &route, &request);
    CheckCapture(status, got, want, 3);
    return status;
}

int32_t CaptureIr(JSC_Handle* handle, bool restore) {
    static const uint32_t ones = (1u << kIrBits) - 1;
    uint32_t got = kSentinel;
    const uint32_t want = ExpectedIr();
    // Ends in Run-Test/Idle: a later scan from there passes Capture-IR again.
    const JSC_ScanRoute route = Route(1, JSC_TAP_RUN_TEST_IDLE);
    if (restore) {
        // The register's value is shifted back in; the capture is the same.
        const JSC_ScanRequest request = OneRepetition(kIrBits, &got, &got);
        const int32_t status = lp3::ScanInRestore(handle, &route, &request);
        ExpectNamed(status, "restoring scan status");
        if (status == JSC_OK) {
            Expect(got == want, "a restoring scan succeeded with wrong data");
        }
        // A failure leaves the buffer with the ones or the capture: it is the
        // scan's own working area.
        return status;
    }
    const JSC_ScanRequest request = OneRepetition(kIrBits, &ones, &got);
    const int32_t status = lp3::ScanInOut(handle, &route, &request);
    CheckCapture(status, &got, &want, 1);
    return status;
}

void Run(FuzzedDataProvider& in) {
    lp3::fuzz::VirtualProbe probe(lp3::fuzz::ProbeBoardText(kChain));
    Expect(probe.ready, "the fuzzer's own board was refused");
    const std::vector<Event> events = Schedule(in);
    static const bool verbose = std::getenv("LP3_FUZZ_VERBOSE") != nullptr;
    static const bool printCalls = std::getenv("LP3_FUZZ_CALLS") != nullptr;
    uint32_t calls = 0;
    probe.world.observer = [&](const sim::CallRecord& record) {
        if (printCalls) {
            std::fprintf(stderr, "%u %s\n", calls, sim::FormatRecord(record).c_str());
        }
        for (const Event& e : events) {
            if (e.atCall == calls) {
                if (verbose) {
                    std::fprintf(stderr, "after call %u (%s): action %d amount %u call %s%s\n",
                                 calls, sim::CallName(record.call), static_cast<int>(e.action),
                                 e.amount, sim::CallName(e.call), e.sticky ? " sticky" : "");
                }
                Apply(e, probe);
            }
        }
        ++calls;
    };
    const JSC_HandleParams params = probe.Params(0);
    JSC_Handle* handle = nullptr;
    const int32_t created = lp3::CreateHandleOn(&handle, &params, &probe.platform);
    ExpectNamed(created, "CreateHandleOn status");
    if (created == JSC_OK) {
        uint8_t first = 0;
        const int32_t connected = lp3::Connect(handle, &first);
        ExpectNamed(connected, "Connect status");
        if (connected == JSC_OK) {
            const int scans = in.ConsumeIntegralInRange<int>(1, 4);
            for (int i = 0; i < scans; ++i) {
                const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 2);
                if (verbose) {
                    uint32_t state = 0;
                    (void)lp3::GetTapState(handle, &state);
                    std::fprintf(stderr, "scan %d kind %u from state %u\n", i, kind, state);
                    sim::Bridge& b = probe.world.Bridge(probe.device);
                    std::fprintf(stderr, "chain state %d ir0 %x reach %d iso %d loop %d\n",
                                 static_cast<int>(b.DeviceState(0)), b.Instruction(0),
                                 b.TargetReachable(), b.Latch().isolate, b.Latch().loopback);
                }
                const int32_t status =
                    kind == 0 ? CaptureIdcodes(handle) : CaptureIr(handle, in.ConsumeBool());
                // As the host does: a failed scan is refined, which brings the
                // probe back in step, before the next one.
                if (status != JSC_OK) {
                    ExpectNamed(lp3::RefineFailure(handle, status), "refined status");
                }
            }
            uint8_t last = 0;
            ExpectNamed(lp3::Disconnect(handle, &last), "Disconnect status");
        }
    }
    lp3::fuzz::Release(handle);
    probe.world.observer = nullptr;
    lp3::fuzz::ExpectRegistryEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Run(in);
    return 0;
}
