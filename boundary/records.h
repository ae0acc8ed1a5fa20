// The controller handle and the shared probe block. Plain records: the
// operations that work on them are free functions grouped by concern.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "linkport3.h"
#include "transport/cft.h"
#include "transport/d2xx.h"
#include "transport/platform.h"

namespace lp3 {

// Both command buffers and the reply buffer hold this many bytes.
inline constexpr uint32_t kBufferSize = 63448;
// The reply buffer has a few bytes beyond its capacity so that dropping the
// leading bits of a capture (which reads four bytes ahead) stays inside it.
inline constexpr uint32_t kReplySlack = 4;
inline constexpr uint32_t kReadBackSlots = 32;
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

class CFT;
struct PathLog;

// Everything that belongs to one physical probe, shared by its handles.
// Plain memory: the registry allocates it uninitialised and the first user
// sets the fields that have an initial value.
struct ProbeBlock {
    uint32_t openCount;
    uint32_t connectCount;
    CFT* driver;  // owned from the probe's open to its close
    FT_HANDLE ftHandle;
    uint32_t deviceClass;  // 6 high-speed bridge, 4 other
    uint32_t tclkFrequency;
    uint16_t tclkDivisor;
    uint8_t clockBaseCommand;
    double baseClock;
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
    // Set once the first connect's bring-up found the target, cleared when
    // that bring-up fails and when the probe is closed: until then the
    // bridge's lines are inputs, and scans, moves and pin writes wait.
    uint8_t broughtUp;
    uint8_t stageBuf[kBufferSize];
    uint32_t stageLen;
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

// The controller handle, opaque to the host.
struct JSC_Handle {
    lp3::ShareLink share;
    lp3::ProbeBlock* block;
    uint8_t created;
    uint8_t connected;
    uint32_t flags;
    int32_t hostSelector;
    uint32_t scanWords[2];
    uint32_t ambles[4];  // IR preamble, IR postamble, DR preamble, DR postamble
    uint32_t idleCounts[4];
    uint8_t cmdBuf[lp3::kBufferSize];
    uint32_t cmdLen;
    uint8_t replyBuf[lp3::kBufferSize + lp3::kReplySlack];
    uint32_t replyLen;
    uint8_t rbIndex;
    uint32_t rbQueue[lp3::kReadBackSlots];
    uint32_t rbExpected;
    // EMU_PIN_0, EMU_PIN_1, EMU_PIN_ENABLE while TRSTn is asserted; EMU_PIN_0,
    // EMU_PIN_1 after it is released; one stored flag.
    uint8_t emuPresets[6];
    void* hostContext;
    const JSC_HostPropertyInterface* hostInterface;
    lp3::PortSettings port;
    lp3::ScanOptionSettings scanOptions;
    lp3::TclkSettings tclk;
    lp3::PodLogSettings podLog;
    lp3::Dot7Settings dot7;
    lp3::PinMapSettings pinMap;
    lp3::PathLog* pathLog1;
    lp3::PathLog* pathLog2;
    // Where driver objects and time come from (DefaultPlatform() in the
    // shipped library).
    const lp3::Platform* platform;
    // Creation counted this handle in its block's openCount.
    uint8_t counted;
};
