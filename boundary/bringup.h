// The first connect's bring-up of a probe, the closing bypass sequence and
// the last disconnect's shutdown.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

// pastPresence tells whether the bring-up got past its target presence
// check; failures after it are refined from the fault inputs.
[[nodiscard]] int32_t BringUp(JSC_Handle* handle, bool first, bool* pastPresence);
[[nodiscard]] int32_t ShutDown(JSC_Handle* handle);

// The scans that follow the bring-up when the DOT7_BYPASS output is set.
// Their results do not reach the connect's status; when one fails, the
// probe is resynchronised so that the host's next scan starts in step.
void RunBypassSequence(JSC_Handle* handle);

// True for a capture 2^k - 1 with k from 1 to 31: the chain answered with a
// run of ones from bit 0, and the bypass sequence can stop.
bool IsLowOnesRun(uint32_t w);

}  // namespace lp3
