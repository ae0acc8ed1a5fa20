// One complete use of the virtual probe, step by step: create a handle,
// connect (the full bring-up), a few moves and capturing scans, disconnect
// and delete. Each step answers its status; the run stops at the first one
// that fails and then lets go of the handle the way a host would.
#pragma once

#include <cstdint>
#include <string>

#include "linkport3.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {

// What a capture word holds before the component writes it.
inline constexpr uint32_t kSentinel = 0xDEADBEEF;

struct RunOutcome {
    int32_t status = JSC_OK;  // the first failing step's status, or JSC_OK
    const char* failedStep = nullptr;
    // A scan that failed left every word of its capture at the sentinel.
    bool failedCaptureUntouched = true;
    // Every scan that succeeded captured what the chain holds.
    bool capturesRight = true;
    // Statuses of the cleanup after a failure.
    int32_t disconnectStatus = JSC_OK;
    int32_t deleteStatus = JSC_OK;
};

// The complete run on the probe's bus. The handle is deleted at the end
// whatever happened.
RunOutcome RunComplete(SimProbe& probe);

// A failure status the component defines for the faults of the bus and the
// probe (not success, not an argument or state refusal).
bool IsDefinedFailure(int32_t status);

// Routes of the scenario.
JSC_ScanRoute MoveRoute(uint32_t endState);
JSC_ScanRoute ScanRoute(uint32_t scanRegister, uint32_t endState);

// Test-Logic-Reset, then the chain's data registers (IDCODE or BYPASS after
// the reset) captured into three words; answers the scan's status.
int32_t CaptureIdcodes(JSC_Handle* handle, uint32_t words[3]);
// The data the chain gives from Test-Logic-Reset with zeros shifted in.
void ExpectedIdcodeWords(uint32_t words[3]);

}  // namespace lp3::test
