// The steps of a scenario as one host runs them on one handle: each step's
// call into the component and the checks of its answer against the virtual
// chain (what it holds now, with what is still staged ahead) and against
// what the host's successful steps loaded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "linkport3.h"
#include "sim/jtag_chain.h"
#include "tests/robust/chain_picture.h"
#include "tests/robust/scenario.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {

// What can go wrong in a run, each with its own count in the figures.
enum class Finding : uint8_t {
    kWrongCaptureWithOk,  // a capture, or a load a capture read through, wrong with JSC_OK
    kWrongAnswerWithOk,   // a fault word or a clock wrong with JSC_OK
    kUndefinedStatus,     // a status the component does not define for the case
    kTouchedOnFailure,    // a failed capture wrote the caller's words
    kRecoveryFailed,      // once the fault was gone the scenario did not run clean
    kLeftOpen,            // a handle or a device handle left after the last delete
    kSweepError,          // the fault was not armed as meant (a defect of the sweep)
};
inline constexpr size_t kFindingKinds = 7;
const char* FindingName(Finding finding);

struct RunOutcome {
    // Some step of the faulted part answered a failure.
    bool failedAtSomeStep = false;
    bool recoveredSameHandle = false;
    std::vector<std::pair<Finding, std::string>> findings;
};

// What the host asks of the chain at one step, worked out before the run
// from the scenario alone.
struct StepPlan {
    ChainPicture before;  // instructions the host expects at this step
    std::vector<uint64_t> irImage;
    uint32_t bits = 0;  // data-register bits of a restore
};

// A step's effect on the chain, kept while its commands stay staged.
struct Effect {
    bool resetFirst = false;  // the TAP state was unknown: the stream starts with a reset
    Op op = Op::kMoveToReset;
    Bits in;
    uint32_t restoreBits = 0;
};

// What one handle's host knows and what it has staged.
struct Pass {
    SimProbe* probe = nullptr;
    const Scenario* scenario = nullptr;
    const std::vector<StepPlan>* plan = nullptr;
    RunOutcome* outcome = nullptr;
    std::string where;
    const char* phase = "";
    // Clean and recovery passes: every step must succeed.
    bool strict = false;
    uint32_t seedBase = 0;

    JSC_Handle* handle = nullptr;
    bool created = false;
    bool connected = false;
    bool blockLost = false;  // a failed connect or shutdown dropped the block
    ChainPicture intent;
    std::vector<Effect>* pending = nullptr;
    int32_t firstFailure = JSC_OK;
    // The step now running, for the clean run's call map.
    const char* step = "";
};

// The host's plan of a scenario on a chain: the instructions it expects at
// every step and the sizes of its scans.
std::vector<StepPlan> PlanScenario(const Scenario& scenario, const sim::JtagChain& chain);

void Note(Pass& pass, Finding finding, const std::string& what);
// A failing status: defined for the case, and remembered.
void Failed(Pass& pass, const char* step, int32_t status);
// Nothing of this handle's probe is staged.
bool StagedEmpty(const Pass& pass);
// Runs step `index` of the scenario and checks its answer.
void RunStep(Pass& pass, size_t index);

}  // namespace lp3::test
