// One run of the sweep: a scenario on a board with one fault armed at one
// vendor call, the host stopping at the first failure or carrying on, then
// the fault cleared and the probe recovered (the same handle where the fault
// leaves it usable, a new one otherwise) and the scenario run again. Every
// answer is checked: a defined status, every successful capture what the
// virtual chain held, every failed capture's words untouched, every
// successful load in the chain, and nothing left open at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/robust/scenario.h"
#include "tests/robust/sweep_faults.h"
#include "tests/robust/sweep_steps.h"

namespace lp3::test {

enum class HostBehaviour : uint8_t {
    kStop,     // stops at the first failing step
    kCarryOn,  // goes on with the remaining steps after a failure
};

const char* BehaviourName(HostBehaviour behaviour);

// The clean run of a scenario: its vendor calls in order, each with the
// step it belongs to and the test clock cycles it ran. Findings of the
// clean run itself go to *outcome.
std::vector<CallInfo> RecordCleanRun(const SweepBoard& board, const Scenario& scenario,
                                     RunOutcome* outcome);

struct FaultPlan {
    const FaultKind* kind = nullptr;  // null: no fault
    size_t position = 0;              // index of the call in the clean run
    CallInfo target;
    uint32_t salt = 0;
    Inside at = Inside::kSeeded;
};

RunOutcome RunWithFault(const SweepBoard& board, const Scenario& scenario, const FaultPlan& plan,
                        HostBehaviour behaviour);

}  // namespace lp3::test
