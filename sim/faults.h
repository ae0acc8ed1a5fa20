// Faults a test arms on the virtual probe.
//
// On the bus (World::faults): a vendor call that fails (once, on its n-th
// call, or from then on, with any vendor status), writes and reads that move
// fewer bytes than asked, answer bytes that go missing, and answer transfers
// that arrive late or in two parts. Stale bytes, devices that vanish (also
// inside a transfer) and the USB delay and jitter are set on the World
// itself; probe conditions (Fault) are raised on a device's board through
// World::RaiseFault / ScheduleFault.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/call_log.h"

namespace lp3::sim {

// Conditions on the probe's board and target.
enum class Fault : uint8_t {
    kCableDisconnect,  // CABLE_DISCONNECT asserted, target unreachable
    kPowerLoss,        // target power lost: sets the sticky indicator
    kClockFail,        // clock failure, seen while CLOCK_FAIL_ENABLE is latched
    kTargetAbsent,     // no target on the cable: presence status inactive, TDO pulled up
    kNoReturnClock,    // the target returns no clock on GPIOL3: adaptive clocking stalls
};
inline constexpr Fault kAllFaults[] = {Fault::kCableDisconnect, Fault::kPowerLoss,
                                       Fault::kClockFail, Fault::kTargetAbsent,
                                       Fault::kNoReturnClock};

struct CallFault {
    Call call = Call::Open;
    // The call fails on its nth call counted from arming (1 = the next one).
    uint32_t nth = 1;
    // Keeps failing every call after the nth.
    bool sticky = false;
    FT_STATUS status = FT_IO_ERROR;
    uint32_t seen = 0;
};

// One answer transfer of the bridge (a USB packet towards the host) that
// arrives late, whole or in two parts.
struct TransferFault {
    // The nth transfer sent counted from arming (1 = the next one).
    uint32_t nth = 1;
    // Arrives this much later than the bus would bring it.
    uint64_t lateNanos = 0;
    // Set: only this many of its bytes arrive on time; the rest lateNanos
    // later.
    std::optional<uint32_t> splitAfter;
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
    std::vector<TransferFault> transfers;
};

// status FT_OK stands for FT_IO_ERROR. A failed call does nothing and leaves
// every output as it was, whatever the status.
void FailCall(Faults& faults, Call call, uint32_t nth = 1, bool sticky = false,
              FT_STATUS status = FT_IO_ERROR);
// The nth answer transfer from now arrives lateNanos later (one after the
// component's reply deadline: some 1.5 s); those behind it wait for it.
void LateAnswer(Faults& faults, uint32_t nth, uint64_t lateNanos);
// The nth answer transfer from now arrives in two: its first firstBytes on
// time, the rest laterNanos afterwards.
void SplitAnswer(Faults& faults, uint32_t nth, uint32_t firstBytes, uint64_t laterNanos);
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

// What happens to the transfer about to be sent: counts it against the armed
// transfer faults and spends the one that hits (none: lateNanos 0, no split).
struct TransferPlan {
    uint64_t lateNanos = 0;
    std::optional<uint32_t> splitAfter;
};
[[nodiscard]] TransferPlan TakeTransferFault(Faults& faults);

}  // namespace lp3::sim
