// Finding, opening, setting up and closing the probe's bridge.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "transport/bridge.h"
#include "transport/platform.h"

namespace lp3 {

// How long an open may go on retrying a bridge that refuses its set-up,
// counted from the start of the first open of a handle's creation. A
// set-up attempt starts only within this window, and an attempt after a
// failed one only when the pause before it (about 2.86 s, for the cycled
// bridge to come back) also ends within it; no pause follows the last
// attempt. A bridge that refuses at once is given up after about 2.9 s, and
// no open takes longer than the window plus one attempt (its settling pause
// and its wait for an answer, about 1.5 s).
inline constexpr uint32_t kSetUpWindowMicros = 4000000;

// Opens the probe with a window that starts now.
[[nodiscard]] int32_t OpenProbe(JSC_Handle* handle);
// Opens the probe within the window that started at startMicros (NowMicros
// of the handle's time base).
[[nodiscard]] int32_t OpenProbeSince(JSC_Handle* handle, uint32_t startMicros);
[[nodiscard]] int32_t CloseProbe(JSC_Handle* handle);

// Whether the block's probe is open: it has a bridge and the bridge holds a
// device. The one test of it everywhere.
[[nodiscard]] bool ProbeOpen(const ProbeBlock* block);
// The handle's bridge when its probe is open, else nullptr.
[[nodiscard]] Bridge* OpenBridge(const JSC_Handle* handle);

// Takes the bridge out of MPSSE and back in (every line floats in between);
// JSC_ERR_PROBE_CLOSED when the probe is closed, JSC_ERR_BAD_REPLY when the bridge refuses either
// step.
[[nodiscard]] int32_t ReenterMpsse(JSC_Handle* handle);

// Forgets every device the block was recorded as holding; for a block whose
// memory goes (or is made anew) while it may still be recorded.
void ForgetHeldDevices(const ProbeBlock* block);

}  // namespace lp3
