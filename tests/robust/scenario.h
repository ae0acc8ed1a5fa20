// A host's use of the virtual probe as a list of steps: between creating and
// connecting a handle and disconnecting and deleting it, moves, scans with
// and without capture, reads that put back what they read, staged scans,
// fault-input reads and clock changes. The scenarios here cover each of
// them on every board of the sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linkport3.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {

// What a capture word holds before the component writes it.
inline constexpr uint32_t kSentinel = 0xDEADBEEF;

// A failure status the component defines for the faults of the bus and the
// probe (not success, not an argument or state refusal).
bool IsDefinedFailure(int32_t status);

enum class Op : uint8_t {
    kMoveToReset,  // MoveTapState to Test-Logic-Reset (always staged)
    kMoveTo,       // MoveTapState to the step's end state (staged); leaves the registers
    kIrInOut,      // ScanInOut of the instruction registers: loads the plan
    kIrOut,        // ScanOut of the same
    kDrInOut,      // ScanInOut of the data registers with seeded values
    kDrOut,        // ScanOut of the same
    kDrRestore,    // ScanInRestore of the data registers
    kReadFaults,   // ReadFaultInputs
    kSetClock,     // SetTestClock
    // A run of deferred captures of the data registers, several batches
    // long, then the synchronisation that delivers them.
    kDeferred,
    // The same with a read and restore amid the captures and a load without
    // capture between them.
    kDeferredMixed,
};

// One step of a scenario. Every instruction load follows one plan: devices
// at even positions select their general data register, the others BYPASS;
// data loads put seeded values into the general registers.
struct Step {
    const char* name;
    Op op;
    // flushMode 2: the scan's commands stay staged until the next write.
    bool staged = false;
    // Caller word size of the route (3: 16-bit words, 4: 32-bit words).
    uint32_t wordSize = 4;
    // SetTestClock's program and packed frequency.
    uint32_t program = 0;
    uint32_t frequency = 0;
    // Where the step's move or scan ends, and the path kind there.
    uint32_t endState = JSC_TAP_RUN_TEST_IDLE;
    uint32_t exitKind = JSC_PATH_DIRECT;
};

// A step that ends in endState through exitKind.
Step Ending(const char* name, Op op, uint32_t endState, uint32_t exitKind = JSC_PATH_DIRECT);

struct Scenario {
    const char* name;
    uint32_t createFlags;
    std::vector<Step> steps;
    // Extra board lines the scenario needs (clock settings).
    const char* boardLines;
};

const std::vector<Scenario>& Scenarios();

// A board of the sweep: its description as the bus and the host read it.
struct SweepBoard {
    const char* name;
    std::string text;
};

// The fixture's board (three devices, TDO on time), boards/delayed.board
// (four devices, TDO three clocks late) and the fixture's board with the
// latch lines left to float.
const std::vector<SweepBoard>& SweepBoards();

// Routes with the reserved word set, which the component must not read.
JSC_ScanRoute MoveRoute(uint32_t endState);
JSC_ScanRoute ScanRoute(uint32_t scanRegister, uint32_t endState);

// Test-Logic-Reset, then the chain's data registers (IDCODE or BYPASS after
// the reset) captured into three words; answers the scan's status.
int32_t CaptureIdcodes(JSC_Handle* handle, uint32_t words[3]);
// The data the chain gives from Test-Logic-Reset with zeros shifted in.
void ExpectedIdcodeWords(uint32_t words[3]);

}  // namespace lp3::test
