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

namespace lp3::test {

enum class HostBehaviour : uint8_t {
    kStop,     // stops at the first failing step
    kCarryOn,  // goes on with the remaining steps after a failure
};

const char* BehaviourName(HostBehaviour behaviour);

// What can go wrong in a run, each with its own count in the figures.
enum class Finding : uint8_t {
    kWrongWithOk,       // a success with a capture, fault word, load or clock that is wrong
    kUndefinedStatus,   // a status the component does not define for the case
    kTouchedOnFailure,  // a failed capture wrote the caller's words
    kRecoveryFailed,    // once the fault was gone the scenario did not run clean
    kLeftOpen,          // a handle or a device handle left after the last delete
    kSweepError,        // the fault was not armed as meant (a defect of the sweep)
};
inline constexpr size_t kFindingKinds = 6;
const char* FindingName(Finding finding);

struct RunOutcome {
    // Some step of the faulted part answered a failure.
    bool failedAtSomeStep = false;
    bool recoveredSameHandle = false;
    std::vector<std::pair<Finding, std::string>> findings;
};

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
    CycleAt at = CycleAt::kSeeded;
};

RunOutcome RunWithFault(const SweepBoard& board, const Scenario& scenario, const FaultPlan& plan,
                        HostBehaviour behaviour);

}  // namespace lp3::test
