#include "engine/features.h"

#include "engine/clock.h"
#include "engine/exchange.h"
#include "engine/latch.h"
#include "engine/pins.h"
#include "transport/timebase.h"

namespace lp3 {

namespace {

constexpr uint32_t kFeatureLoopback = 0;
constexpr uint32_t kFeatureEmuPins = 1;
constexpr uint32_t kFeatureSystemReset = 2;

constexpr uint32_t kApplyBit = 0x10;
constexpr uint32_t kAfterResetBit = 0x1000;
constexpr uint32_t kSettleUnits = 500;
constexpr uint32_t kResetDelayUnits = 50000;
constexpr uint32_t kResetStatusSelector = 0x3000F;  // bank 3, STATUS_0

constexpr uint32_t kResetAssert = 1;
constexpr uint32_t kResetRelease = 2;
constexpr uint32_t kResetPulseClocks = 3;
constexpr uint32_t kResetPulseDelay = 7;

constexpr uint8_t Bit(uint32_t word, uint32_t bit) {
    return (word >> bit) & 1u;
}

// What was staged before a pause reaches the probe before it.
void Settle(JSC_Handle* handle, uint32_t units) {
    static_cast<void>(PauseAfterStaged(handle, units));
}

bool AlternatePresent(const JSC_Handle* handle, uint32_t signal) {
    return SignalPresent(handle, kAlternateIo) && SignalPresent(handle, signal);
}

int32_t LatchIfPresent(JSC_Handle* handle, uint32_t signal, uint8_t* field, uint8_t level) {
    if (!AlternatePresent(handle, signal)) {
        *field = 0;
        return JSC_OK;
    }
    return WriteLatch(handle, signal, level);
}

int32_t SetAndWrite(JSC_Handle* handle, uint32_t signal, uint8_t value) {
    const int32_t status = SetSignal(handle, signal, value);
    return status != JSC_OK ? status : WritePins(handle);
}

int32_t RunLoopbackFeature(JSC_Handle* handle, uint32_t command, uint8_t settle) {
    if (settle) {
        Settle(handle, kSettleUnits);
    }
    const uint8_t on = Bit(command, 4) && (Bit(command, 0) || Bit(command, 1)) ? 1 : 0;
    handle->block->latchLoopback = on;
    const int32_t status = WriteLatch(handle, kJtagLoopback, on);
    if (status == JSC_OK && settle) {
        Settle(handle, kSettleUnits);
    }
    return status;
}

int32_t RunEmuFeature(JSC_Handle* handle, uint32_t command, uint8_t settle) {
    if (settle) {
        Settle(handle, kSettleUnits);
    }
    uint8_t* presets = handle->emuPresets;
    if (command & kApplyBit) {
        presets[0] = Bit(command, 0);
        presets[1] = Bit(command, 1);
        presets[2] = Bit(command, 3);
    }
    int32_t status = JSC_OK;
    if (command & kAfterResetBit) {
        presets[3] = Bit(command, 8);
        presets[4] = Bit(command, 9);
        presets[5] = Bit(command, 11);
        status = SetEmuPins(handle, 0, presets[4], presets[3]);
        if (status == JSC_OK) {
            status = WritePins(handle);
        }
    }
    if (status == JSC_OK && settle) {
        Settle(handle, kSettleUnits);
    }
    return status;
}

// About 50 ms per round: test clocks, or a plain delay in the delay mode.
void ResetWait(JSC_Handle* handle, uint32_t mode, uint32_t rounds) {
    if (mode == kResetPulseDelay) {
        Settle(handle, kResetDelayUnits);
        return;
    }
    // Counted in clocks of the clock the bridge runs, not the one asked for.
    const uint32_t running = static_cast<uint32_t>(handle->block->tclkRunning);
    const uint32_t clocks = (running / 1000) * 50 * rounds;
    // The wait's result is not part of the reset's: a run of 0 clocks or a
    // TAP in a non-stable state simply sends nothing.
    static_cast<void>(RunCappedClocks(handle, JSC_TAP_RUN_TEST_IDLE, clocks, 0));
}

// Drives SRSTn to the opposite of the probe's reset status, twice.
int32_t PulseSystemReset(JSC_Handle* handle, uint32_t mode) {
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ResetWait(handle, mode, 1);
        }
        uint8_t resetStatus = 0;
        int32_t status = ReadStatusBank(handle, kResetStatusSelector, &resetStatus);
        if (status == JSC_OK) {
            status = SetAndWrite(handle, kSrstN, resetStatus ? 0 : 1);
        }
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

int32_t RunResetFeature(JSC_Handle* handle, uint32_t command, uint8_t settle) {
    const uint32_t mode = command & 0xF;
    if (settle) {
        ResetWait(handle, mode, 1);
    }
    int32_t status = JSC_OK;
    if (command & kApplyBit) {
        switch (mode) {
            case kResetAssert:
                status = SetAndWrite(handle, kSrstN, 1);
                break;
            case kResetRelease:
                status = SetAndWrite(handle, kSrstN, 0);
                break;
            case kResetPulseClocks:
            case kResetPulseDelay:
                status = PulseSystemReset(handle, mode);
                break;
            default:
                break;
        }
    }
    if (status == JSC_OK && settle) {
        ResetWait(handle, mode, 2);
    }
    return status;
}

bool FeatureAvailable(const JSC_Handle* handle, uint32_t feature) {
    switch (feature) {
        case kFeatureLoopback:
            return SignalPresent(handle, kJtagLoopback);
        case kFeatureEmuPins:
            return SignalPresent(handle, kEmuPin0) && SignalPresent(handle, kEmuPin1);
        default:
            return SignalPresent(handle, kSrstN);
    }
}

}  // namespace

int32_t SetDot7Bypass(JSC_Handle* handle, uint8_t value, uint8_t explicitValue) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (!AlternatePresent(handle, kDot7Bypass)) {
        block->dot7Bypass = 0;
        return JSC_OK;
    }
    const uint8_t level = explicitValue ? (value ? 1 : 0) : (handle->dot7.dtsUsage == 1 ? 1 : 0);
    const int32_t status = SetAndWrite(handle, kDot7Bypass, level);
    if (status == JSC_OK) {
        block->dot7Bypass = level;
    }
    return status;
}

int32_t SetLoopback(JSC_Handle* handle, uint8_t value, uint8_t explicitValue) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const PinDriveSetting& setting = handle->scanOptions.loopback;
    // Only a total loopback closes the latch; data or clock alone do not.
    const bool fromSettings = setting.mode == 1 && setting.value == 3;
    const uint8_t level = explicitValue ? (value ? 1 : 0) : (fromSettings ? 1 : 0);
    return LatchIfPresent(handle, kJtagLoopback, &handle->block->latchLoopback, level);
}

int32_t SetIsolate(JSC_Handle* handle, uint8_t value, uint8_t explicitValue) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const bool fromSettings = handle->scanOptions.jtagIsolate == 1;
    const uint8_t level = explicitValue ? (value ? 1 : 0) : (fromSettings ? 1 : 0);
    return LatchIfPresent(handle, kJtagIsolate, &handle->block->latchIsolate, level);
}

bool BootPinCommand(const JSC_Handle* handle, uint32_t* command) {
    if (handle == nullptr || command == nullptr) {
        return false;
    }
    const PinDriveSetting& jtag = handle->scanOptions.jtagBoot;
    const PinDriveSetting& power = handle->scanOptions.powerBoot;
    uint32_t word = 0x13;  // reset-time drivers off, both pins high
    if (jtag.mode == 1) {
        if (jtag.value < 1 || jtag.value > 4) {
            return false;
        }
        word = 0x18 + (jtag.value - 1);
    }
    word |= kAfterResetBit;
    if (power.mode == 1) {
        if (power.value < 1 || power.value > 4) {
            return false;
        }
        word |= 0x800 + 0x100 * (power.value - 1);
    } else {
        word |= 0x300;
    }
    *command = word;
    return true;
}

int32_t ApplyBootPins(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint32_t command = 0;
    if (!BootPinCommand(handle, &command)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint8_t available = 0;
    return ControlProbeFeature(handle, kFeatureEmuPins, 0, &available, command, 0);
}

int32_t JSC_CALL ControlProbeFeature(JSC_Handle* handle, uint32_t feature, uint8_t queryOnly,
                                     uint8_t* available, uint32_t command, uint8_t settle) {
    if (handle == nullptr || available == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *available = 0;
    if (feature > kFeatureSystemReset || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const bool present = FeatureAvailable(handle, feature);
    int32_t status = JSC_OK;
    // A query only reads the pin map; driving a feature drives the lines.
    if (present && !queryOnly) {
        status = CheckProbeReady(handle);
        if (status != JSC_OK) {
            return status;
        }
        switch (feature) {
            case kFeatureLoopback:
                status = RunLoopbackFeature(handle, command, settle);
                break;
            case kFeatureEmuPins:
                status = RunEmuFeature(handle, command, settle);
                break;
            default:
                status = RunResetFeature(handle, command, settle);
                break;
        }
    }
    *available = present ? 1 : 0;
    return status;
}

}  // namespace lp3
