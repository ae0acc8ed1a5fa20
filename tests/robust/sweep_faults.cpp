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

bool RunsClocks(const CallInfo& call) {
    return call.record.call == sim::Call::Write && call.cycles > 0;
}

void Fails(SimProbe& probe, const CallInfo& call, uint32_t, CycleAt) {
    sim::FailCall(probe.world.faults, call.record.call);
}

void FailsFromThenOn(SimProbe& probe, const CallInfo& call, uint32_t, CycleAt) {
    sim::FailCall(probe.world.faults, call.record.call, 1, true);
}

void FailsOtherStatus(SimProbe& probe, const CallInfo& call, uint32_t salt, CycleAt) {
    const size_t n = sizeof(kOtherStatuses) / sizeof(kOtherStatuses[0]);
    sim::FailCall(probe.world.faults, call.record.call, 1, false, kOtherStatuses[salt % n]);
}

void ShortTransfer(SimProbe& probe, const CallInfo& call, uint32_t salt, CycleAt) {
    // Anything from nothing to all but one byte.
    const auto limit = static_cast<uint32_t>(salt % Requested(call));
    if (call.record.call == sim::Call::Write) {
        probe.world.faults.shortWrite = limit;
    } else {
        probe.world.faults.shortRead = limit;
    }
}

void DropAnswerByte(SimProbe& probe, const CallInfo&, uint32_t, CycleAt) {
    probe.world.faults.dropAnswerBytes = 1;
}

void StaleBytes(SimProbe& probe, const CallInfo&, uint32_t, CycleAt) {
    probe.world.InjectStaleBytes(probe.Device(), 0, 3);
}

template <sim::Fault F>
void RaiseNow(SimProbe& probe, const CallInfo&, uint32_t, CycleAt) {
    probe.Bridge().RaiseFault(F);
}

template <sim::Fault F>
void RaiseInside(SimProbe& probe, const CallInfo& call, uint32_t salt, CycleAt at) {
    probe.Bridge().ScheduleFault(F, FaultCycle(call.cycles, salt, at));
}

void Unplug(SimProbe& probe, const CallInfo&, uint32_t, CycleAt) {
    probe.world.SetPresent(probe.Device(), false);
}

void Replug(SimProbe& probe) {
    probe.world.SetPresent(probe.Device(), true);
}

}  // namespace

const std::vector<FaultKind>& FaultKinds() {
    using sim::Fault;
    static const std::vector<FaultKind> kinds = {
        {"call fails", Always, Fails, nullptr, Recovery::kSameHandle, false},
        {"call fails from then on", Always, FailsFromThenOn, nullptr, Recovery::kSameHandle, false},
        {"call fails with another status", Always, FailsOtherStatus, nullptr, Recovery::kSameHandle,
         false},
        {"short transfer", MovesSeveralBytes, ShortTransfer, nullptr, Recovery::kSameHandle, false},
        {"answer byte lost", IsWrite, DropAnswerByte, nullptr, Recovery::kSameHandle, false},
        {"stale bytes", Always, StaleBytes, nullptr, Recovery::kSameHandle, false},
        {"cable disconnect", Always, RaiseNow<Fault::kCableDisconnect>, nullptr,
         Recovery::kSameHandle, false},
        {"power loss", Always, RaiseNow<Fault::kPowerLoss>, nullptr, Recovery::kSameHandle, false},
        {"cable disconnect in a transfer", RunsClocks, RaiseInside<Fault::kCableDisconnect>,
         nullptr, Recovery::kSameHandle, true},
        {"power loss in a transfer", RunsClocks, RaiseInside<Fault::kPowerLoss>, nullptr,
         Recovery::kSameHandle, true},
        {"clock fail in a transfer", RunsClocks, RaiseInside<Fault::kClockFail>, nullptr,
         Recovery::kSameHandle, true},
        {"return clock lost in a transfer", RunsClocks, RaiseInside<Fault::kNoReturnClock>, nullptr,
         Recovery::kSameHandle, true},
        {"target absent in a transfer", RunsClocks, RaiseInside<Fault::kTargetAbsent>, nullptr,
         Recovery::kSameHandle, true},
        {"unplug", Always, Unplug, nullptr, Recovery::kNewHandle, false},
        {"unplug, back after one call", Always, Unplug, Replug, Recovery::kNewHandle, false},
    };
    return kinds;
}

bool AnyBridgeFault(SimProbe& probe) {
    for (const sim::Fault f : kBridgeFaults) {
        if (probe.Bridge().FaultActive(f)) {
            return true;
        }
    }
    return false;
}

void ClearAllFaults(SimProbe& probe) {
    probe.world.observer = nullptr;
    sim::ClearFaults(probe.world.faults);
    for (const sim::Fault f : kBridgeFaults) {
        probe.Bridge().ClearFault(f);
    }
    probe.world.SetPresent(probe.Device(), true);
}

uint64_t FaultCycle(uint64_t cycles, uint32_t salt, CycleAt at) {
    switch (at) {
        case CycleAt::kFirst:
            return 1;
        case CycleAt::kLast:
            return cycles;
        case CycleAt::kSeeded:
            break;
    }
    return 1 + salt % cycles;
}

const char* CycleAtName(CycleAt at) {
    switch (at) {
        case CycleAt::kFirst:
            return "first cycle";
        case CycleAt::kLast:
            return "last cycle";
        case CycleAt::kSeeded:
            break;
    }
    return "seeded cycle";
}

}  // namespace lp3::test
