// Bringing a probe up at its first connect and shutting it down at its last
// disconnect.
#include "boundary/bringup.h"

#include "engine/clock.h"
#include "engine/exchange.h"
#include "engine/features.h"
#include "engine/latch.h"
#include "engine/operations.h"
#include "engine/pins.h"
#include "engine/scan_path.h"
#include "engine/tap.h"

namespace lp3 {

namespace {

// Bank 3, STATUS_1: reads active when a target is powered at the connector.
constexpr uint32_t kTargetPresentSelector = 0x30010;
constexpr uint32_t kClockFailByteShift = JSC_FAULT_CLOCK_FAIL_SHIFT;
constexpr int kExtraResetPulses = 4;
// Loopback mode and value that close the JTAG loopback latch.
constexpr uint32_t kLoopbackModeDrive = 1;
constexpr uint32_t kLoopbackValueClosed = 3;
// Clock programs that use the adaptive (returned) test clock.
constexpr uint32_t kDtsUsageBypass = 1;
constexpr uint32_t kIsolateOn = 1;

// The bring-up and the shutdown start from a probe in step, and a failure
// the bring-up does not report (inside the presence check, before the
// bypass sequence) must not leave it out of step.
void BackInStep(JSC_Handle* handle) {
    if (handle->block->outOfStep != 0) {
        (void)ResyncAndRestore(handle);
    }
}

// The presence check and the probe's own TAP-state report are independent
// readings: they go in one transfer, and the report is taken only for a
// target that is present (*reported is its status). Bytes left in the
// receive queue (arriving after the last disconnect) fail that first
// transfer and put the probe out of step; once back in step the presence
// is read again, and the report after it.
bool PresentAndReported(JSC_Handle* handle, int32_t* reported) {
    *reported = JSC_OK;
    BankRead presence;
    TapStateRead report;
    static_cast<void>(QueueStatusBank(handle, kTargetPresentSelector, &presence));
    static_cast<void>(QueueProbeTapState(handle, &report));
    const bool asked = presence.queued && presence.status == JSC_OK;
    const int32_t exchanged = asked ? ExchangeWithSamples(handle, 0) : JSC_OK;
    uint8_t value = 0;
    const int32_t status = TakeStatusBank(handle, presence, exchanged, &value);
    if (status != JSC_OK && handle->block->outOfStep != 0) {
        BackInStep(handle);
        value = 0;
        static_cast<void>(ReadStatusBank(handle, kTargetPresentSelector, &value));
        if (value != 0) {
            *reported = ReadProbeTapState(handle);
        }
        return value != 0;
    }
    if (value == 0) {
        return false;
    }
    *reported = TakeProbeTapState(handle, report, exchanged);
    return true;
}

// A session before this one (another tool, or a host that stopped inside a
// scan) may have left the TAP in Shift-DR or Shift-IR, where every clock of
// the bring-up would shift. The test-reset pulse takes it to
// Test-Logic-Reset without passing Update, so nothing shifted is taken in;
// its release clocks hold TMS high, which brings a target whose TRST is not
// connected there as well (five TMS-high clocks reach it from any state).
int32_t LeaveShiftState(JSC_Handle* handle) {
    const uint32_t state = handle->block->tapState;
    if (state != JSC_TAP_SHIFT_DR && state != JSC_TAP_SHIFT_IR) {
        return JSC_OK;
    }
    return PulseTestReset(handle, 1, 0);
}

int32_t QuietLines(JSC_Handle* handle) {
    int32_t status = SetIsolate(handle, 0, 1);
    if (status == JSC_OK) {
        status = SetAdaptiveClocking(handle, 0, 1);
    }
    if (status == JSC_OK) {
        status = SetSignal(handle, kTrstN, 0);
    }
    if (status == JSC_OK) {
        status = SetEmuPins(handle, 0, 1, 1);
    }
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    return status;
}

int32_t ApplyLinkFeatures(JSC_Handle* handle) {
    const uint8_t bypass = handle->dot7.dtsUsage == kDtsUsageBypass ? 1 : 0;
    int32_t status = SetDot7Bypass(handle, bypass, 0);
    if (status == JSC_OK) {
        const PinDriveSetting& loop = handle->scanOptions.loopback;
        const uint8_t closed =
            loop.mode == kLoopbackModeDrive && loop.value == kLoopbackValueClosed ? 1 : 0;
        status = SetLoopback(handle, closed, 0);
    }
    return status;
}

// A power loss seen now is reset; it fails the connect only when a fault
// input explains it.
int32_t ClearPowerLoss(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    uint8_t present = 0;
    uint8_t active = 0;
    int32_t status = SensePowerLoss(handle, &present, &active);
    if (status != JSC_OK || present == 0) {
        block->powerLossSeen = 0;
        return status;
    }
    block->powerLossSeen = active;
    if (active != 0) {
        uint8_t done = 0;
        status = PulsePowerLossReset(handle, &done);
    }
    if (block->powerLossSeen != 0 && status == JSC_OK) {
        const int32_t refined = RefineFailure(handle, JSC_CHECK_FAULTS);
        if (refined == JSC_CHECK_FAULTS) {
            block->powerLossSeen = 0;
        } else {
            status = refined;
        }
    }
    return status;
}

int32_t StartClock(JSC_Handle* handle) {
    if ((handle->flags & JSC_FLAG_PROGRAM_CLOCK) == 0 || handle->tclk.initial == 0) {
        return JSC_OK;
    }
    const int32_t status = SetClockFrequency(handle, handle->tclk.beginning);
    return status == JSC_OK ? ProgramClock(handle) : status;
}

int32_t ArmClockFail(JSC_Handle* handle) {
    const bool enable = handle->scanOptions.okStall == 0;
    const int32_t status = SetClockFailDetection(handle, enable ? 1 : 0);
    return status == JSC_OK && enable ? PrimeClockFailDetector(handle) : status;
}

// A clock fail already latched is cleared by a released and then pulsed
// test reset.
int32_t ClearClockFail(JSC_Handle* handle) {
    uint32_t faults = 0;
    int32_t status = ReadFaultInputs(handle, &faults);
    if (status != JSC_OK || ((faults >> kClockFailByteShift) & 0xFFu) == 0) {
        return status;
    }
    status = PulseTestReset(handle, 0, 0);
    for (int i = 0; i < kExtraResetPulses && status == JSC_OK; ++i) {
        status = PulseTestReset(handle, 1, 0);
    }
    return status;
}

int32_t ChooseClocking(JSC_Handle* handle) {
    const uint32_t program = handle->tclk.program;
    const uint8_t adaptive =
        program == JSC_TCLK_PROGRAM_ADAPTIVE || program == JSC_TCLK_PROGRAM_INVERTER;
    return SetAdaptiveClocking(handle, adaptive, 0);
}

using Step = int32_t (*)(JSC_Handle*);

// The probe's working state, in order; the first failure ends it.
// The shift state is left once the target is no longer isolated and the
// clock no longer waits for a returned edge.
// The probe's TAP-state report comes first, with the presence check.
constexpr Step kSetupSteps[] = {&QuietLines, &LeaveShiftState, &ApplyLinkFeatures, &ClearPowerLoss,
                                &StartClock, &ArmClockFail,    &ClearClockFail,    &ChooseClocking};

int32_t InitialiseForConnect(JSC_Handle* handle) {
    // A test-reset pulse, no TAP move, no logging.
    const JSC_ScanPathRequest request{0, 0, 0, 1, 1, 0};
    return InitialiseScanPath(handle, &request);
}

int32_t IsolateFromSettings(JSC_Handle* handle) {
    return SetIsolate(handle, handle->scanOptions.jtagIsolate == kIsolateOn ? 1 : 0, 0);
}

int32_t DisableClockFail(JSC_Handle* handle) {
    return SetClockFailDetection(handle, 0);
}
int32_t OpenLoopback(JSC_Handle* handle) {
    return SetLoopback(handle, 0, 1);
}
int32_t ClearDot7Bypass(JSC_Handle* handle) {
    return SetDot7Bypass(handle, 0, 1);
}
int32_t FixedClocking(JSC_Handle* handle) {
    return SetAdaptiveClocking(handle, 0, 1);
}

constexpr Step kShutdownSteps[] = {&DisableClockFail, &OpenLoopback, &ClearDot7Bypass,
                                   &FixedClocking, &IsolateFromSettings};

// The bring-up proper after the presence check, from the status of the
// probe's TAP-state report.
int32_t BringUpHeld(JSC_Handle* handle, int32_t reported, bool* pastPresence) {
    BackInStep(handle);
    int32_t status = reported;
    for (Step step : kSetupSteps) {
        if (status != JSC_OK) {
            break;
        }
        status = step(handle);
    }
    *pastPresence = true;
    if (status == JSC_OK) {
        status = ApplyBootPins(handle);
    }
    if (status == JSC_OK) {
        status = InitialiseForConnect(handle);
    }
    return status;
}

}  // namespace

int32_t BringUp(JSC_Handle* handle, bool first, bool* pastPresence) {
    *pastPresence = false;
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!first) {
        *pastPresence = true;
        return JSC_OK;
    }
    BackInStep(handle);
    // The bring-up's write-only steps, and the samples whose answers it
    // only waits for, ride with its next exchange or pause, in the order
    // they were made, instead of a transfer each; what is left goes when it
    // ends.
    HoldWrites(handle);
    int32_t reported = JSC_OK;
    // A probe without ALTERNATE_IO reads 0 here and never connects.
    if (!PresentAndReported(handle, &reported)) {
        static_cast<void>(ReleaseWrites(handle));
        return JSC_ERR_NO_TARGET;
    }
    int32_t status = BringUpHeld(handle, reported, pastPresence);
    const int32_t released = ReleaseWrites(handle);
    if (status == JSC_OK) {
        status = released;
    }
    // Once the bypass output is set the chain must be closed, whatever
    // failed on the way; its own results are not examined.
    if (handle->block->dot7Bypass != 0) {
        BackInStep(handle);
        RunBypassSequence(handle);
    }
    return status;
}

int32_t ShutDown(JSC_Handle* handle) {
    BackInStep(handle);
    // One stream, and one answer for the latch sequences' samples.
    HoldWrites(handle);
    int32_t status = JSC_OK;
    for (Step step : kShutdownSteps) {
        status = step(handle);
        if (status != JSC_OK) {
            break;
        }
    }
    const int32_t released = ReleaseWrites(handle);
    return status != JSC_OK ? status : released;
}

}  // namespace lp3
