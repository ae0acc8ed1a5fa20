#include "engine/operations.h"

#include "core/path_log.h"
#include "engine/clock.h"
#include "engine/exchange.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "transport/probe.h"
#include "transport/timebase.h"

namespace lp3 {

namespace {

constexpr uint32_t kSlowHalfPeriodUs = 125;  // 4 kHz
constexpr uint32_t kResetEdgeClocks = 8;
constexpr uint32_t kResetRecoveryClocks = 160;
constexpr uint32_t kEventTestResetReleased = 43;
constexpr uint32_t kEventTestResetPulsed = 42;
constexpr uint32_t kResyncDelayUnits = 500000;
constexpr uint32_t kSwjSelectKey = 0x80008000;
constexpr uint32_t kSwjStreamBytes = 450;

int32_t SlowClocks(JSC_Handle* handle, uint32_t count) {
    return RunCappedClocks(handle, JSC_TAP_RUN_TEST_IDLE, count, kSlowHalfPeriodUs);
}

// 50 TMS clocks high with TDI high.
void AppendLineReset(CommandQueue& s) {
    for (int i = 0; i < 10; ++i) {
        mpsse::EncodeTms(s, 0x7F, 5, true, false);
    }
}

// 16 TMS bits, four at a time, least significant first.
void AppendTms16(CommandQueue& s, uint16_t bits) {
    for (int shift = 0; shift < 16; shift += 4) {
        mpsse::EncodeTms(s, static_cast<uint8_t>((bits >> shift) & 0xF), 4, true, false);
    }
}

// Whatever protocol the port was in, it ends in JTAG in Test-Logic-Reset.
void BuildSwjSelect(CommandQueue& s) {
    constexpr uint16_t kJtagToSwd = 0xE79E;
    constexpr uint16_t kSwdToJtag = 0xE73C;
    for (int i = 0; i < 5; ++i) {
        AppendLineReset(s);
        AppendTms16(s, kJtagToSwd);
        AppendLineReset(s);
        AppendTms16(s, kSwdToJtag);
    }
    AppendLineReset(s);
}

// Entering MPSSE again starts the bridge from its defaults: every line an
// input, the clock at its reset divisor, adaptive clocking off. The block
// still knows the probe's lines, latch and clock; without them the probe
// would not scan again (the pin write sets the lines up as after an open,
// with the latch). No clocks are sent, so the TAP stays where it is.
[[nodiscard]] int32_t RestoreBridgeSetup(JSC_Handle* handle) {
    int32_t status = WritePins(handle);
    if (status != JSC_OK) {
        return status;
    }
    ProbeBlock* block = handle->block;
    CommandQueue& s = QueueOf(handle);
    const QueueMark mark = StartCommands(handle);
    if (block->clockBaseCommand != 0) {
        mpsse::EncodeSimple(s, static_cast<mpsse::Opcode>(block->clockBaseCommand));
    }
    mpsse::EncodeSetDivisor(s, block->tclkDivisor);
    if (SignalPresent(handle, kAdaptiveClock)) {
        mpsse::EncodeSimple(s, block->adaptiveClock ? mpsse::kAdaptiveOn : mpsse::kAdaptiveOff);
    }
    mpsse::EncodeSimple(s, mpsse::kSendImmediate);
    status = SendCommandsAfterResync(handle, mark);
    if (status == JSC_OK) {
        block->outOfStep = 0;
    }
    return status;
}

}  // namespace

int32_t AssertTestReset(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint8_t* presets = handle->emuPresets;
    int32_t status = SetEmuPins(handle, presets[2], presets[1], presets[0]);
    if (status == JSC_OK) {
        status = SetSignal(handle, kTrstN, 1);
    }
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    if (status != JSC_OK) {
        return status;
    }
    handle->block->tapState = JSC_TAP_TEST_LOGIC_RESET;
    return SlowClocks(handle, kResetEdgeClocks);
}

int32_t ReleaseTestReset(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint8_t* presets = handle->emuPresets;
    int32_t status = SetSignal(handle, kTrstN, 0);
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    if (status == JSC_OK) {
        status = SlowClocks(handle, kResetEdgeClocks);
    }
    if (status == JSC_OK) {
        status = SetEmuPins(handle, 0, presets[4], presets[3]);
    }
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    if (status == JSC_OK) {
        status = SlowClocks(handle, kResetRecoveryClocks);
    }
    return status;
}

int32_t PulseTestReset(JSC_Handle* handle, uint8_t pulse, uint8_t log) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint8_t asserted = 0;
    const int32_t status = GetSignal(handle, kTrstN, &asserted);
    if (status != JSC_OK) {
        return status;
    }
    // A sequence that did not reach the probe is this operation's answer: a
    // reset that never happened, or TRSTn left asserted, would let the
    // connect succeed on a chain that does not shift.
    if (asserted) {
        const int32_t released = ReleaseTestReset(handle);
        if (released != JSC_OK) {
            return released;
        }
        return log ? LogEvent(handle->pathLog1, kEventTestResetReleased) : JSC_OK;
    }
    if (!pulse) {
        return JSC_OK;
    }
    const int32_t pulsed = AssertTestReset(handle);
    // Released also after a failed assert, so that TRSTn is not left on.
    const int32_t released = ReleaseTestReset(handle);
    if (pulsed != JSC_OK || released != JSC_OK) {
        return pulsed != JSC_OK ? pulsed : released;
    }
    return log ? LogEvent(handle->pathLog1, kEventTestResetPulsed) : JSC_OK;
}

int32_t ResyncProbe(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!ProbeOpen(handle->block)) {
        return JSC_ERR_PROBE_CLOSED;
    }
    // Out of MPSSE every line floats, TRSTn among them, so the chain may
    // have been reset: the next move starts from an unknown state.
    handle->block->outOfStep = 1;
    handle->block->tapState = JSC_TAP_UNKNOWN;
    // Streams staged before were built for a TAP state the reset may have
    // changed: the host hears of the failure and builds them again.
    ClearQueue(handle->block->queue);
    handle->block->pendingSamples = 0;
    // Every line is let go: the next pin write sets them up afresh, the
    // probe's latch with them.
    handle->block->linesDriven = 0;
    const int32_t reentered = ReenterMpsse(handle);
    if (reentered != JSC_OK) {
        return reentered;
    }
    DelayMicros(handle->platform->time, kResyncDelayUnits);
    return DrainReplies(handle);
}

int32_t ResyncAndRestore(JSC_Handle* handle) {
    // Only a complete resync is restored: after a failed one the receive
    // queue may still hold old answers, and scans stay refused.
    const int32_t status = ResyncProbe(handle);
    return status == JSC_OK ? RestoreBridgeSetup(handle) : status;
}

int32_t JSC_CALL ReadTestResetLevel(JSC_Handle* handle, uint8_t* level) {
    if (handle == nullptr || level == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *level = 0;
    uint8_t asserted = 0;
    const int32_t status = GetSignal(handle, kTrstN, &asserted);
    if (status == JSC_OK) {
        *level = asserted ? 0 : 1;
    }
    return status;
}

int32_t JSC_CALL DriveTestReset(JSC_Handle* handle, uint32_t which, int32_t level) {
    if (handle == nullptr || which != 1 || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const int32_t ready = CheckProbeReady(handle);
    if (ready != JSC_OK) {
        return ready;
    }
    return level == 0 ? AssertTestReset(handle) : ReleaseTestReset(handle);
}

int32_t JSC_CALL GetScanParameters(JSC_Handle* handle, JSC_ScanParameters* parameters) {
    if (handle == nullptr || parameters == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (parameters->wordsSelected) {
        parameters->word0 = handle->scanWords[0];
        parameters->word1 = handle->scanWords[1];
    }
    if (parameters->amblesSelected) {
        for (int i = 0; i < 4; ++i) {
            parameters->ambles[i] = handle->ambles[i];
        }
    }
    if (parameters->idleSelected) {
        for (int i = 0; i < 4; ++i) {
            parameters->idleCounts[i] = handle->idleCounts[i];
        }
    }
    return JSC_OK;
}

int32_t JSC_CALL SetScanParameters(JSC_Handle* handle, const JSC_ScanParameters* parameters) {
    if (handle == nullptr || parameters == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (parameters->wordsSelected) {
        handle->scanWords[0] = parameters->word0;
        handle->scanWords[1] = parameters->word1;
    }
    if (parameters->amblesSelected) {
        for (int i = 0; i < 4; ++i) {
            handle->ambles[i] = parameters->ambles[i];
        }
    }
    if (parameters->idleSelected) {
        for (int i = 0; i < 4; ++i) {
            handle->idleCounts[i] = parameters->idleCounts[i];
        }
    }
    // The board's end delays win over whatever the host sets.
    const ScanOptionSettings& options = handle->scanOptions;
    if (options.endDelayOncePresent) {
        handle->idleCounts[0] = options.endDelayOnce;
    }
    if (options.endDelayManyPresent) {
        handle->idleCounts[1] = options.endDelayMany;
    }
    return JSC_OK;
}

int32_t JSC_CALL GetLinkDelayRange(JSC_Handle* handle, uint32_t* min, uint32_t* max,
                                   uint32_t* current) {
    if (handle == nullptr || min == nullptr || max == nullptr || current == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *min = 0;
    *max = 0;
    *current = 0;
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const int32_t status = CheckLinkDelay(handle, JSC_LINK_DELAY_MAX);
    if (status != JSC_OK) {
        return status;
    }
    *max = JSC_LINK_DELAY_MAX;
    *current = GetLinkDelay(handle);
    return JSC_OK;
}

int32_t JSC_CALL AdjustLinkDelay(JSC_Handle* handle, int32_t delta) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (delta != 0) {
        // Kept even when out of range, so the opposite delta brings it back.
        block->linkDelayAdjust = static_cast<int32_t>(
            static_cast<uint32_t>(block->linkDelayAdjust) + static_cast<uint32_t>(delta));
    }
    return CheckLinkDelay(handle, JSC_LINK_DELAY_MAX);
}

int32_t JSC_CALL RunTestClocks(JSC_Handle* handle, uint32_t count) {
    if (handle == nullptr || handle->block == nullptr || count == 0 ||
        handle->block->tapState > JSC_TAP_PAUSE_IR) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const int32_t ready = CheckProbeReady(handle);
    if (ready != JSC_OK) {
        return ready;
    }
    return RunCappedClocks(handle, JSC_TAP_RUN_TEST_IDLE, count, 0);
}

int32_t JSC_CALL RefineFailure(JSC_Handle* handle, int32_t status) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (status == JSC_OK) {
        return JSC_OK;
    }
    // No status is positive; one that is cannot be a failure of ours and
    // must not come back as our answer.
    if (status > JSC_OK) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (handle->scanOptions.noCheck || handle->block->latchLoopback == 1) {
        return status;
    }
    // A power loss at connect needs no resynchronisation of the bridge.
    // Otherwise the result of the resync does not change the answer, but
    // only a complete one is restored and puts the probe back in step;
    // after a failed one the probe stays out of step and its pins unread.
    if (status != JSC_CHECK_FAULTS) {
        static_cast<void>(ResyncAndRestore(handle));
    }
    // The fault inputs, and on a probe whose lines are set up and that wires
    // the presence status, the target's presence with them in one transfer.
    uint32_t faults = 0;
    uint8_t present = 1;
    int32_t sampled = JSC_OK;
    if (PresenceWired(handle) && handle->block->linesDriven != 0) {
        sampled = ReadFaultSample(handle, &present);
    } else if (FaultInputsWired(handle)) {
        sampled = ReadPins(handle);
    }
    if (sampled == JSC_OK) {
        static_cast<void>(CollectFaultInputs(handle, &faults));
    } else {
        present = 1;
    }
    if ((faults >> JSC_FAULT_CABLE_DISCONNECT_SHIFT) & 0xFF) {
        return JSC_ERR_CABLE_DISCONNECTED;
    }
    if ((faults >> JSC_FAULT_POWER_LOSS_SHIFT) & 0xFF) {
        return JSC_ERR_POWER_LOSS;
    }
    if ((faults >> JSC_FAULT_CLOCK_FAIL_SHIFT) & 0xFF) {
        return JSC_ERR_CLOCK_FAIL;
    }
    return present != 0 ? status : JSC_ERR_NO_TARGET;
}

int32_t JSC_CALL SelectJtagOnSwj(JSC_Handle* handle, uint32_t a, uint32_t b, uint32_t key,
                                 uint32_t c, uint16_t* enable) {
    static_cast<void>(a);
    static_cast<void>(b);
    static_cast<void>(c);
    if (handle == nullptr || enable == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (key != kSwjSelectKey || *enable == 0) {
        return JSC_OK;
    }
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const int32_t ready = CheckProbeReady(handle);
    if (ready != JSC_OK) {
        return ready;
    }
    CommandQueue& s = QueueOf(handle);
    const QueueMark mark = StartCommands(handle);
    BuildSwjSelect(s);
    if (QueueError(s) != JSC_OK || s.length - mark.length != kSwjStreamBytes) {
        RollBackQueue(s, mark);
        return JSC_ERR_BAD_ARGUMENT;
    }
    const int32_t status = SendCommandsDirect(handle, mark);
    if (status == JSC_OK) {
        handle->block->tapState = JSC_TAP_TEST_LOGIC_RESET;
    }
    return status;
}

}  // namespace lp3
