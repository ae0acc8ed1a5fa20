#include "engine/latch.h"

#include "engine/exchange.h"
#include "engine/pins.h"

namespace lp3 {

namespace {

constexpr uint32_t kBankCount = 4;

// EMU pins as the probe found them, put back when a sequence ends.
struct SavedEmu {
    uint8_t enable = 0;
    uint8_t pin1 = 0;
    uint8_t pin0 = 0;
    bool valid = false;  // saved, and ALTERNATE_IO may be asserted since
};

// STATUS_2, STATUS_1, STATUS_0 of one bank.
struct BankReading {
    uint8_t status2 = 0;
    uint8_t status1 = 0;
    uint8_t status0 = 0;
};

uint8_t* LatchField(ProbeBlock* block, uint32_t signal) {
    switch (signal) {
        case kClockFailEnable:
            return &block->latchClockFailEnable;
        case kJtagLoopback:
            return &block->latchLoopback;
        case kJtagIsolate:
            return &block->latchIsolate;
        default:
            return nullptr;
    }
}

int32_t SetAndWrite(JSC_Handle* handle, uint32_t signal, uint8_t value) {
    const int32_t status = SetSignal(handle, signal, value);
    return status != JSC_OK ? status : WritePins(handle);
}

// Samples the pins, keeps the EMU pins and routes them to the latch and
// status interface. Nothing waits for the sample: its answer comes with the
// next reading.
int32_t EnterAlternateIo(JSC_Handle* handle, SavedEmu* saved) {
    int32_t status = QueuePendingSample(handle);
    if (status == JSC_OK) {
        status = SaveEmuPins(handle, &saved->enable, &saved->pin1, &saved->pin0);
    }
    if (status == JSC_OK) {
        saved->valid = true;
        status = SetAndWrite(handle, kAlternateIo, 1);
    }
    return status;
}

int32_t LeaveAlternateIo(JSC_Handle* handle, const SavedEmu& saved) {
    int32_t status = SetEmuPins(handle, saved.enable, saved.pin1, saved.pin0);
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    if (status == JSC_OK) {
        status = SetAndWrite(handle, kAlternateIo, 0);
    }
    return status;
}

// Ends a sequence on the latch and status interface. After a failure the
// block's lines go back to the target functions without a write of their
// own: the next pin write then releases ALTERNATE_IO, and no later pin read
// takes a status bit for a fault input.
int32_t EndAlternateIo(JSC_Handle* handle, const SavedEmu& saved, int32_t status) {
    if (status == JSC_OK) {
        status = LeaveAlternateIo(handle, saved);
    }
    if (status != JSC_OK && saved.valid) {
        static_cast<void>(SetEmuPins(handle, saved.enable, saved.pin1, saved.pin0));
        static_cast<void>(SetSignal(handle, kAlternateIo, 0));
    }
    return status;
}

// Where the next answer of the batch being built will stand in its reply.
uint32_t NextPart(JSC_Handle* handle) {
    const CommandQueue& q = QueueOf(handle);
    uint32_t inFlight = 0;
    for (uint32_t i = 0; i < q.flightCount; ++i) {
        inFlight += q.flights[i].expectCount;
    }
    return q.expectCount - inFlight;
}

// The EMU lines select a bank with inverted bank bits; the bank's reading
// is queued, and *part tells where its answer will stand.
int32_t QueueBank(JSC_Handle* handle, uint8_t enable, uint32_t bank, uint32_t* part) {
    int32_t status = SetEmuPins(handle, enable, (bank & 2) ? 0 : 1, (bank & 1) ? 0 : 1);
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    if (status == JSC_OK) {
        *part = NextPart(handle);
        status = QueuePinRead(handle);
    }
    return status;
}

// One bank's status inputs from its part of the answer.
int32_t TakeBank(JSC_Handle* handle, uint32_t part, BankReading* reading) {
    int32_t status = TakePinPart(handle, part);
    if (status == JSC_OK) {
        status = GetSignal(handle, kStatus2, &reading->status2);
    }
    if (status == JSC_OK) {
        status = GetSignal(handle, kStatus1, &reading->status1);
    }
    if (status == JSC_OK) {
        status = GetSignal(handle, kStatus0, &reading->status0);
    }
    return status;
}

// Runs a composite sequence with its writes held, so that it goes to the
// probe as one stream with the readings it waits for; the last release
// reads the answers of samples still pending.
template <typename Body>
int32_t HeldSequence(JSC_Handle* handle, Body body) {
    HoldWrites(handle);
    const int32_t status = body();
    const int32_t released = ReleaseWrites(handle);
    return status != JSC_OK ? status : released;
}

// A latch bit without a line has nothing to drive.
int32_t SetLatchLine(JSC_Handle* handle, uint32_t signal, uint8_t value) {
    return SignalPresent(handle, signal) ? SetSignal(handle, signal, value) : JSC_OK;
}

int32_t ClockLatch(JSC_Handle* handle) {
    const ProbeBlock* block = handle->block;
    int32_t status = SetLatchLine(handle, kClockFailEnable, block->latchClockFailEnable);
    if (status == JSC_OK) {
        status = SetLatchLine(handle, kJtagLoopback, block->latchLoopback);
    }
    if (status == JSC_OK) {
        status = SetLatchLine(handle, kJtagIsolate, block->latchIsolate);
    }
    if (status == JSC_OK) {
        status = WritePins(handle);
    }
    if (status == JSC_OK) {
        status = SetAndWrite(handle, kPowerLossReset, 1);
    }
    if (status == JSC_OK) {
        status = SetAndWrite(handle, kPowerLossReset, 0);
    }
    return status;
}

}  // namespace

uint32_t TapStateOfIndex(uint32_t index) {
    switch (index) {
        case 0:
            return JSC_TAP_TEST_LOGIC_RESET;
        case 3:
            return JSC_TAP_SHIFT_DR;
        case 5:
            return JSC_TAP_PAUSE_DR;
        case 8:
            return JSC_TAP_RUN_TEST_IDLE;
        case 11:
            return JSC_TAP_SHIFT_IR;
        case 13:
            return JSC_TAP_PAUSE_IR;
        default:
            return JSC_TAP_UNKNOWN;
    }
}

int32_t SensePowerLoss(JSC_Handle* handle, uint8_t* present, uint8_t* active) {
    if (handle == nullptr || present == nullptr || active == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *present = 0;
    *active = 0;
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!SignalPresent(handle, kPowerLossDetect)) {
        return JSC_OK;
    }
    *present = 1;
    int32_t status = ReadPins(handle);
    uint8_t level = 0;
    if (status == JSC_OK) {
        status = GetSignal(handle, kPowerLossDetect, &level);
    }
    if (status != JSC_OK) {
        return status;
    }
    *active = level;
    if (level) {
        handle->block->powerLossSeen = 1;
    }
    return JSC_OK;
}

int32_t PulsePowerLossReset(JSC_Handle* handle, uint8_t* done) {
    if (handle == nullptr || done == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *done = 0;
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!SignalPresent(handle, kPowerLossReset)) {
        return JSC_OK;
    }
    int32_t status = SetAndWrite(handle, kPowerLossReset, 1);
    if (status == JSC_OK) {
        status = SetAndWrite(handle, kPowerLossReset, 0);
    }
    if (status == JSC_OK) {
        *done = 1;
    }
    return status;
}

int32_t WriteLatch(JSC_Handle* handle, uint32_t signal, uint8_t value) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint8_t* field = LatchField(handle->block, signal);
    if (field == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!SignalPresent(handle, kAlternateIo)) {
        return JSC_OK;
    }
    return HeldSequence(handle, [&] {
        SavedEmu saved;
        const int32_t entered = EnterAlternateIo(handle, &saved);
        // The stored value is the one intended even when the probe could
        // not be reached, so a later latch cycle carries it.
        *field = value ? 1 : 0;
        if (entered != JSC_OK) {
            return EndAlternateIo(handle, saved, entered);
        }
        return EndAlternateIo(handle, saved, ClockLatch(handle));
    });
}

int32_t QueueStatusBank(JSC_Handle* handle, uint32_t selector, BankRead* read) {
    if (handle == nullptr || read == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *read = BankRead{};
    const uint32_t signal = selector & 0xFFFF;
    if (signal < kStatus0 || signal > kStatus2) {
        read->status = JSC_ERR_BAD_ARGUMENT;
        return read->status;
    }
    if (!SignalPresent(handle, kAlternateIo)) {
        return JSC_OK;
    }
    read->queued = true;
    read->signal = signal;
    SavedEmu saved;
    int32_t status = EnterAlternateIo(handle, &saved);
    if (status == JSC_OK) {
        const uint8_t enable = (selector & 0x40000) ? 0 : 1;
        status = QueueBank(handle, enable, (selector >> 16) & 3, &read->part);
    }
    // The lines go back in the same stream: nothing in them waits for the
    // reading.
    read->status = EndAlternateIo(handle, saved, status);
    return read->status;
}

int32_t TakeStatusBank(JSC_Handle* handle, const BankRead& read, int32_t exchanged,
                       uint8_t* value) {
    if (handle == nullptr || value == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!read.queued) {
        return read.status;
    }
    *value = 0;
    int32_t status = read.status != JSC_OK ? read.status : exchanged;
    BankReading reading;
    if (status == JSC_OK) {
        status = TakeBank(handle, read.part, &reading);
    }
    if (status != JSC_OK) {
        return status;
    }
    *value = read.signal == kStatus0
                 ? reading.status0
                 : (read.signal == kStatus1 ? reading.status1 : reading.status2);
    return JSC_OK;
}

int32_t ReadStatusBank(JSC_Handle* handle, uint32_t selector, uint8_t* value) {
    if (handle == nullptr || value == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    BankRead read;
    int32_t status = JSC_OK;
    const int32_t held = HeldSequence(handle, [&] {
        status = QueueStatusBank(handle, selector, &read);
        return read.queued && status == JSC_OK ? ExchangeWithSamples(handle, 0) : status;
    });
    return TakeStatusBank(handle, read, held, value);
}

int32_t QueueProbeTapState(JSC_Handle* handle, TapStateRead* read) {
    if (handle == nullptr || read == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *read = TapStateRead{};
    if (!SignalPresent(handle, kAlternateIo)) {
        return JSC_OK;
    }
    read->queued = true;
    SavedEmu saved;
    int32_t status = EnterAlternateIo(handle, &saved);
    for (uint32_t bank = 0; bank < kBankCount && status == JSC_OK; ++bank) {
        status = QueueBank(handle, 1, bank, &read->parts[bank]);
    }
    read->status = EndAlternateIo(handle, saved, status);
    return read->status;
}

int32_t TakeProbeTapState(JSC_Handle* handle, const TapStateRead& read, int32_t exchanged) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!read.queued) {
        return read.status;
    }
    int32_t status = read.status != JSC_OK ? read.status : exchanged;
    BankReading banks[kBankCount];
    for (uint32_t bank = 0; bank < kBankCount && status == JSC_OK; ++bank) {
        status = TakeBank(handle, read.parts[bank], &banks[bank]);
    }
    if (status != JSC_OK) {
        banks[0] = banks[1] = banks[2] = banks[3] = BankReading{};
    }
    // Values not read count as 0, so a failed report leaves Test-Logic-Reset
    // and an empty latch.
    const uint32_t index = (banks[3].status2 ? 8u : 0u) | (banks[1].status2 ? 4u : 0u) |
                           (banks[1].status1 ? 2u : 0u) | (banks[1].status0 ? 1u : 0u);
    ProbeBlock* block = handle->block;
    block->tapState = TapStateOfIndex(index);
    block->latchClockFailEnable = banks[2].status0;
    block->latchLoopback = banks[2].status1;
    block->latchIsolate = banks[2].status2;
    return status;
}

int32_t ReadProbeTapState(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    TapStateRead read;
    int32_t status = JSC_OK;
    const int32_t held = HeldSequence(handle, [&] {
        status = QueueProbeTapState(handle, &read);
        return read.queued && status == JSC_OK ? ExchangeWithSamples(handle, 0) : status;
    });
    return TakeProbeTapState(handle, read, held);
}

}  // namespace lp3
