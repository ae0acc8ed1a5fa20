#include "tests/robust/scenario.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "boundary/lifecycle.h"
#include "engine/scan.h"
#include "tests/support/routes.h"

namespace lp3::test {

namespace {

// The chain's IDCODE/BYPASS registers: 32 + 32 + 1 bits.
constexpr uint32_t kIdcodeScanBits = 65;

}  // namespace

// The reserved word is set: the component must not read it.
JSC_ScanRoute MoveRoute(uint32_t endState) {
    JSC_ScanRoute route = MoveTo(endState);
    route.reserved = 1;
    return route;
}

JSC_ScanRoute ScanRoute(uint32_t scanRegister, uint32_t endState) {
    JSC_ScanRoute route = Route(scanRegister, endState);
    route.reserved = 1;
    return route;
}

int32_t CaptureIdcodes(JSC_Handle* handle, uint32_t words[3]) {
    const JSC_ScanRoute reset = MoveRoute(JSC_TAP_TEST_LOGIC_RESET);
    const int32_t status = MoveTapState(handle, &reset, 0, 1);
    if (status != JSC_OK) {
        return status;
    }
    static const uint32_t zeros[3] = {0, 0, 0};
    const JSC_ScanRoute route = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(kIdcodeScanBits, zeros, words);
    return ScanInOut(handle, &route, &request);
}

void ExpectedIdcodeWords(uint32_t words[3]) {
    // 65 bits: device 2 (BYPASS, 0) nearest TDO, then device 1, device 0.
    uint64_t low = 0;
    uint32_t bit = 0;
    uint64_t high = 0;
    auto put = [&](uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++bit) {
            const uint64_t b = (value >> i) & 1u;
            if (bit < 64) {
                low |= b << bit;
            } else {
                high |= b << (bit - 64);
            }
        }
    };
    put(0, 1);
    put(kSimIdcodes[1], 32);
    put(kSimIdcodes[0], 32);
    words[0] = static_cast<uint32_t>(low);
    words[1] = static_cast<uint32_t>(low >> 32);
    words[2] = static_cast<uint32_t>(high);
}

bool IsDefinedFailure(int32_t status) {
    switch (status) {
        case JSC_ERR_BAD_REPLY:
        case JSC_ERR_PROBE_NOT_FOUND:
        case JSC_ERR_CLOSE_FAILED:
        case JSC_ERR_READ_FAILED:
        case JSC_ERR_WRITE_FAILED:
        case JSC_ERR_PROBE_OUT_OF_STEP:
        case JSC_ERR_PROBE_CLOSED:
        case JSC_ERR_PROBE_SETUP_FAILED:
        case JSC_ERR_POWER_LOSS:
        case JSC_ERR_CLOCK_FAIL:
        case JSC_ERR_NO_TARGET:
        case JSC_ERR_CABLE_DISCONNECTED:
            return true;
        default:
            return false;
    }
}

namespace {

std::string ReadBoardFile(const std::string& name) {
    const std::string path = std::string(LP3_BOARDS_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        // The fixture names the port itself, so that no two fixtures share
        // a probe block.
        if (line.rfind("TALV.POD_", 0) == 0) {
            continue;
        }
        text += line + "\n";
    }
    return text;
}

constexpr uint32_t kProgramSpecific = JSC_TCLK_PROGRAM_SPECIFIC;
constexpr uint32_t kProgramAutomatic = JSC_TCLK_PROGRAM_AUTOMATIC;
constexpr uint32_t kProgramAdaptive = JSC_TCLK_PROGRAM_ADAPTIVE;

}  // namespace

Step Ending(const char* name, Op op, uint32_t endState, uint32_t exitKind) {
    Step step{name, op};
    step.endState = endState;
    step.exitKind = exitKind;
    return step;
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"inout",
         0,
         {
             {"reset", Op::kMoveToReset},
             {"idcodes", Op::kDrInOut},
             {"load instructions", Op::kIrInOut},
             {"data in and out", Op::kDrInOut},
             {"data in and out, 16-bit words", Op::kDrInOut, false, kWords16},
         },
         ""},
        {"out",
         0,
         {
             {"load instructions without capture", Op::kIrOut},
             {"load data without capture", Op::kDrOut},
             {"read the loaded data", Op::kDrInOut},
             {"fault inputs", Op::kReadFaults},
             {"load data without capture, 16-bit words", Op::kDrOut, false, kWords16},
             {"read the loaded data again", Op::kDrInOut},
         },
         ""},
        {"restore",
         0,
         {
             {"load instructions", Op::kIrInOut},
             {"load data without capture", Op::kDrOut},
             {"read and restore", Op::kDrRestore},
             {"read and restore, 16-bit words", Op::kDrRestore, false, kWords16},
             {"read the restored data", Op::kDrInOut},
         },
         ""},
        {"staged",
         0,
         {
             {"reset", Op::kMoveToReset},
             {"staged instruction load", Op::kIrOut, true},
             {"staged data load", Op::kDrOut, true},
             {"read what was staged", Op::kDrInOut},
             {"staged data load again", Op::kDrOut, true},
             {"read and restore behind it", Op::kDrRestore},
             {"staged reset", Op::kMoveToReset},
             {"staged instruction load behind it", Op::kIrOut, true},
             {"fault inputs behind it", Op::kReadFaults},
             {"read through the staged instructions", Op::kDrInOut},
         },
         ""},
        {"clock",
         JSC_FLAG_PROGRAM_CLOCK,
         {
             {"fault inputs at the starting clock", Op::kReadFaults},
             {"load instructions, returned clock", Op::kIrInOut},
             {"clock at 1 MHz", Op::kSetClock, false, 4, kProgramSpecific, 0x0000},
             {"data in and out at 1 MHz", Op::kDrInOut},
             {"clock adaptive at 10 MHz", Op::kSetClock, false, 4, kProgramAdaptive, 0x0310},
             {"load data, returned clock", Op::kDrOut},
             {"read and restore, returned clock", Op::kDrRestore},
             {"fault inputs, returned clock", Op::kReadFaults},
             {"clock at 30 MHz", Op::kSetClock, false, 4, kProgramAutomatic, 0x0438},
             {"reset at 30 MHz", Op::kMoveToReset},
             {"idcodes at 30 MHz", Op::kDrInOut, false, kWords16},
         },
         // The first connect programs the starting clock and switches
         // adaptive clocking on.
         "ORBEX.TCLK_PROGRAM = adaptive\n"},
        // Deferred captures: batches in flight when the fault strikes, the
        // words of every batch before it delivered and none after.
        {"deferred",
         0,
         {
             {"load instructions", Op::kIrInOut},
             {"deferred captures", Op::kDeferred},
             {"read after them", Op::kDrInOut},
             {"staged data load", Op::kDrOut, true},
             {"deferred captures, a restore and a load among them", Op::kDeferredMixed},
             {"read after those", Op::kDrInOut},
         },
         ""},
        // Moves and scans that stop in Exit1 and shift states: each next step
        // goes on from there (from a shift state without a new Capture), so
        // that a clock that moved the TAP on or shifted a register shows.
        {"stops",
         0,
         {
             {"load instructions", Op::kIrInOut},
             Ending("move to Exit1-DR", Op::kMoveTo, JSC_TAP_EXIT1_DR),
             {"read the data from Exit1-DR", Op::kDrInOut},
             Ending("load data, ending in Exit1-DR", Op::kDrOut, JSC_TAP_EXIT1_DR,
                    JSC_PATH_THROUGH_SELECT),
             Ending("read it from Exit1-DR, ending in Shift-DR", Op::kDrInOut, JSC_TAP_SHIFT_DR),
             {"read on from Shift-DR", Op::kDrInOut},
             Ending("move to Shift-IR", Op::kMoveTo, JSC_TAP_SHIFT_IR),
             {"load instructions from Shift-IR", Op::kIrInOut},
             Ending("move to Shift-DR", Op::kMoveTo, JSC_TAP_SHIFT_DR),
             Ending("read and restore from Shift-DR, ending in Exit1-DR", Op::kDrRestore,
                    JSC_TAP_EXIT1_DR, JSC_PATH_THROUGH_SELECT),
             {"read the restored data from Exit1-DR", Op::kDrInOut},
         },
         ""},
    };
    return scenarios;
}

const std::vector<SweepBoard>& SweepBoards() {
    static const std::vector<SweepBoard> boards = {
        {"fixture", ""},
        {"delayed", ReadBoardFile("delayed.board")},
        // The latch strobe and ALTERNATE_IO float up with every line the
        // bridge lets go, so each resynchronisation may clock the latch.
        {"floating", "SIM.LATCH_LINES_HELD = 0\n"},
    };
    return boards;
}

}  // namespace lp3::test
