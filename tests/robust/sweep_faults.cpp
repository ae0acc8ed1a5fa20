#include "tests/robust/sweep_faults.h"

#include "sim/bridge.h"
#include "sim/faults.h"

namespace lp3::test {

namespace {

// Statuses the vendor library answers besides success and the I/O error:
// the component must treat every one of them as a failure.
constexpr FT_STATUS kOtherStatuses[] = {sim::FT_INVALID_HANDLE,
                                        sim::FT_DEVICE_NOT_FOUND,
                                        sim::FT_DEVICE_NOT_OPENED,
                                        5 /* insufficient resources */,
                                        sim::FT_INVALID_PARAMETER,
                                        sim::FT_NOT_SUPPORTED,
                                        18 /* other error */};

constexpr sim::Fault kBridgeFaults[] = {sim::Fault::kCableDisconnect, sim::Fault::kPowerLoss,
                                        sim::Fault::kClockFail, sim::Fault::kTargetAbsent,
                                        sim::Fault::kNoReturnClock};

// Past the component's reply deadline of one second.
constexpr uint64_t kLateNanos = 1500000000;
// Jitter a busy bus shows, and jitter that reaches past the deadline.
constexpr uint64_t kSmallJitterNanos = 5000000;
constexpr uint64_t kLargeJitterNanos = 2000000000;

uint64_t Requested(const CallInfo& call) {
    return call.record.args.empty() ? 0 : call.record.args[0];
}

bool Always(const CallInfo&) {
    return true;
}

bool MovesSeveralBytes(const CallInfo& call) {
    return (call.record.call == sim::Call::Write || call.record.call == sim::Call::Read) &&
           Requested(call) > 1;
}

// Any write: the bridge answers reads of pins and of data.
bool IsWrite(const CallInfo& call) {
    return call.record.call == sim::Call::Write;
}

bool WritesSeveralBytes(const CallInfo& call) {
    return IsWrite(call) && Requested(call) > 1;
}

bool RunsClocks(const CallInfo& call) {
    return IsWrite(call) && call.cycles > 0;
}

void Fails(SimProbe& probe, const CallInfo& call, uint32_t, Inside) {
    sim::FailCall(probe.world.faults, call.record.call);
}

void FailsFromThenOn(SimProbe& probe, const CallInfo& call, uint32_t, Inside) {
    sim::FailCall(probe.world.faults, call.record.call, 1, true);
}

void FailsOtherStatus(SimProbe& probe, const CallInfo& call, uint32_t salt, Inside) {
    const size_t n = sizeof(kOtherStatuses) / sizeof(kOtherStatuses[0]);
    sim::FailCall(probe.world.faults, call.record.call, 1, false, kOtherStatuses[salt % n]);
}

void ShortTransfer(SimProbe& probe, const CallInfo& call, uint32_t salt, Inside) {
    // Anything from nothing to all but one byte.
    const auto limit = static_cast<uint32_t>(salt % Requested(call));
    if (call.record.call == sim::Call::Write) {
        probe.world.faults.shortWrite = limit;
    } else {
        probe.world.faults.shortRead = limit;
    }
}

void DropAnswerByte(SimProbe& probe, const CallInfo&, uint32_t, Inside) {
    probe.world.faults.dropAnswerBytes = 1;
}

void StaleBytes(SimProbe& probe, const CallInfo&, uint32_t, Inside) {
    probe.world.InjectStaleBytes(probe.Device(), 0, 3);
}

void LateAnswer(SimProbe& probe, const CallInfo&, uint32_t, Inside) {
    sim::LateAnswer(probe.world.faults, 1, kLateNanos);
}

void SplitAnswer(SimProbe& probe, const CallInfo&, uint32_t salt, Inside) {
    sim::SplitAnswer(probe.world.faults, 1, 1 + salt % 3, kLateNanos);
}

template <uint64_t Nanos>
void Jitter(SimProbe& probe, const CallInfo&, uint32_t, Inside) {
    probe.world.latency.jitterNanos = Nanos;
}

template <sim::Fault F>
void RaiseNow(SimProbe& probe, const CallInfo&, uint32_t, Inside) {
    probe.world.RaiseFault(probe.Device(), F);
}

template <sim::Fault F>
void RaiseInside(SimProbe& probe, const CallInfo& call, uint32_t salt, Inside at) {
    probe.world.ScheduleFault(probe.Device(), F, StrikeAt(call.cycles, salt, at));
}

template <sim::Fault F>
bool Raised(SimProbe& probe) {
    return probe.Bridge().FaultActive(F);
}

void Unplug(SimProbe& probe, const CallInfo&, uint32_t, Inside) {
    probe.world.SetPresent(probe.Device(), false);
}

void UnplugAtCycle(SimProbe& probe, const CallInfo& call, uint32_t salt, Inside at) {
    probe.world.UnplugAtCycle(probe.Device(), StrikeAt(call.cycles, salt, at));
}

// Inside the write: after one of its bytes, never after its last.
void UnplugAfterBytes(SimProbe& probe, const CallInfo& call, uint32_t salt, Inside at) {
    probe.world.UnplugAfterBytes(probe.Device(), StrikeAt(Requested(call) - 1, salt, at));
}

bool Unplugged(SimProbe& probe) {
    return !probe.world.DeviceAt(probe.Device()).spec.present;
}

void Replug(SimProbe& probe) {
    probe.world.SetPresent(probe.Device(), true);
}

}  // namespace

const std::vector<FaultKind>& FaultKinds() {
    using sim::Fault;
    constexpr Recovery same = Recovery::kSameHandle;
    constexpr Recovery fresh = Recovery::kNewHandle;
    static const std::vector<FaultKind> kinds = {
        {"call fails", Always, Fails, nullptr, nullptr, same, false},
        {"call fails from then on", Always, FailsFromThenOn, nullptr, nullptr, same, false},
        {"call fails with another status", Always, FailsOtherStatus, nullptr, nullptr, same, false},
        {"short transfer", MovesSeveralBytes, ShortTransfer, nullptr, nullptr, same, false},
        {"answer byte lost", IsWrite, DropAnswerByte, nullptr, nullptr, same, false},
        {"stale bytes", Always, StaleBytes, nullptr, nullptr, same, false},
        {"late answer", IsWrite, LateAnswer, nullptr, nullptr, same, false},
        {"answer in two parts, the rest late", IsWrite, SplitAnswer, nullptr, nullptr, same, false},
        {"jitter up to 5 ms", IsWrite, Jitter<kSmallJitterNanos>, nullptr, nullptr, same, false},
        {"jitter up to 2 s", IsWrite, Jitter<kLargeJitterNanos>, nullptr, nullptr, same, false},
        {"cable disconnect", Always, RaiseNow<Fault::kCableDisconnect>, nullptr, nullptr, same,
         false},
        {"power loss", Always, RaiseNow<Fault::kPowerLoss>, nullptr, nullptr, same, false},
        {"cable disconnect in a transfer", RunsClocks, RaiseInside<Fault::kCableDisconnect>,
         nullptr, Raised<Fault::kCableDisconnect>, same, true},
        {"power loss in a transfer", RunsClocks, RaiseInside<Fault::kPowerLoss>, nullptr,
         Raised<Fault::kPowerLoss>, same, true},
        {"clock fail in a transfer", RunsClocks, RaiseInside<Fault::kClockFail>, nullptr,
         Raised<Fault::kClockFail>, same, true},
        {"return clock lost in a transfer", RunsClocks, RaiseInside<Fault::kNoReturnClock>, nullptr,
         Raised<Fault::kNoReturnClock>, same, true},
        {"target absent in a transfer", RunsClocks, RaiseInside<Fault::kTargetAbsent>, nullptr,
         Raised<Fault::kTargetAbsent>, same, true},
        {"unplug", Always, Unplug, nullptr, nullptr, fresh, false},
        {"unplug, back after one call", Always, Unplug, Replug, nullptr, fresh, false},
        {"unplug at a cycle of a transfer", RunsClocks, UnplugAtCycle, nullptr, Unplugged, fresh,
         true},
        {"unplug after a byte of a write", WritesSeveralBytes, UnplugAfterBytes, nullptr, Unplugged,
         fresh, true},
    };
    return kinds;
}

void ClearAllFaults(SimProbe& probe) {
    probe.world.observer = nullptr;
    sim::ClearFaults(probe.world.faults);
    probe.world.latency.jitterNanos = 0;
    // A late answer is over once it has come: whatever is on its way lands
    // before the host goes on.
    probe.world.Advance(kLateNanos + kLargeJitterNanos);
    for (const sim::Fault f : kBridgeFaults) {
        probe.world.ClearFault(probe.Device(), f);
    }
    probe.world.SetPresent(probe.Device(), true);
}

uint64_t StrikeAt(uint64_t count, uint32_t salt, Inside at) {
    switch (at) {
        case Inside::kFirst:
            return 1;
        case Inside::kLast:
            return count;
        case Inside::kSeeded:
            break;
    }
    return 1 + salt % count;
}

const char* InsideName(Inside at) {
    switch (at) {
        case Inside::kFirst:
            return "first";
        case Inside::kLast:
            return "last";
        case Inside::kSeeded:
            break;
    }
    return "seeded";
}

}  // namespace lp3::test
