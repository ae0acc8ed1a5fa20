// The faults the sweep raises at one vendor call of a run: the call fails
// (once, from then on, or with another status), moves fewer bytes, loses or
// gains answer bytes, its answer comes late or in two parts, the USB link's
// delays start to vary, the cable is pulled or the power lost before it, a
// fault rises at a test clock cycle inside the transfer, or the probe is
// unplugged (between calls, at a cycle or a byte of a write). Each kind says
// at which calls it means something, how it is armed and how to tell that
// it took; every fault is cleared the same way.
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

// Where inside a transfer a fault of the transfer strikes: its first, a
// seeded or its last test clock cycle or written byte.
enum class Inside : uint8_t { kFirst, kSeeded, kLast };

struct FaultKind {
    const char* name;
    // Whether the fault means something at this call.
    bool (*applies)(const CallInfo& call);
    // Arms the fault so that it hits the call; `salt` varies the choices a
    // kind makes (the status, the cycle) from one position to the next.
    void (*arm)(SimProbe& probe, const CallInfo& call, uint32_t salt, Inside at);
    // Runs after the call the fault hit, when the kind lasts one call (a
    // device back on the bus); may be null.
    void (*after)(SimProbe& probe);
    // After the call: whether the fault struck inside it; null when there
    // is nothing to see.
    bool (*took)(SimProbe& probe);
    Recovery recovery;
    // True when the kind strikes at a cycle or byte inside the transfer.
    bool inTransfer;
};

const std::vector<FaultKind>& FaultKinds();

// Every fault gone: armed call faults, the link's jitter, bridge faults, a
// device unplugged; answers still on their way have arrived.
void ClearAllFaults(SimProbe& probe);

// Of `count` cycles or bytes (1 = the first), the one to strike at.
uint64_t StrikeAt(uint64_t count, uint32_t salt, Inside at);

const char* InsideName(Inside at);

}  // namespace lp3::test
