// The probe's signal pins: one 16-bit image of line levels and directions in
// the shared block, the table of 18 logical signals built from the pin map,
// and the fault inputs.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "engine/mpsse.h"
#include "queue/command_queue.h"

namespace lp3 {

// Builds the table from the pin map once the probe is open. On a bridge
// without high-byte lines (ProbeBlock::lowByteOnly, the quad bridge) the
// high-byte pins are ignored, so their signals are not wired; the pin
// commands then never touch the high byte (no 0x82 or 0x83).
[[nodiscard]] int32_t BuildSignalTable(JSC_Handle* handle);
[[nodiscard]] int32_t MapPinSetting(JSC_Handle* handle, uint32_t pinIndex);
[[nodiscard]] int32_t ApplyIdleLevels(JSC_Handle* handle);
[[nodiscard]] int32_t GetSignal(JSC_Handle* handle, uint32_t signal, uint8_t* value);
[[nodiscard]] int32_t SetSignal(JSC_Handle* handle, uint32_t signal, uint8_t value);
[[nodiscard]] int32_t SaveEmuPins(JSC_Handle* handle, uint8_t* enable, uint8_t* pin1,
                                  uint8_t* pin0);
[[nodiscard]] int32_t SetEmuPins(JSC_Handle* handle, uint8_t enable, uint8_t pin1, uint8_t pin0);
// Both bytes of the image, with their directions; from the first write on
// the bridge's lines are the board's (ProbeBlock::linesDriven). The first
// write after an open or a resynchronisation, on a board that wires
// ALTERNATE_IO and POWER_LOSS_RESET, clocks the block's latch bits in ahead
// of the image: lines let go may have clocked the latch.
[[nodiscard]] int32_t WritePins(JSC_Handle* handle);
// The image's levels and directions (and, as with WritePins, the latch)
// staged at the end of the queue, ahead of the stream the caller builds
// next: the open leaves every line an input, so the first stream that
// clocks or drives a line needs them first. TDO and the returned clock stay
// inputs (the pin map never makes them outputs).
[[nodiscard]] int32_t StageLineSetUp(JSC_Handle* handle);
[[nodiscard]] int32_t ReadPins(JSC_Handle* handle);
// Append the pin read to the stream being built / merge its reply after the
// stream's reply has been read.
[[nodiscard]] int32_t QueuePinRead(JSC_Handle* handle);
[[nodiscard]] int32_t TakePinReply(JSC_Handle* handle);
// Merges the pin read that is part `index` of the last answer.
[[nodiscard]] int32_t TakePinPart(JSC_Handle* handle, uint32_t index);
// A pin read whose answer is only waited for (a latch or bank sequence's
// first sampling): it joins the batch being built, and the next reading
// reads its answer ahead of its own (SettleSamples, engine/exchange.h).
[[nodiscard]] int32_t QueuePendingSample(JSC_Handle* handle);
[[nodiscard]] int32_t CollectFaultInputs(JSC_Handle* handle, uint32_t* faults);
[[nodiscard]] int32_t CheckFaultInputs(JSC_Handle* handle);

// Fault samples inside a stream. A sample reads both GPIO bytes and, on a
// board whose pin map wires the target-presence status (ALTERNATE_IO and
// STATUS_1: bank 3, STATUS_1, as connect checks it), that status as well,
// in the same transfer: 2 or 4 reply bytes under one fixed descriptor.
bool FaultInputsWired(const JSC_Handle* handle);
bool PresenceWired(const JSC_Handle* handle);
inline constexpr uint32_t kPinSampleBytes = 2;
inline constexpr uint32_t kPresenceSampleBytes = 4;
// Appends a sample taken while the TAP is in tapState (TMS keeps its level).
[[nodiscard]] int32_t QueueFaultSample(JSC_Handle* handle, uint32_t tapState, bool withPresence);
// Merges a sample's pin bytes into the image; *present is the presence
// status (1 when the sample has none). JSC_ERR_BAD_REPLY on a mixed reading.
[[nodiscard]] int32_t TakeFaultSample(JSC_Handle* handle, const uint8_t* bytes, uint32_t length,
                                      uint8_t* present);
// CheckFaultInputs, then JSC_ERR_NO_TARGET for a target that is not present.
[[nodiscard]] int32_t CheckSampledFaults(JSC_Handle* handle, uint8_t present);
// One exchange of a sample with presence, refused (JSC_ERR_PROBE_OUT_OF_STEP) out of step.
[[nodiscard]] int32_t ReadFaultSample(JSC_Handle* handle, uint8_t* present);

// Slot 38.
int32_t JSC_CALL ReadFaultInputs(JSC_Handle* handle, uint32_t* faults);

// Helpers shared by the engine's signal, latch, clock and feature code.

// Bridge line of pin setting 0..23 (0 for an index out of range).
uint16_t PinLineBit(uint32_t pinIndex);
// Name of signal 0..17 as the pin map spells it, nullptr out of range.
const char* SignalName(uint32_t signal);
// Logical value of a signal from line levels: JSC_ERR_BAD_REPLY when its lines disagree.
[[nodiscard]] int32_t SignalLevel(const SignalEntry& entry, uint16_t pinValue, uint8_t* value);
// True when the block's signal is assigned to at least one line.
bool SignalPresent(const JSC_Handle* handle, uint32_t signal);
// Input merge: output lines keep the image, input lines take the sample.
uint16_t MergeSampledPins(uint16_t value, uint16_t direction, uint16_t sampled);

// Where a stream of pin commands begins, behind what is staged; the
// commands are appended to the block's queue (QueueOf) after it.
QueueMark StartCommands(JSC_Handle* handle);
// The stream goes to the bridge: at once when it expects an answer (then in
// flight for ReceiveBatch) or when no bring-up holds writes; else it waits
// for the next write. A stream that did not fit is dropped (JSC_ERR_BAD_ARGUMENT).
[[nodiscard]] int32_t SendCommands(JSC_Handle* handle, const QueueMark& mark);
// The same, written at once also without answers unless a bring-up holds
// writes; refused (JSC_ERR_PROBE_OUT_OF_STEP, the stream dropped) while the probe is out of step.
[[nodiscard]] int32_t SendCommandsDirect(JSC_Handle* handle, const QueueMark& mark);
// SendCommandsDirect for the restore right after a resynchronisation, which
// runs while the probe still counts as out of step.
[[nodiscard]] int32_t SendCommandsAfterResync(JSC_Handle* handle, const QueueMark& mark);

}  // namespace lp3
