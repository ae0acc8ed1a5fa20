// Faults a test arms on the virtual USB bus: a vendor call that fails (once,
// on its n-th call, or from then on), writes and reads that move fewer bytes
// than asked, and answer bytes that go missing. Extra stale bytes and
// devices that vanish are armed on the World itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/call_log.h"

namespace lp3::sim {

struct CallFault {
    Call call = Call::Open;
    // The call fails on its nth call counted from arming (1 = the next one).
    uint32_t nth = 1;
    // Keeps failing every call after the nth.
    bool sticky = false;
    FT_STATUS status = FT_IO_ERROR;
    uint32_t seen = 0;
};

struct Faults {
    std::vector<CallFault> calls;
    // The next write takes at most this many bytes (and reports them).
    std::optional<uint32_t> shortWrite;
    // The next read hands back at most this many bytes.
    std::optional<uint32_t> shortRead;
    // The next so many answer bytes of the bridge are lost on the way.
    uint32_t dropAnswerBytes = 0;
};

void FailCall(Faults& faults, Call call, uint32_t nth = 1, bool sticky = false,
              FT_STATUS status = FT_IO_ERROR);
void ClearFaults(Faults& faults);

// Counts one call against the armed faults; the status the call must answer
// without doing anything, or FT_OK to go on. A spent one-shot fault is
// removed.
[[nodiscard]] FT_STATUS CheckCall(Faults& faults, Call call);

// How many of count bytes the next write takes / read hands back; spends the
// one-shot limit.
[[nodiscard]] uint32_t TakeWriteLimit(Faults& faults, uint32_t count);
[[nodiscard]] uint32_t TakeReadLimit(Faults& faults, uint32_t count);

// How many of n fresh answer bytes to drop from their front; spends the
// counter by that much.
[[nodiscard]] uint32_t TakeDroppedAnswers(Faults& faults, uint32_t n);

}  // namespace lp3::sim
