// The faults the sweep raises at one vendor call of a run: the call fails
// (once, from then on, or with another status), moves fewer bytes, loses or
// gains answer bytes, the cable is pulled or the power lost before it, a
// fault rises at a test clock cycle inside the transfer, or the probe is
// unplugged. Each kind says at which calls it means something and how it is
// armed; every fault is cleared the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/call_log.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {

// A vendor call of the clean run: what was called and how many test clock
// cycles it ran on the bridge.
struct CallInfo {
    sim::CallRecord record;
    uint64_t cycles = 0;
    // The scenario step the call belongs to.
    std::string step;
};

enum class Recovery : uint8_t {
    kSameHandle,  // once the fault is cleared the handle itself goes on
    kNewHandle,   // the probe's device handle died: a new handle reopens it
};

// Where inside a transfer an in-transfer fault rises.
enum class CycleAt : uint8_t { kFirst, kSeeded, kLast };

struct FaultKind {
    const char* name;
    // Whether the fault means something at this call.
    bool (*applies)(const CallInfo& call);
    // Arms the fault so that it hits the call; `salt` varies the choices a
    // kind makes (the status, the cycle) from one position to the next.
    void (*arm)(SimProbe& probe, const CallInfo& call, uint32_t salt, CycleAt at);
    // Runs after the call the fault hit, when the kind lasts one call (a
    // device back on the bus); may be null.
    void (*after)(SimProbe& probe);
    Recovery recovery;
    // True when the kind has more than one cycle to rise at.
    bool inTransfer;
};

const std::vector<FaultKind>& FaultKinds();

// Whether any fault of the bridge is up (an in-transfer one has risen).
bool AnyBridgeFault(SimProbe& probe);

// Every fault gone: armed call faults, bridge faults, a device unplugged.
void ClearAllFaults(SimProbe& probe);

// The cycle within a call of `cycles` cycles at which an in-transfer fault
// rises (1 = the first).
uint64_t FaultCycle(uint64_t cycles, uint32_t salt, CycleAt at);

const char* CycleAtName(CycleAt at);

}  // namespace lp3::test
