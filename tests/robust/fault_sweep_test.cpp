// A fault at every vendor call of a complete run: the call fails, moves
// fewer bytes, loses or gains answer bytes, or the cable is pulled or the
// power lost right there. Every run must stop with a defined status at its
// first failing step, never write a capture after a failed transfer, let go
// of its handle, and leave the probe usable once the fault is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bridge.h"
#include "sim/call_log.h"
#include "sim/faults.h"
#include "tests/robust/scenario.h"

namespace lp3::test {
namespace {

enum class FaultKind : uint8_t {
    kCallFails,
    kShortTransfer,
    kDropAnswerByte,
    kStaleBytes,
    kCableDisconnect,
    kPowerLoss,
};

constexpr FaultKind kKinds[] = {FaultKind::kCallFails,       FaultKind::kShortTransfer,
                                FaultKind::kDropAnswerByte,  FaultKind::kStaleBytes,
                                FaultKind::kCableDisconnect, FaultKind::kPowerLoss};

const char* KindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::kCallFails:
            return "call fails";
        case FaultKind::kShortTransfer:
            return "short transfer";
        case FaultKind::kDropAnswerByte:
            return "answer byte lost";
        case FaultKind::kStaleBytes:
            return "stale bytes";
        case FaultKind::kCableDisconnect:
            return "cable disconnect";
        case FaultKind::kPowerLoss:
            return "power loss";
    }
    return "?";
}

// The count a write or read asked for.
uint64_t Requested(const sim::CallRecord& call) {
    return call.args.empty() ? 0 : call.args[0];
}

// Whether the fault means something at this call: short transfers need a
// write or read of more than one byte, lost answers a write that is
// answered later (any write: the bridge answers reads of pins and data).
bool Applies(FaultKind kind, const sim::CallRecord& call) {
    switch (kind) {
        case FaultKind::kShortTransfer:
            return (call.call == sim::Call::Write || call.call == sim::Call::Read) &&
                   Requested(call) > 1;
        case FaultKind::kDropAnswerByte:
            return call.call == sim::Call::Write;
        default:
            return true;
    }
}

// Arms the fault so that it hits the next vendor call, the target.
void Arm(SimProbe& probe, FaultKind kind, const sim::CallRecord& target) {
    sim::Faults& faults = probe.world.faults;
    switch (kind) {
        case FaultKind::kCallFails:
            sim::FailCall(faults, target.call);
            break;
        case FaultKind::kShortTransfer:
            if (target.call == sim::Call::Write) {
                faults.shortWrite = static_cast<uint32_t>(Requested(target) - 1);
            } else {
                faults.shortRead = static_cast<uint32_t>(Requested(target) - 1);
            }
            break;
        case FaultKind::kDropAnswerByte:
            faults.dropAnswerBytes = 1;
            break;
        case FaultKind::kStaleBytes:
            probe.world.InjectStaleBytes(probe.Device(), 0, 3);
            break;
        case FaultKind::kCableDisconnect:
            probe.Bridge().RaiseFault(sim::Fault::kCableDisconnect);
            break;
        case FaultKind::kPowerLoss:
            probe.Bridge().RaiseFault(sim::Fault::kPowerLoss);
            break;
    }
}

void ClearAll(SimProbe& probe) {
    probe.world.observer = nullptr;
    sim::ClearFaults(probe.world.faults);
    probe.Bridge().ClearFault(sim::Fault::kCableDisconnect);
    probe.Bridge().ClearFault(sim::Fault::kPowerLoss);
}

std::vector<sim::CallRecord> RecordCleanRun() {
    SimProbe probe;
    const RunOutcome clean = RunComplete(probe);
    EXPECT_EQ(clean.status, JSC_OK) << (clean.failedStep ? clean.failedStep : "");
    EXPECT_TRUE(clean.capturesRight);
    return probe.world.Log();
}

struct SweepCounts {
    uint32_t runs = 0;
    uint32_t failedRuns = 0;
};

// One run with the fault at call k, then the recovery on the same port.
void RunWithFaultAt(FaultKind kind, size_t k, const sim::CallRecord& target, SweepCounts* counts) {
    SimProbe probe;
    probe.world.recordLog = false;
    size_t seen = 0;
    if (k == 0) {
        Arm(probe, kind, target);
    } else {
        probe.world.observer = [&](const sim::CallRecord&) {
            if (++seen == k) {
                Arm(probe, kind, target);
            }
        };
    }
    const RunOutcome faulted = RunComplete(probe);
    const std::string where = std::string(KindName(kind)) + " at call " + std::to_string(k) + " (" +
                              sim::FormatRecord(target) + ")";
    counts->runs += 1;
    if (faulted.status != JSC_OK) {
        counts->failedRuns += 1;
        EXPECT_TRUE(IsDefinedFailure(faulted.status))
            << where << ": " << faulted.failedStep << " answered " << faulted.status;
        EXPECT_TRUE(faulted.failedCaptureUntouched) << where << ": " << faulted.failedStep;
    }
    EXPECT_TRUE(faulted.capturesRight) << where;
    EXPECT_EQ(faulted.deleteStatus, JSC_OK) << where;

    ClearAll(probe);
    const RunOutcome again = RunComplete(probe);
    EXPECT_EQ(again.status, JSC_OK)
        << where << ": recovery failed at " << (again.failedStep ? again.failedStep : "")
        << " with " << again.status;
    EXPECT_TRUE(again.capturesRight) << where << ": recovery";
}

TEST(FaultSweep, EveryCallEveryFault) {
    const std::vector<sim::CallRecord> calls = RecordCleanRun();
    ASSERT_FALSE(calls.empty());
    SweepCounts counts;
    for (const FaultKind kind : kKinds) {
        for (size_t k = 0; k < calls.size(); ++k) {
            if (Applies(kind, calls[k])) {
                RunWithFaultAt(kind, k, calls[k], &counts);
            }
            if (HasFailure()) {
                return;  // one fault case is enough to read
            }
        }
    }
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("runs", static_cast<int>(counts.runs));
    RecordProperty("failed_runs", static_cast<int>(counts.failedRuns));
    // A sweep whose faults never bite tests nothing.
    EXPECT_GT(counts.failedRuns, counts.runs / 2);
}

}  // namespace
}  // namespace lp3::test
