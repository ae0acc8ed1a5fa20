// The shared probe block: everything that belongs to one physical probe,
// shared by the handles on it. A plain record: the operations that work on
// it are free functions grouped by concern.
#pragma once

#include <cstdint>
#include <memory>

#include "core/command_queue.h"
#include "core/deferred.h"

namespace lp3 {

// The probe's USB bridge (transport/bridge.h). This floor needs only its
// name: the deleter is defined beside the bridge, in the transport.
class Bridge;
struct BridgeDeleter {
    void operator()(Bridge* bridge) const noexcept;
};
using BridgePtr = std::unique_ptr<Bridge, BridgeDeleter>;

// One transfer: the command queue's batch and its answer.
inline constexpr uint32_t kBufferSize = kQueueBytes;
inline constexpr uint32_t kSignalCount = 18;

// Probe signal numbers.
enum Signal : uint32_t {
    kTrstN = 0,
    kSrstN = 1,
    kClockFailDetect = 2,
    kPowerLossDetect = 3,
    kPowerLossReset = 4,
    kEmuPin0 = 5,
    kEmuPin1 = 6,
    kEmuPinEnable = 7,
    kCableDisconnect = 8,
    kAdaptiveClock = 9,
    kDot7Bypass = 10,
    kAlternateIo = 11,
    kClockFailEnable = 12,
    kJtagLoopback = 13,
    kJtagIsolate = 14,
    kStatus0 = 15,
    kStatus1 = 16,
    kStatus2 = 17,
};

struct SignalEntry {
    uint16_t mask;  // the bridge lines assigned to the signal
    uint8_t present;
    uint8_t activeLow;
    uint8_t writable;
};

// Everything that belongs to one physical probe, shared by its handles.
// The registry constructs it (every field zero, no bridge) and destroys it;
// the first user sets the fields that have an initial value.
struct ProbeBlock {
    uint32_t openCount;
    uint32_t connectCount;
    // Made at the probe's open, destroyed at its close (or at the next open
    // after a failed one). The probe is open while it holds a device:
    // ProbeOpen (transport/probe.h) says so.
    BridgePtr bridge;
    uint32_t deviceClass;  // a DeviceClass (core/device_class.h)
    // Set for a bridge channel without high-byte lines (the quad bridge's):
    // no high-byte command is ever sent to it, and a pin map that uses
    // those lines is refused.
    uint8_t lowByteOnly;
    uint32_t tclkFrequency;  // the frequency last asked for, in hertz
    uint16_t tclkDivisor;
    uint8_t clockBaseCommand;
    double baseClock;
    // The frequency the divisor gives on baseClock, in hertz: never above the
    // one asked for. Times are computed from it.
    double tclkRunning;
    uint32_t tapState;
    uint8_t powerLossSeen;
    int32_t linkDelayAdjust;
    uint32_t linkDelayBase;
    uint8_t adaptiveClock;
    uint8_t dot7Bypass;
    uint8_t latchClockFailEnable;
    uint8_t latchLoopback;
    uint8_t latchIsolate;
    // Set from the start of a resynchronisation, which resets the bridge's
    // lines and clock, until a complete one has set them again: scans would
    // shift undriven lines or read old answers.
    uint8_t outOfStep;
    // Set once the bridge has been given the board's line directions and
    // levels since the probe was opened (cleared when it is closed): the
    // open leaves every line an input, and the first operation that drives
    // a line sets them up first.
    uint8_t linesDriven;
    // Set while a bring-up lets pin and latch writes wait for the next
    // exchange; nests.
    uint8_t holdWrites;
    // Pin samples staged or in flight whose answers are only waited for
    // (the first reading of a latch or bank sequence): the next pin reading
    // takes them ahead of its own, any other exchange reads them away first.
    uint32_t pendingSamples;
    // The command queue of every handle on the probe: commands staged for
    // the next write, the batches whose answer is on its way, the last
    // answer.
    CommandQueue queue;
    // The deferred captures whose answers the queue's batches carry.
    DeferredCaptures deferred;
    uint16_t pinValue;
    uint16_t pinDirection;
    SignalEntry signals[kSignalCount];
};

struct ShareLink {
    uint32_t size;      // bytes the block must have; 0 means no request
    ProbeBlock* block;  // the block attached to, or nullptr
    char* name;         // the handle's copy of the registry name (13 bytes)
};

}  // namespace lp3
