#include "engine/pins.h"

#include <cstring>
#include <initializer_list>

#include "config/parse.h"
#include "core/device_class.h"
#include "engine/exchange.h"

namespace lp3 {

namespace {

constexpr const char* kSignalNames[kSignalCount] = {
    "TRSTn",       "SRSTn",        "CLOCK_FAIL_DETECT", "POWER_LOSS_DETECT", "POWER_LOSS_RESET",
    "EMU_PIN_0",   "EMU_PIN_1",    "EMU_PIN_ENABLE",    "CABLE_DISCONNECT",  "ADAPTIVE_CLOCK",
    "DOT7_BYPASS", "ALTERNATE_IO", "CLOCK_FAIL_ENABLE", "JTAG_LOOPBACK",     "JTAG_ISOLATE",
    "STATUS_0",    "STATUS_1",     "STATUS_2"};

constexpr bool kIsOutput[kSignalCount] = {true, true, false, false, true,  true,
                                          true, true, false, false, true,  true,
                                          true, true, true,  false, false, false};

// The bridge's pin reply: the high byte lines first, then the low byte.
constexpr uint32_t kPinReplyBytes = 2;
constexpr uint32_t kPinReadLimitMicros = 1000000;

// TMS is low in the stable and shift states, high elsewhere, so a pin write
// never moves the TAP.
constexpr bool TmsLowInState(uint32_t state) {
    return state >= JSC_TAP_RUN_TEST_IDLE && state <= JSC_TAP_PAUSE_IR;
}
constexpr uint16_t kTmsLine = 0x0008;

// The lines the bridge has: a channel of the quad bridge has no high byte,
// and is never sent the high-byte commands.
uint16_t BridgeLines(const ProbeBlock* block) {
    return block->lowByteOnly != 0 ? uint16_t{0x00FF} : uint16_t{0xFFFF};
}

// The high byte's half of a pin read. Without high-byte lines the low byte
// is read in its place, so that every pin sample keeps its two bytes; the
// copy is dropped when the sample is merged (SampledLines).
void AppendHighRead(CommandQueue& s, const ProbeBlock* block) {
    mpsse::EncodeReadBits(s, block->lowByteOnly == 0);
}

uint16_t SampledLines(const ProbeBlock* block, uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(((high << 8) | low) & BridgeLines(block));
}

bool UnusedText(const char* text) {
    return text[0] == '\0' || CompareNoCase(text, "UNUSED") == 0;
}

bool IsAdaptiveClockPin(const ProbeBlock* block, uint32_t pinIndex) {
    return block->deviceClass == kDeviceClassHighSpeed && pinIndex == 3;
}

void AssignLine(ProbeBlock* block, uint32_t signal, uint16_t bit, uint8_t activeLow) {
    SignalEntry& entry = block->signals[signal];
    entry.present = 1;
    entry.mask = static_cast<uint16_t>(entry.mask | bit);
    entry.writable = kIsOutput[signal] ? 1 : 0;
    entry.activeLow = activeLow ? 1 : 0;
    if (kIsOutput[signal]) {
        block->pinDirection = static_cast<uint16_t>(block->pinDirection | bit);
    }
}

int32_t MapPinText(ProbeBlock* block, uint32_t pinIndex, const char* text, uint8_t activeLow) {
    const uint16_t bit = PinLineBit(pinIndex);
    for (uint32_t s = 0; s < kSignalCount; ++s) {
        if (CompareNoCase(text, kSignalNames[s]) != 0) {
            continue;
        }
        // The returned test clock is only wired to one line of the
        // high-speed bridge; elsewhere the name is ignored.
        if (s == kAdaptiveClock && !IsAdaptiveClockPin(block, pinIndex)) {
            return JSC_OK;
        }
        AssignLine(block, s, bit, activeLow);
        return JSC_OK;
    }
    uint8_t level = 0;
    if (!ParseTruth(text, &level)) {
        // A fixed level: an output nothing else drives.
        block->pinDirection = static_cast<uint16_t>(block->pinDirection | bit);
        block->pinValue = level ? static_cast<uint16_t>(block->pinValue | bit)
                                : static_cast<uint16_t>(block->pinValue & ~bit);
        return JSC_OK;
    }
    if (UnusedText(text)) {
        return JSC_OK;
    }
    return JSC_ERR_BAD_ARGUMENT;
}

int32_t SetIfPresent(JSC_Handle* handle, uint32_t signal, uint8_t value) {
    if (!SignalPresent(handle, signal)) {
        return JSC_OK;
    }
    return SetSignal(handle, signal, value);
}

int32_t IdleLevels(JSC_Handle* handle) {
    int32_t status = SetSignal(handle, kTrstN, 0);
    if (status == JSC_OK) {
        status = SetIfPresent(handle, kSrstN, 0);
    }
    if (status == JSC_OK) {
        status = SetIfPresent(handle, kPowerLossReset, 0);
    }
    if (status == JSC_OK) {
        status = SetEmuPins(handle, 0, 1, 1);
    }
    if (status == JSC_OK) {
        status = SetIfPresent(handle, kDot7Bypass, 0);
    }
    if (status == JSC_OK) {
        status = SetIfPresent(handle, kAlternateIo, 0);
    }
    return status;
}

// Checks the descriptor of the pin read that is part `index` of the last
// answer and merges its two reply bytes.
int32_t MergePinPart(JSC_Handle* handle, uint32_t index) {
    const CommandQueue& q = QueueOf(handle);
    uint32_t at = 0;
    uint32_t descriptor = 0;
    if (!ReplyPart(q, index, &at, &descriptor) || descriptor != (kExpectFixed | kPinReplyBytes)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    const uint16_t sampled = SampledLines(block, q.reply[at], q.reply[at + 1]);
    block->pinValue = MergeSampledPins(block->pinValue, block->pinDirection, sampled);
    return JSC_OK;
}

// The last part of the answer: samples read with a reading come before it.
uint32_t LastPart(const CommandQueue& q) {
    return q.replyExpectCount == 0 ? 0 : q.replyExpectCount - 1;
}

// The image with one writable signal set to a logical value.
uint16_t WithSignal(const ProbeBlock* block, uint32_t signal, uint8_t value, uint16_t image) {
    const SignalEntry& entry = block->signals[signal];
    if (!entry.writable) {
        return image;
    }
    const bool high = (value != 0) != (entry.activeLow != 0);
    return high ? static_cast<uint16_t>(image | entry.mask)
                : static_cast<uint16_t>(image & ~entry.mask);
}

uint16_t WithTmsFor(uint32_t tapState, uint16_t image) {
    return TmsLowInState(tapState) ? static_cast<uint16_t>(image & ~kTmsLine)
                                   : static_cast<uint16_t>(image | kTmsLine);
}

// Sets the bytes of the image that hold any of lines.
void AppendImage(CommandQueue& s, uint16_t value, uint16_t direction, uint16_t lines) {
    if ((lines & 0xFF00u) != 0) {
        mpsse::EncodeSetBits(s, true, static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(direction >> 8));
    }
    if ((lines & 0x00FFu) != 0) {
        mpsse::EncodeSetBits(s, false, static_cast<uint8_t>(value),
                             static_cast<uint8_t>(direction));
    }
}

bool LatchWired(const ProbeBlock* block) {
    return block->signals[kAlternateIo].present != 0 &&
           block->signals[kPowerLossReset].present != 0;
}

// One latch cycle with the block's latch bits, every line driven from its
// first command on (ALTERNATE_IO asserted, the strobe low), then the strobe
// raised and lowered on the bytes of the latch lines.
void AppendLatchCycle(CommandQueue& s, const ProbeBlock* block) {
    uint16_t data = WithSignal(block, kAlternateIo, 1, block->pinValue);
    data = WithSignal(block, kPowerLossReset, 0, data);
    data = WithSignal(block, kClockFailEnable, block->latchClockFailEnable, data);
    data = WithSignal(block, kJtagLoopback, block->latchLoopback, data);
    data = WithSignal(block, kJtagIsolate, block->latchIsolate, data);
    const uint16_t strobe = WithSignal(block, kPowerLossReset, 1, data);
    uint16_t lines = 0;
    for (uint32_t signal :
         {kAlternateIo, kPowerLossReset, kClockFailEnable, kJtagLoopback, kJtagIsolate}) {
        lines = static_cast<uint16_t>(lines | block->signals[signal].mask);
    }
    lines = static_cast<uint16_t>(lines & BridgeLines(block));
    AppendImage(s, data, block->pinDirection, BridgeLines(block));
    AppendImage(s, strobe, block->pinDirection, lines);
    AppendImage(s, data, block->pinDirection, lines);
}

// Every line of the bridge as the image has it, TMS at the level that holds
// the tracked TAP state. While the bridge's lines are not the board's they
// all float up together, the latch strobe with ALTERNATE_IO and the latch
// data lines on a board that does not hold them, which may have latched
// loopback and isolation: the first image after that goes behind a latch
// cycle that puts the block's bits back, in the same stream.
void AppendWholeImage(CommandQueue& s, ProbeBlock* block) {
    block->pinValue = WithTmsFor(block->tapState, block->pinValue);
    if (block->linesDriven == 0 && LatchWired(block)) {
        AppendLatchCycle(s, block);
    }
    AppendImage(s, block->pinValue, block->pinDirection, BridgeLines(block));
}

// Once the whole image is on its way, the bridge has the board's lines.
int32_t NoteLinesDriven(ProbeBlock* block, int32_t status) {
    if (status == JSC_OK) {
        block->linesDriven = 1;
    }
    return status;
}

// The bank-3 reading as ReadStatusBank takes it, within a stream:
// ALTERNATE_IO first with the EMU lines as they are, then the bank
// selected, both GPIO bytes read, and the lines back in the reverse order.
void AppendPresenceRead(CommandQueue& s, const ProbeBlock* block, uint32_t tapState) {
    const uint16_t base = WithTmsFor(tapState, block->pinValue);
    const uint16_t alternate = WithSignal(block, kAlternateIo, 1, base);
    uint16_t bank = WithSignal(block, kEmuPinEnable, 1, alternate);
    bank = WithSignal(block, kEmuPin1, 0, bank);
    bank = WithSignal(block, kEmuPin0, 0, bank);
    const uint16_t signalLines = static_cast<uint16_t>(
        block->signals[kAlternateIo].mask | block->signals[kEmuPinEnable].mask |
        block->signals[kEmuPin1].mask | block->signals[kEmuPin0].mask);
    const uint16_t lines = static_cast<uint16_t>(signalLines & BridgeLines(block));
    const uint16_t direction = block->pinDirection;
    AppendImage(s, alternate, direction, lines);
    AppendImage(s, bank, direction, lines);
    AppendHighRead(s, block);
    mpsse::EncodeReadBits(s, false);
    AppendImage(s, alternate, direction, lines);
    AppendImage(s, base, direction, lines);
}

// Reads one fault input into *asserted; absent inputs read as 0.
int32_t FaultLevel(JSC_Handle* handle, uint32_t signal, uint8_t* asserted) {
    *asserted = 0;
    if (!SignalPresent(handle, signal)) {
        return JSC_OK;
    }
    const ProbeBlock* block = handle->block;
    return SignalLevel(block->signals[signal], block->pinValue, asserted);
}

}  // namespace

uint16_t PinLineBit(uint32_t pinIndex) {
    if (pinIndex < 4) {
        return static_cast<uint16_t>(0x0010u << pinIndex);
    }
    if (pinIndex < 12) {
        return static_cast<uint16_t>(0x0100u << (pinIndex - 4));
    }
    if (pinIndex < 16) {
        return static_cast<uint16_t>(0x0010u << (pinIndex - 12));
    }
    if (pinIndex < kPinCount) {
        return static_cast<uint16_t>(0x0100u << (pinIndex - 16));
    }
    return 0;
}

const char* SignalName(uint32_t signal) {
    return signal < kSignalCount ? kSignalNames[signal] : nullptr;
}

int32_t SignalLevel(const SignalEntry& entry, uint16_t pinValue, uint8_t* value) {
    *value = 0;
    const uint16_t high = static_cast<uint16_t>(pinValue & entry.mask);
    uint8_t level = 0;
    if (high == entry.mask) {
        level = 1;  // also an empty mask
    } else if (high != 0) {
        return JSC_ERR_BAD_REPLY;
    }
    *value = static_cast<uint8_t>(level ^ (entry.activeLow ? 1 : 0));
    return JSC_OK;
}

bool SignalPresent(const JSC_Handle* handle, uint32_t signal) {
    return handle != nullptr && handle->block != nullptr && signal < kSignalCount &&
           handle->block->signals[signal].present != 0;
}

uint16_t MergeSampledPins(uint16_t value, uint16_t direction, uint16_t sampled) {
    return static_cast<uint16_t>((value & direction) | (sampled & ~direction));
}

QueueMark StartCommands(JSC_Handle* handle) {
    return MarkQueue(QueueOf(handle));
}

int32_t SendCommands(JSC_Handle* handle, const QueueMark& mark) {
    CommandQueue& q = QueueOf(handle);
    const int32_t status = Appended(q, mark);
    if (status != JSC_OK) {
        return status;
    }
    // Commands that answer go at once; others may wait for the next write
    // while a bring-up holds them.
    const bool answers = q.expectCount > mark.expectCount;
    return answers ? SendBatch(handle, 0) : SendStaged(handle);
}

int32_t SendCommandsDirect(JSC_Handle* handle, const QueueMark& mark) {
    CommandQueue& q = QueueOf(handle);
    if (handle->block->outOfStep != 0) {
        RollBackQueue(q, mark);
        return JSC_ERR_PROBE_OUT_OF_STEP;
    }
    const int32_t status = Appended(q, mark);
    return status != JSC_OK ? status : SendStaged(handle);
}

int32_t SendCommandsAfterResync(JSC_Handle* handle, const QueueMark& mark) {
    // The restore goes at once, held writes or not: the probe is back in
    // step only once the bridge has its lines and clock again.
    const int32_t status = Appended(QueueOf(handle), mark);
    return status != JSC_OK ? status : SendBatch(handle, 0);
}

int32_t BuildSignalTable(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    block->pinValue = 0x000A;
    block->pinDirection = 0x000B;
    std::memset(block->signals, 0, sizeof block->signals);
    for (uint32_t pin = 0; pin < kPinCount; ++pin) {
        const int32_t status = MapPinSetting(handle, pin);
        if (status != JSC_OK) {
            return status;
        }
    }
    if (!SignalPresent(handle, kTrstN) || !SignalPresent(handle, kAdaptiveClock)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return IdleLevels(handle);
}

int32_t MapPinSetting(JSC_Handle* handle, uint32_t pinIndex) {
    if (handle == nullptr || handle->block == nullptr || pinIndex >= kPinCount) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    // The other bridge has only the low half of the high byte.
    if (block->deviceClass == kDeviceClassOther && pinIndex > 7) {
        return JSC_OK;
    }
    // A channel of the quad bridge has no high byte: what the pin map puts
    // there names a line the bridge lacks, and is ignored as above.
    if ((PinLineBit(pinIndex) & BridgeLines(block)) == 0) {
        return JSC_OK;
    }
    const char* text = handle->pinMap.pinName[pinIndex];
    return MapPinText(block, pinIndex, text, handle->pinMap.pinActiveLow[pinIndex]);
}

int32_t ApplyIdleLevels(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return IdleLevels(handle);
}

int32_t GetSignal(JSC_Handle* handle, uint32_t signal, uint8_t* value) {
    if (handle == nullptr || value == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *value = 0;
    if (handle->block == nullptr || signal >= kSignalCount) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const ProbeBlock* block = handle->block;
    return SignalLevel(block->signals[signal], block->pinValue, value);
}

int32_t SetSignal(JSC_Handle* handle, uint32_t signal, uint8_t value) {
    if (handle == nullptr || handle->block == nullptr || signal >= kSignalCount) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (!block->signals[signal].writable) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    block->pinValue = WithSignal(block, signal, value, block->pinValue);
    return JSC_OK;
}

int32_t SaveEmuPins(JSC_Handle* handle, uint8_t* enable, uint8_t* pin1, uint8_t* pin0) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t signals[3] = {kEmuPinEnable, kEmuPin1, kEmuPin0};
    uint8_t* outputs[3] = {enable, pin1, pin0};
    for (int i = 0; i < 3; ++i) {
        if (!SignalPresent(handle, signals[i])) {
            continue;
        }
        if (outputs[i] == nullptr) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        const int32_t status = GetSignal(handle, signals[i], outputs[i]);
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

int32_t SetEmuPins(JSC_Handle* handle, uint8_t enable, uint8_t pin1, uint8_t pin0) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t signals[3] = {kEmuPinEnable, kEmuPin1, kEmuPin0};
    const uint8_t values[3] = {enable, pin1, pin0};
    for (int i = 0; i < 3; ++i) {
        const int32_t status = SetIfPresent(handle, signals[i], values[i]);
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

int32_t WritePins(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    CommandQueue& s = QueueOf(handle);
    const QueueMark mark = StartCommands(handle);
    AppendWholeImage(s, block);
    mpsse::EncodeSimple(s, mpsse::kSendImmediate);
    return NoteLinesDriven(block, SendCommands(handle, mark));
}

int32_t StageLineSetUp(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    CommandQueue& s = QueueOf(handle);
    const QueueMark mark = StartCommands(handle);
    AppendWholeImage(s, handle->block);
    return NoteLinesDriven(handle->block, Appended(s, mark));
}

namespace {

// Sends one queued read, with send-immediate, and waits for its answer;
// the answers of pending samples come before it and are only waited for.
// Out of step nothing is sent: the answer read could be an older
// exchange's.
int32_t ExchangeAlone(JSC_Handle* handle, int32_t (*queue)(JSC_Handle*)) {
    if (handle->block->outOfStep != 0) {
        return JSC_ERR_PROBE_OUT_OF_STEP;
    }
    CommandQueue& q = QueueOf(handle);
    const QueueMark mark = StartCommands(handle);
    int32_t status = queue(handle);
    if (status != JSC_OK) {
        return status;
    }
    mpsse::EncodeSimple(q, mpsse::kSendImmediate);
    status = Appended(q, mark);
    if (status == JSC_OK) {
        status = ExchangeWithSamples(handle, kPinReadLimitMicros);
    }
    return status;
}

}  // namespace

int32_t ReadPins(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const int32_t status = ExchangeAlone(handle, &QueuePinRead);
    return status == JSC_OK ? MergePinPart(handle, LastPart(QueueOf(handle))) : status;
}

int32_t QueuePinRead(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    CommandQueue& q = QueueOf(handle);
    const QueueMark mark = MarkQueue(q);
    AppendHighRead(q, handle->block);
    mpsse::EncodeReadBits(q, false);
    QueueExpect(q, kExpectFixed, kPinReplyBytes);
    return Appended(q, mark);
}

int32_t QueuePendingSample(JSC_Handle* handle) {
    const int32_t status = QueuePinRead(handle);
    if (status == JSC_OK) {
        NoteSampleQueued(handle);
    }
    return status;
}

int32_t TakePinPart(JSC_Handle* handle, uint32_t index) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return MergePinPart(handle, index);
}

int32_t TakePinReply(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return MergePinPart(handle, 0);
}

int32_t CollectFaultInputs(JSC_Handle* handle, uint32_t* faults) {
    if (handle == nullptr || faults == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *faults = 0;
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint8_t cable = 0;
    uint8_t power = 0;
    uint8_t clock = 0;
    int32_t status = FaultLevel(handle, kCableDisconnect, &cable);
    if (status == JSC_OK) {
        status = FaultLevel(handle, kPowerLossDetect, &power);
    }
    if (status == JSC_OK && power) {
        handle->block->powerLossSeen = 1;
    }
    if (status == JSC_OK) {
        status = FaultLevel(handle, kClockFailDetect, &clock);
    }
    if (status != JSC_OK) {
        return status;
    }
    *faults = (static_cast<uint32_t>(cable) << JSC_FAULT_CABLE_DISCONNECT_SHIFT) |
              (static_cast<uint32_t>(power) << JSC_FAULT_POWER_LOSS_SHIFT) |
              (static_cast<uint32_t>(clock) << JSC_FAULT_CLOCK_FAIL_SHIFT);
    return JSC_OK;
}

int32_t CheckFaultInputs(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    struct Fault {
        uint32_t signal;
        int32_t status;
    };
    constexpr Fault kOrder[3] = {{kCableDisconnect, JSC_ERR_CABLE_DISCONNECTED},
                                 {kPowerLossDetect, JSC_ERR_POWER_LOSS},
                                 {kClockFailDetect, JSC_ERR_CLOCK_FAIL}};
    for (const Fault& fault : kOrder) {
        uint8_t asserted = 0;
        const int32_t status = FaultLevel(handle, fault.signal, &asserted);
        if (status != JSC_OK) {
            return status;
        }
        if (asserted) {
            if (fault.signal == kPowerLossDetect) {
                handle->block->powerLossSeen = 1;
            }
            return fault.status;
        }
    }
    return JSC_OK;
}

bool FaultInputsWired(const JSC_Handle* handle) {
    return SignalPresent(handle, kCableDisconnect) || SignalPresent(handle, kPowerLossDetect) ||
           SignalPresent(handle, kClockFailDetect);
}

bool PresenceWired(const JSC_Handle* handle) {
    return SignalPresent(handle, kAlternateIo) && SignalPresent(handle, kStatus1);
}

int32_t QueueFaultSample(JSC_Handle* handle, uint32_t tapState, bool withPresence) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    CommandQueue& q = QueueOf(handle);
    const QueueMark mark = MarkQueue(q);
    AppendHighRead(q, handle->block);
    mpsse::EncodeReadBits(q, false);
    if (withPresence) {
        AppendPresenceRead(q, handle->block, tapState);
    }
    QueueExpect(q, kExpectFixed, withPresence ? kPresenceSampleBytes : kPinSampleBytes);
    return Appended(q, mark);
}

int32_t TakeFaultSample(JSC_Handle* handle, const uint8_t* bytes, uint32_t length,
                        uint8_t* present) {
    if (handle == nullptr || handle->block == nullptr || bytes == nullptr || present == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *present = 1;
    if (length != kPinSampleBytes && length != kPresenceSampleBytes) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    const uint16_t sampled = SampledLines(block, bytes[0], bytes[1]);
    block->pinValue = MergeSampledPins(block->pinValue, block->pinDirection, sampled);
    if (length == kPinSampleBytes) {
        return JSC_OK;
    }
    // The bank reading stays out of the image: its lines served the status
    // interface then.
    const uint16_t banked = SampledLines(block, bytes[2], bytes[3]);
    return SignalLevel(block->signals[kStatus1], banked, present);
}

int32_t CheckSampledFaults(JSC_Handle* handle, uint8_t present) {
    const int32_t status = CheckFaultInputs(handle);
    if (status != JSC_OK) {
        return status;
    }
    return present != 0 ? JSC_OK : JSC_ERR_NO_TARGET;
}

int32_t ReadFaultSample(JSC_Handle* handle, uint8_t* present) {
    if (handle == nullptr || handle->block == nullptr || present == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *present = 1;
    const int32_t status = ExchangeAlone(
        handle, [](JSC_Handle* h) { return QueueFaultSample(h, h->block->tapState, true); });
    if (status != JSC_OK) {
        return status;
    }
    const CommandQueue& q = QueueOf(handle);
    uint32_t at = 0;
    uint32_t descriptor = 0;
    if (!ReplyPart(q, LastPart(q), &at, &descriptor)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return TakeFaultSample(handle, q.reply + at, descriptor & kExpectLengthMask, present);
}

int32_t JSC_CALL ReadFaultInputs(JSC_Handle* handle, uint32_t* faults) {
    if (handle == nullptr || faults == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *faults = 0;
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // The presence status is read through the status interface, which
    // drives lines: only once an operation has set them up.
    uint8_t present = 1;
    int32_t status = JSC_OK;
    if (PresenceWired(handle) && handle->block->linesDriven != 0) {
        status = ReadFaultSample(handle, &present);
    } else if (FaultInputsWired(handle)) {
        status = ReadPins(handle);
    }
    if (status == JSC_OK) {
        status = CollectFaultInputs(handle, faults);
    }
    // A fault input that is set explains a target that does not answer.
    if (status == JSC_OK && *faults == 0 && present == 0) {
        return JSC_ERR_NO_TARGET;
    }
    return status;
}

}  // namespace lp3
