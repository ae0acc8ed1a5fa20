#include "tests/robust/sweep_run.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "boundary/lifecycle.h"
#include "core/handle.h"
#include "engine/operations.h"
#include "sim/bridge.h"

namespace lp3::test {

namespace {

bool Create(Pass& pass) {
    pass.step = "create";
    int32_t status = JSC_OK;
    pass.handle = pass.probe->CreateHandle(pass.scenario->createFlags, &status);
    pass.created = status == JSC_OK && pass.handle != nullptr;
    if (status == JSC_OK && pass.handle == nullptr) {
        Note(pass, Finding::kUndefinedStatus, "create answered 0 without a handle");
    } else if (!pass.created) {
        Failed(pass, "create", status);
    }
    return pass.created;
}

bool ConnectHandle(Pass& pass) {
    pass.step = "connect";
    uint8_t first = 0;
    const int32_t status = Connect(pass.handle, &first);
    pass.connected = status == JSC_OK;
    if (!pass.connected) {
        pass.blockLost = pass.blockLost || pass.created;
        Failed(pass, "connect", status);
    }
    // A new connect finds the staging buffer as the bring-up left it.
    if (StagedEmpty(pass)) {
        pass.pending->clear();
    }
    ForgetPicture(pass.intent);
    return pass.connected;
}

bool DisconnectHandle(Pass& pass) {
    pass.step = "disconnect";
    uint8_t last = 0;
    const int32_t status = Disconnect(pass.handle, &last);
    pass.connected = false;
    if (status != JSC_OK) {
        pass.blockLost = true;
        Failed(pass, "disconnect", status);
    }
    return status == JSC_OK;
}

void DeleteHandle(Pass& pass) {
    if (pass.handle == nullptr) {
        return;
    }
    pass.step = "delete";
    const int32_t status = pass.probe->DeleteHandle(pass.handle);
    if (status != JSC_OK || pass.handle != nullptr) {
        Note(pass, Finding::kLeftOpen, "delete answered " + std::to_string(status));
    }
}

// Every step in order; the stopping host leaves at the first failure.
// Answers whether the pass has seen no failure.
bool RunSteps(Pass& pass, HostBehaviour behaviour) {
    for (size_t i = 0; i < pass.scenario->steps.size(); ++i) {
        RunStep(pass, i);
        if (pass.firstFailure != JSC_OK && behaviour == HostBehaviour::kStop) {
            return false;
        }
    }
    return pass.firstFailure == JSC_OK;
}

// Create, connect, the steps, disconnect: all must succeed.
void CleanUse(Pass& pass) {
    if (!Create(pass) || !ConnectHandle(pass)) {
        DeleteHandle(pass);
        return;
    }
    RunSteps(pass, HostBehaviour::kStop);
    if (pass.connected) {
        static_cast<void>(DisconnectHandle(pass));
    }
    DeleteHandle(pass);
}

std::string BoardText(const SweepBoard& board, const Scenario& scenario) {
    return board.text + scenario.boardLines;
}

void ExpectNothingOpen(Pass& pass) {
    sim::Device& device = pass.probe->world.DeviceAt(pass.probe->Device());
    for (size_t c = 0; c < device.channels.size(); ++c) {
        if (device.channels[c].openId != 0) {
            Note(pass, Finding::kLeftOpen,
                 "channel " + std::to_string(c) + " still open after the last delete");
        }
    }
}

uint32_t SeedOf(const Scenario& scenario, uint32_t pass) {
    uint32_t h = 2166136261u;
    for (const char* c = scenario.name; *c != '\0'; ++c) {
        h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
    }
    return h * 4u + pass;
}

// Once the fault is gone: the same handle refines the failure, is brought
// up again where the refinement asks for it, and runs the scenario.
void RecoverSameHandle(Pass& faulted, Pass& again) {
    again.handle = faulted.handle;
    again.created = true;
    again.connected = faulted.connected;
    if (faulted.firstFailure != JSC_OK) {
        again.step = "refine";
        const int32_t refined = RefineFailure(again.handle, faulted.firstFailure);
        if (StagedEmpty(again)) {
            again.pending->clear();
        }
        const bool powerLossSet = again.probe->Bridge().PowerLossIndicator();
        if (!IsDefinedFailure(refined) && refined != faulted.firstFailure) {
            Note(again, Finding::kUndefinedStatus,
                 "refine of " + std::to_string(faulted.firstFailure) + " answered " +
                     std::to_string(refined));
        }
        if (powerLossSet && refined != JSC_ERR_POWER_LOSS) {
            Note(again, Finding::kRecoveryFailed,
                 "refine answered " + std::to_string(refined) +
                     " with the power-loss indicator set");
        }
        if (refined == JSC_ERR_POWER_LOSS && again.connected) {
            // The bring-up clears a power loss: the host connects again.
            static_cast<void>(DisconnectHandle(again));
        }
    }
    if (!again.connected && !ConnectHandle(again)) {
        DeleteHandle(again);
        return;
    }
    RunSteps(again, HostBehaviour::kStop);
    if (again.connected) {
        static_cast<void>(DisconnectHandle(again));
    }
    DeleteHandle(again);
    faulted.handle = nullptr;
}

void RecoverNewHandle(Pass& faulted, Pass& again) {
    if (faulted.handle != nullptr) {
        if (faulted.connected) {
            uint8_t last = 0;
            // The probe is gone from under the handle: any defined answer.
            const int32_t status = Disconnect(faulted.handle, &last);
            faulted.connected = false;
            if (status != JSC_OK && !IsDefinedFailure(status)) {
                Note(faulted, Finding::kUndefinedStatus,
                     "disconnect after the fault answered " + std::to_string(status));
            }
        }
        DeleteHandle(faulted);
    }
    again.pending->clear();
    CleanUse(again);
}

}  // namespace

const char* BehaviourName(HostBehaviour behaviour) {
    return behaviour == HostBehaviour::kStop ? "stop" : "carry on";
}

std::vector<CallInfo> RecordCleanRun(const SweepBoard& board, const Scenario& scenario,
                                     RunOutcome* outcome) {
    SimProbe probe(BoardText(board, scenario));
    const std::vector<StepPlan> plan = PlanScenario(scenario, probe.Bridge().Chain());
    std::vector<Effect> pending;
    Pass pass;
    pass.probe = &probe;
    pass.scenario = &scenario;
    pass.plan = &plan;
    pass.outcome = outcome;
    pass.where = std::string(board.name) + "/" + scenario.name;
    pass.phase = "clean run:";
    pass.strict = true;
    pass.seedBase = SeedOf(scenario, 0);
    pass.intent = UnknownPictureOf(probe.Bridge().Chain());
    pass.pending = &pending;

    std::vector<CallInfo> calls;
    uint64_t cycles = probe.Bridge().TckCycles();
    probe.world.recordLog = false;
    probe.world.observer = [&](const sim::CallRecord& record) {
        const uint64_t now = probe.Bridge().TckCycles();
        calls.push_back({record, now - cycles, pass.step});
        cycles = now;
    };
    CleanUse(pass);
    probe.world.observer = nullptr;
    ExpectNothingOpen(pass);
    return calls;
}

RunOutcome RunWithFault(const SweepBoard& board, const Scenario& scenario, const FaultPlan& plan,
                        HostBehaviour behaviour) {
    RunOutcome outcome;
    SimProbe probe(BoardText(board, scenario));
    probe.world.recordLog = false;
    const std::vector<StepPlan> steps = PlanScenario(scenario, probe.Bridge().Chain());
    std::vector<Effect> pending;

    Pass faulted;
    faulted.probe = &probe;
    faulted.scenario = &scenario;
    faulted.plan = &steps;
    faulted.outcome = &outcome;
    faulted.where =
        std::string(board.name) + "/" + scenario.name + " " +
        (plan.kind ? plan.kind->name : "no fault") +
        (plan.kind && plan.kind->inTransfer ? std::string(" (") + InsideName(plan.at) + " one)"
                                            : std::string()) +
        " at call " + std::to_string(plan.position) + " [" + plan.target.step + ": " +
        sim::FormatRecord(plan.target.record).substr(0, 60) + "], " + BehaviourName(behaviour);
    faulted.phase = "";
    faulted.seedBase = SeedOf(scenario, 0);
    faulted.intent = UnknownPictureOf(probe.Bridge().Chain());
    faulted.pending = &pending;

    auto arm = [&] {
        if (plan.kind != nullptr) {
            plan.kind->arm(probe, plan.target, plan.salt, plan.at);
        }
    };
    size_t seen = 0;
    if (plan.position == 0) {
        arm();
    }
    probe.world.observer = [&](const sim::CallRecord&) {
        const size_t done = seen++;
        if (done + 1 == plan.position) {
            arm();
        }
        if (done == plan.position && plan.kind != nullptr) {
            if (plan.kind->after != nullptr) {
                plan.kind->after(probe);
            }
            if (plan.kind->took != nullptr && !plan.kind->took(probe)) {
                Note(faulted, Finding::kSweepError, "the fault did not strike inside the call");
            }
        }
    };

    // The faulted part.
    if (Create(faulted) || (behaviour == HostBehaviour::kCarryOn && faulted.handle != nullptr)) {
        const bool up = ConnectHandle(faulted);
        if (up || behaviour == HostBehaviour::kCarryOn) {
            const bool clean = RunSteps(faulted, behaviour);
            if (faulted.connected && (clean || behaviour == HostBehaviour::kCarryOn)) {
                static_cast<void>(DisconnectHandle(faulted));
            }
        }
    }
    outcome.failedAtSomeStep = faulted.firstFailure != JSC_OK;
    ClearAllFaults(probe);

    // The recovery.
    Pass again = faulted;
    again.phase = "recovery:";
    again.strict = true;
    again.seedBase = SeedOf(scenario, 1);
    again.firstFailure = JSC_OK;
    again.handle = nullptr;
    again.created = false;
    again.connected = false;
    again.blockLost = false;
    again.intent = UnknownPictureOf(probe.Bridge().Chain());
    const bool sameHandle = plan.kind == nullptr || plan.kind->recovery == Recovery::kSameHandle;
    if (sameHandle && faulted.created && !faulted.blockLost) {
        outcome.recoveredSameHandle = true;
        RecoverSameHandle(faulted, again);
    } else {
        RecoverNewHandle(faulted, again);
    }
    ExpectNothingOpen(again);
    return outcome;
}

}  // namespace lp3::test
