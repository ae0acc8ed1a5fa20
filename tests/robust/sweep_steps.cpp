#include "tests/robust/sweep_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/handle.h"
#include "engine/clock.h"
#include "engine/deferred.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "engine/tap.h"
#include "sim/bridge.h"
#include "tests/support/routes.h"

namespace lp3::test {

void Note(Pass& pass, Finding finding, const std::string& what) {
    pass.outcome->findings.emplace_back(finding, pass.where + ": " + pass.phase + " " + what);
}

bool StagedEmpty(const Pass& pass) {
    return pass.handle == nullptr || pass.handle->block == nullptr ||
           pass.handle->block->queue.length == 0;
}

void Failed(Pass& pass, const char* step, int32_t status) {
    if (pass.firstFailure == JSC_OK) {
        pass.firstFailure = status;
    }
    if (pass.strict) {
        Note(pass, Finding::kRecoveryFailed,
             std::string(step) + " answered " + std::to_string(status));
        return;
    }
    bool defined = IsDefinedFailure(status);
    if (!pass.connected) {
        // A handle whose creation or connect failed, or that was never
        // brought up: refusals of its state are defined too.
        defined = defined || status == JSC_ERR_WRONG_STATE || status == JSC_ERR_BAD_ARGUMENT ||
                  status == JSC_ERR_PROBE_CLOSED;
    }
    if (!defined) {
        Note(pass, Finding::kUndefinedStatus,
             std::string(step) + " answered " + std::to_string(status));
    }
}

namespace {

// Pattern bits ahead of every load: they pass the whole chain and come back
// last, so that no two captures of a run look alike.
constexpr uint32_t kExtraBits = 8;
constexpr uint32_t kGuardWords = 2;

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

const sim::JtagChain& ModelChain(Pass& pass) {
    return pass.probe->Bridge().Chain();
}

uint64_t Mask(uint32_t length) {
    return length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

bool TrackedStateUnknown(JSC_Handle* handle) {
    uint32_t state = 0;
    if (GetTapState(handle, &state) != JSC_OK) {
        return true;
    }
    return state == JSC_TAP_UNKNOWN || state == 7 || state > JSC_TAP_EXIT1_IR;
}

// The bridge holds commands it has not run (a stalled adaptive clock):
// what the chain holds then says nothing about the writes the host made.
bool BridgeBusy(Pass& pass) {
    const sim::Bridge& bridge = pass.probe->Bridge();
    return bridge.Stalled() || bridge.PendingCommandBytes() > 0;
}

Bits Apply(ChainPicture& p, const Effect& e) {
    if (e.resetFirst) {
        ResetPicture(p);
    }
    switch (e.op) {
        case Op::kMoveToReset:
            ResetPicture(p);
            break;
        case Op::kMoveTo:
            break;
        case Op::kIrInOut:
        case Op::kIrOut:
            return ShiftIr(p, e.in);
        case Op::kDrInOut:
        case Op::kDrOut:
            return ShiftDr(p, e.in);
        case Op::kDrRestore:
            return RestoreDr(p, e.restoreBits);
        case Op::kReadFaults:
        case Op::kSetClock:
        case Op::kDeferred:
        case Op::kDeferredMixed:
            break;
    }
    return {};
}

// What the chain gives for the effect: the virtual chain now, with what is
// still staged ahead of it.
Bits ChainAnswer(Pass& pass, const Effect& e) {
    ChainPicture truth = PictureOf(ModelChain(pass));
    for (const Effect& staged : *pass.pending) {
        static_cast<void>(Apply(truth, staged));
    }
    return Apply(truth, e);
}

// After a step: what went out of the staging buffer is no longer pending.
// A capture that succeeded read the chain through: the chain must then hold
// everything the host loaded up to it. A scan without capture gets no
// answer and cannot see a cable pulled under it; a later capture shows
// whether its load arrived.
//
// A scan that stops in a shift state leaves its load in the shift stage:
// the registers take it once the next step leaves that state, so until then
// it counts as staged.
void Settle(Pass& pass, const Step& step, int32_t status, const Effect* effect,
            bool captured = false) {
    if (status == JSC_OK && effect != nullptr) {
        static_cast<void>(Apply(pass.intent, *effect));
    }
    if (status != JSC_OK) {
        ForgetPicture(pass.intent);
    }
    const bool stopsShifting =
        step.endState == JSC_TAP_SHIFT_DR || step.endState == JSC_TAP_SHIFT_IR;
    if (status == JSC_OK && effect != nullptr && stopsShifting && step.op != Op::kMoveTo) {
        pass.pending->push_back(*effect);
        return;
    }
    if (!StagedEmpty(pass)) {
        if (status == JSC_OK && effect != nullptr) {
            pass.pending->push_back(*effect);
        }
        return;
    }
    pass.pending->clear();
    if (status == JSC_OK && captured && !BridgeBusy(pass)) {
        const std::string diff = Differences(pass.intent, PictureOf(ModelChain(pass)));
        if (!diff.empty()) {
            Note(pass, Finding::kWrongCaptureWithOk,
                 std::string(step.name) +
                     " answered 0 but the chain does not hold what was loaded:" + diff);
        }
    }
}

JSC_ScanRoute StepRoute(uint32_t scanRegister, const Step& step) {
    JSC_ScanRoute route = Route(scanRegister, step.endState, 1, step.wordSize);
    route.exitKind = step.exitKind;
    route.reserved = 1;  // never read by the component
    route.flushMode = step.staged ? 2 : 1;
    return route;
}

uint32_t WordBytes(const Step& step) {
    return step.wordSize == kWords16 ? 2 : 4;
}

size_t WordCount(const Step& step, uint32_t bits) {
    const uint32_t wordBits = WordBytes(step) * 8;
    return (bits + wordBits - 1) / wordBits;
}

// Caller words as 32-bit storage with guard words behind them.
std::vector<uint32_t> Words(const Step& step, uint32_t bits) {
    const size_t bytes = WordCount(step, bits) * WordBytes(step);
    return std::vector<uint32_t>((bytes + 3) / 4 + kGuardWords, kSentinel);
}

bool AllSentinel(const std::vector<uint32_t>& words) {
    for (const uint32_t w : words) {
        if (w != kSentinel) {
            return false;
        }
    }
    return true;
}

bool GuardsIntact(const Step& step, uint32_t bits, const std::vector<uint32_t>& words) {
    const size_t used = (WordCount(step, bits) * WordBytes(step) + 3) / 4;
    for (size_t i = used; i < words.size(); ++i) {
        if (words[i] != kSentinel) {
            return false;
        }
    }
    // 16-bit words: the half of a storage word past the last caller word.
    if (WordBytes(step) == 2 && WordCount(step, bits) % 2 == 1) {
        return (words[used - 1] >> 16) == (kSentinel >> 16);
    }
    return true;
}

Effect MakeEffect(Pass& pass, const Step& step, size_t index, Op op, uint32_t seed) {
    const StepPlan& plan = (*pass.plan)[index];
    Effect e;
    e.resetFirst = TrackedStateUnknown(pass.handle);
    e.op = op;
    switch (op) {
        case Op::kIrInOut:
        case Op::kIrOut:
            e.in = IrLoad(plan.before, plan.irImage, kExtraBits, seed);
            break;
        case Op::kDrInOut:
        case Op::kDrOut: {
            std::vector<uint64_t> image(plan.before.devices.size(), 0);
            for (size_t d = 0; d < image.size(); ++d) {
                // A device in BYPASS takes 0, which its bypass bit captures
                // too: a scan that goes on shifting reads it back.
                const DevicePicture& device = plan.before.devices[d];
                const bool bypass = device.instruction == BypassOpcode(device);
                image[d] = bypass ? 0 : Mix(seed * 977u + d) & Mask(device.drLength);
            }
            e.in = DrLoad(plan.before, image, kExtraBits, seed);
            break;
        }
        case Op::kDrRestore:
            e.restoreBits = plan.bits;
            break;
        default:
            break;
    }
    static_cast<void>(step);
    return e;
}

Effect MakeEffect(Pass& pass, const Step& step, size_t index) {
    return MakeEffect(pass, step, index, step.op,
                      pass.seedBase * 131u + static_cast<uint32_t>(index));
}

void CaptureStep(Pass& pass, const Step& step, size_t index) {
    const Effect e = MakeEffect(pass, step, index);
    const bool ir = step.op == Op::kIrInOut;
    const bool restore = step.op == Op::kDrRestore;
    const uint32_t bits = restore ? e.restoreBits : static_cast<uint32_t>(e.in.Size());
    const Bits chain = ChainAnswer(pass, e);
    ChainPicture intentAfter = pass.intent;
    const Bits loaded = Apply(intentAfter, e);

    std::vector<uint32_t> out = Words(step, bits);
    std::vector<uint32_t> in = Words(step, bits);
    const JSC_ScanRoute route = StepRoute(ir ? 1 : 2, step);
    int32_t status = JSC_OK;
    if (restore) {
        const JSC_ScanRequest request{1, 0, bits, 0, in.data(), in.data()};
        status = ScanInRestore(pass.handle, &route, &request);
    } else {
        WordsFromBits(e.in, WordBytes(step), out.data(), WordCount(step, bits));
        const JSC_ScanRequest request{1, 0, bits, 0, out.data(), in.data()};
        status = ScanInOut(pass.handle, &route, &request);
    }
    if (!GuardsIntact(step, bits, in)) {
        Note(pass, status == JSC_OK ? Finding::kWrongCaptureWithOk : Finding::kTouchedOnFailure,
             std::string(step.name) + " wrote past the caller's words");
    }
    if (status == JSC_OK) {
        const Bits got = BitsFromWords(in.data(), WordBytes(step), bits);
        if (!Agrees(chain, got)) {
            Note(pass, Finding::kWrongCaptureWithOk,
                 std::string(step.name) + " answered 0 with " + FormatBits(got) +
                     ", the chain gives " + FormatBits(chain));
        } else if (!Agrees(loaded, got)) {
            Note(pass, Finding::kWrongCaptureWithOk,
                 std::string(step.name) + " answered 0 with " + FormatBits(got) +
                     ", the host's successful steps loaded " + FormatBits(loaded));
        }
    } else {
        Failed(pass, step.name, status);
        if (!AllSentinel(in)) {
            Note(pass, Finding::kTouchedOnFailure,
                 std::string(step.name) + " answered " + std::to_string(status) +
                     " and wrote the caller's words");
        }
    }
    Settle(pass, step, status, &e, true);
}

void ScanOutStep(Pass& pass, const Step& step, size_t index) {
    const Effect e = MakeEffect(pass, step, index);
    const auto bits = static_cast<uint32_t>(e.in.Size());
    std::vector<uint32_t> out = Words(step, bits);
    WordsFromBits(e.in, WordBytes(step), out.data(), WordCount(step, bits));
    const JSC_ScanRoute route = StepRoute(step.op == Op::kIrOut ? 1 : 2, step);
    const JSC_ScanRequest request{1, 0, bits, 0, out.data(), nullptr};
    const int32_t status = ScanOut(pass.handle, &route, &request);
    if (status != JSC_OK) {
        Failed(pass, step.name, status);
    }
    Settle(pass, step, status, &e);
}

// Deferred captures in one run: enough for several batches of the data
// registers' captures.
constexpr uint32_t kDeferredRun = 480;

// One capture of a deferred run: its load, what the chain and the host's
// loads say it reads, and the host's words.
struct DeferredCapture {
    Effect effect;
    Bits chain;
    Bits loaded;
    std::vector<uint32_t> out;
    std::vector<uint32_t> in;
};

// The run's captures, planned before anything is queued: each next capture
// reads what the one before it loaded.
std::vector<DeferredCapture> PlanDeferred(Pass& pass, const Step& step, size_t index) {
    ChainPicture truth = PictureOf(ModelChain(pass));
    for (const Effect& staged : *pass.pending) {
        static_cast<void>(Apply(truth, staged));
    }
    ChainPicture intent = pass.intent;
    std::vector<DeferredCapture> run(kDeferredRun);
    for (uint32_t i = 0; i < kDeferredRun; ++i) {
        const bool mixed = step.op == Op::kDeferredMixed;
        const bool restore = mixed && i == kDeferredRun / 2;
        const bool load = mixed && i == kDeferredRun / 4;
        const Op op = restore ? Op::kDrRestore : load ? Op::kDrOut : Op::kDrInOut;
        DeferredCapture& c = run[i];
        const uint32_t seed = pass.seedBase * 131u + static_cast<uint32_t>(index) * 4099u + i;
        c.effect = MakeEffect(pass, step, index, op, seed);
        c.effect.resetFirst = c.effect.resetFirst && i == 0;
        c.chain = Apply(truth, c.effect);
        c.loaded = Apply(intent, c.effect);
        const uint32_t bits =
            restore ? c.effect.restoreBits : static_cast<uint32_t>(c.effect.in.Size());
        c.out = Words(step, bits);
        c.in = Words(step, bits);
        if (!restore) {
            WordsFromBits(c.effect.in, WordBytes(step), c.out.data(), WordCount(step, bits));
        }
    }
    return run;
}

uint32_t CaptureBits(const DeferredCapture& c) {
    return c.effect.op == Op::kDrRestore ? c.effect.restoreBits
                                         : static_cast<uint32_t>(c.effect.in.Size());
}

// What the host saw while queueing: the first failure a call answered
// (every later deferred call must answer it again), of the loads and moves
// amid the run too, and how many captures were taken before it.
struct Queued {
    int32_t kept = JSC_OK;
    int32_t other = JSC_OK;
    uint32_t accepted = 0;
};

void QueueOne(Pass& pass, const Step& step, const JSC_ScanRoute& route, DeferredCapture& c,
              uint32_t i, Queued* q) {
    const uint32_t bits = CaptureBits(c);
    if (c.effect.op == Op::kDrOut) {
        // A load without capture joins the batch; after a failure it runs
        // as it does without deferred captures.
        const JSC_ScanRequest request{1, 0, bits, 0, c.out.data(), nullptr};
        const int32_t status = ScanOut(pass.handle, &route, &request);
        q->other = q->other == JSC_OK ? status : q->other;
        return;
    }
    int32_t status = JSC_OK;
    if (c.effect.op == Op::kDrRestore) {
        const JSC_ScanRequest request{1, 0, bits, 0, c.in.data(), c.in.data()};
        status = DeferScanInRestore(pass.handle, &route, &request);
    } else {
        const JSC_ScanRequest request{1, 0, bits, 0, c.out.data(), c.in.data()};
        status = DeferScanInOut(pass.handle, &route, &request);
    }
    if (q->kept != JSC_OK && status != q->kept) {
        Note(pass, Finding::kUndefinedStatus,
             std::string(step.name) + ": capture " + std::to_string(i) + " answered " +
                 std::to_string(status) + " after " + std::to_string(q->kept));
    }
    if (q->kept == JSC_OK && status != JSC_OK) {
        q->kept = status;
    }
    q->accepted += q->kept == JSC_OK ? 1 : 0;
}

Queued QueueDeferred(Pass& pass, const Step& step, std::vector<DeferredCapture>& run) {
    const JSC_ScanRoute route = StepRoute(2, step);
    Queued q;
    for (uint32_t i = 0; i < run.size(); ++i) {
        QueueOne(pass, step, route, run[i], i, &q);
    }
    if (step.op == Op::kDeferredMixed) {
        // Behind the captures: a move that joins the last batch.
        const JSC_ScanRoute idle = MoveRoute(JSC_TAP_RUN_TEST_IDLE);
        const int32_t moved = MoveTapState(pass.handle, &idle, 0, 1);
        q.other = q.other == JSC_OK ? moved : q.other;
    }
    return q;
}

// The words of the first `delivered` captures hold what the chain gave;
// every later capture's words are untouched.
void CheckDelivered(Pass& pass, const Step& step, const std::vector<DeferredCapture>& run,
                    uint32_t delivered, int32_t status) {
    uint32_t i = 0;
    for (const DeferredCapture& c : run) {
        if (c.effect.op == Op::kDrOut) {
            continue;
        }
        const uint32_t bits = CaptureBits(c);
        const std::string what = std::string(step.name) + ": capture " + std::to_string(i) +
                                 " of " + std::to_string(delivered) + " delivered (sync " +
                                 std::to_string(status) + ")";
        if (!GuardsIntact(step, bits, c.in)) {
            Note(pass, Finding::kTouchedOnFailure, what + " wrote past the caller's words");
        }
        if (i++ >= delivered) {
            if (!AllSentinel(c.in)) {
                Note(pass, Finding::kTouchedOnFailure, what + " was not delivered but written");
            }
            continue;
        }
        const Bits got = BitsFromWords(c.in.data(), WordBytes(step), bits);
        if (!Agrees(c.chain, got) || !Agrees(c.loaded, got)) {
            Note(pass, Finding::kWrongCaptureWithOk,
                 what + " holds " + FormatBits(got) + ", the chain gives " + FormatBits(c.chain));
        }
    }
}

void DeferredStep(Pass& pass, const Step& step, size_t index) {
    std::vector<DeferredCapture> run = PlanDeferred(pass, step, index);
    const Queued q = QueueDeferred(pass, step, run);
    uint32_t delivered = kSentinel;
    const int32_t status = SyncDeferred(pass.handle, &delivered);
    // A failure met once captures were queued is kept for the sync; a
    // refusal of the first one (a probe out of step or closed) queued
    // nothing, and the sync has nothing to answer.
    const bool keptForSync = q.kept != JSC_OK && q.accepted > 0;
    if (keptForSync && status != q.kept) {
        Note(pass, status == JSC_OK ? Finding::kWrongCaptureWithOk : Finding::kUndefinedStatus,
             std::string(step.name) + ": the sync answered " + std::to_string(status) + " where " +
                 std::to_string(q.kept) + " was kept");
    }
    if (q.accepted == 0) {
        // Nothing was queued: a handle without a probe is refused, else
        // there is nothing to deliver.
        delivered = status == JSC_OK ? delivered : 0;
    }
    const bool countRight = status == JSC_OK ? delivered == q.accepted : delivered <= q.accepted;
    if (!countRight) {
        Note(pass, Finding::kWrongCaptureWithOk,
             std::string(step.name) + ": the sync answered " + std::to_string(status) + " with " +
                 std::to_string(delivered) + " of " + std::to_string(q.accepted) + " delivered");
        delivered = std::min(delivered, q.accepted);
    }
    CheckDelivered(pass, step, run, delivered, status);
    const int32_t first = q.kept != JSC_OK ? q.kept : q.other != JSC_OK ? q.other : status;
    if (first != JSC_OK) {
        Failed(pass, step.name, first);
        Settle(pass, step, first, nullptr);
        return;
    }
    for (const DeferredCapture& c : run) {
        static_cast<void>(Apply(pass.intent, c.effect));
    }
    Settle(pass, step, status, nullptr, true);
}

bool IsExit1(uint32_t state) {
    return state == JSC_TAP_EXIT1_DR || state == JSC_TAP_EXIT1_IR;
}

void MoveStep(Pass& pass, const Step& step, size_t index) {
    const Effect e = MakeEffect(pass, step, index);
    const uint32_t end = step.op == Op::kMoveTo ? step.endState : JSC_TAP_TEST_LOGIC_RESET;
    JSC_ScanRoute route = MoveTo(end);
    route.exitKind = step.exitKind;
    route.reserved = 1;
    uint32_t from = JSC_TAP_UNKNOWN;
    static_cast<void>(GetTapState(pass.handle, &from));
    const int32_t status = MoveTapState(pass.handle, &route, 0, 1);
    // No path leads from Test-Logic-Reset, or a state not known, into an
    // Exit1 state: after a failure the host meets that refusal.
    const bool refusalExpected =
        IsExit1(end) && (from == JSC_TAP_TEST_LOGIC_RESET || TrackedStateUnknown(pass.handle));
    if (status == JSC_ERR_BAD_ARGUMENT && refusalExpected && !pass.strict) {
        if (pass.firstFailure == JSC_OK) {
            pass.firstFailure = status;
        }
    } else if (status != JSC_OK) {
        Failed(pass, step.name, status);
    }
    Settle(pass, step, status, &e);
}

// The fault word the probe's inputs give now.
uint32_t ModelFaultWord(Pass& pass) {
    const sim::Bridge& bridge = pass.probe->Bridge();
    const uint32_t cable = bridge.FaultActive(sim::Fault::kCableDisconnect) ? 1 : 0;
    const uint32_t power = bridge.PowerLossIndicator() ? 1 : 0;
    const uint32_t clock =
        bridge.FaultActive(sim::Fault::kClockFail) && bridge.Latch().clockFailEnable ? 1 : 0;
    return cable << JSC_FAULT_CABLE_DISCONNECT_SHIFT | power << JSC_FAULT_POWER_LOSS_SHIFT |
           clock << JSC_FAULT_CLOCK_FAIL_SHIFT;
}

bool TargetLost(Pass& pass) {
    const sim::Bridge& bridge = pass.probe->Bridge();
    return bridge.FaultActive(sim::Fault::kTargetAbsent) &&
           !bridge.FaultActive(sim::Fault::kCableDisconnect);
}

void FaultsStep(Pass& pass, const Step& step) {
    // A fault may rise while the step runs, before or after the pins are
    // sampled: the word may show the inputs as they were before or after.
    const uint32_t before = ModelFaultWord(pass);
    const bool lostBefore = TargetLost(pass);
    uint32_t word = kSentinel;
    const int32_t status = ReadFaultInputs(pass.handle, &word);
    if (status == JSC_OK) {
        const uint32_t after = ModelFaultWord(pass);
        if (word != before && word != after) {
            Note(pass, Finding::kWrongAnswerWithOk,
                 std::string(step.name) + " answered 0 with " + Hex(word) + ", the probe has " +
                     Hex(after));
        } else if (lostBefore && TargetLost(pass)) {
            Note(pass, Finding::kWrongAnswerWithOk,
                 std::string(step.name) + " answered 0 with no target on the cable");
        }
    } else {
        Failed(pass, step.name, status);
        if (word != 0) {
            Note(pass, Finding::kTouchedOnFailure,
                 std::string(step.name) + " answered " + std::to_string(status) + " and left " +
                     Hex(word));
        }
    }
    Settle(pass, step, status, nullptr);
}

double PackedHertz(uint32_t packed) {
    const auto e = static_cast<int8_t>(static_cast<uint8_t>(packed >> 8));
    return std::ldexp(1.0 + (packed & 0xFF) / 64.0, e) * 1e6;
}

void ClockStep(Pass& pass, const Step& step) {
    const int32_t status = SetTestClock(pass.handle, 0, step.program, step.frequency);
    if (status != JSC_OK) {
        Failed(pass, step.name, status);
        Settle(pass, step, status, nullptr);
        return;
    }
    const sim::Bridge& bridge = pass.probe->Bridge();
    if (!BridgeBusy(pass)) {
        // The divisor whose clock is at or above the request, the next one
        // below it; adaptive clocking as the program asks.
        const double want = PackedHertz(step.frequency);
        const double hz = bridge.TckHz();
        const double next = hz * (1.0 + bridge.Divisor()) / (2.0 + bridge.Divisor());
        const bool rightClock =
            hz >= want * (1 - 1e-9) && (bridge.Divisor() == 0xFFFF || next < want);
        const bool adaptive = step.program == 6 || step.program == 7;
        if (!rightClock || bridge.Adaptive() != adaptive) {
            Note(pass, Finding::kWrongAnswerWithOk,
                 std::string(step.name) + " answered 0 but the bridge runs " + std::to_string(hz) +
                     " Hz, adaptive " + std::to_string(bridge.Adaptive()));
        }
    }
    Settle(pass, step, status, nullptr);
}

}  // namespace

void RunStep(Pass& pass, size_t index) {
    const Step& step = pass.scenario->steps[index];
    pass.step = step.name;
    switch (step.op) {
        case Op::kMoveToReset:
        case Op::kMoveTo:
            MoveStep(pass, step, index);
            break;
        case Op::kIrInOut:
        case Op::kDrInOut:
        case Op::kDrRestore:
            CaptureStep(pass, step, index);
            break;
        case Op::kIrOut:
        case Op::kDrOut:
            ScanOutStep(pass, step, index);
            break;
        case Op::kReadFaults:
            FaultsStep(pass, step);
            break;
        case Op::kSetClock:
            ClockStep(pass, step);
            break;
        case Op::kDeferred:
        case Op::kDeferredMixed:
            DeferredStep(pass, step, index);
            break;
    }
}

std::vector<StepPlan> PlanScenario(const Scenario& scenario, const sim::JtagChain& chain) {
    std::vector<StepPlan> plans;
    ChainPicture p = UnknownPictureOf(chain);
    std::vector<uint64_t> irImage;
    for (size_t d = 0; d < p.devices.size(); ++d) {
        irImage.push_back(d % 2 == 0 ? GeneralOpcode(p.devices[d]) : BypassOpcode(p.devices[d]));
    }
    for (const Step& step : scenario.steps) {
        StepPlan plan;
        plan.before = p;
        plan.irImage = irImage;
        plan.bits = DrChainLength(p);
        if (step.op == Op::kMoveToReset) {
            ResetPicture(p);
        } else if (step.op == Op::kIrInOut || step.op == Op::kIrOut) {
            for (size_t d = 0; d < p.devices.size(); ++d) {
                p.devices[d].instruction = static_cast<uint32_t>(irImage[d]);
                p.devices[d].instructionKnown = true;
            }
        } else if ((step.op == Op::kDrInOut || step.op == Op::kDrOut || step.op == Op::kDrRestore ||
                    step.op == Op::kDeferred || step.op == Op::kDeferredMixed) &&
                   plan.bits == 0) {
            throw std::logic_error(std::string("scenario ") + scenario.name + ": " + step.name +
                                   " scans data registers the host cannot size");
        }
        plans.push_back(plan);
    }
    return plans;
}

const char* FindingName(Finding finding) {
    switch (finding) {
        case Finding::kWrongCaptureWithOk:
            return "wrong captures with JSC_OK";
        case Finding::kWrongAnswerWithOk:
            return "other wrong answers with JSC_OK";
        case Finding::kUndefinedStatus:
            return "undefined statuses";
        case Finding::kTouchedOnFailure:
            return "failed captures that wrote the caller's words";
        case Finding::kRecoveryFailed:
            return "recoveries that failed";
        case Finding::kLeftOpen:
            return "handles left open";
        case Finding::kSweepError:
            return "faults not armed as meant";
    }
    return "?";
}

}  // namespace lp3::test
