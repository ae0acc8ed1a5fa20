// A small model of the probe's board behind the scripted driver: it follows
// the MPSSE stream the component writes (pin writes, pin reads, divisor and
// clock commands), answers the pin reads from the lines it drives, and keeps
// the latch and the status banks the way the board wires them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/handle.h"
#include "tests/support/bare_probe.h"

namespace lp3::test {

// The wiring of the model board, one name per pin setting.
//   L0 TRSTn, L1 SRSTn, L2 POWER_LOSS_DETECT, L3 ADAPTIVE_CLOCK,
//   H0..H2 EMU_PIN_0/1/ENABLE, H3 ALTERNATE_IO, H4 POWER_LOSS_RESET,
//   H5 CABLE_DISCONNECT, H6 CLOCK_FAIL_DETECT, H7 STATUS_0;
//   the latch bits share the EMU lines, STATUS_1/2 the fault lines.
inline constexpr uint16_t kLineTrst = 0x0010;
inline constexpr uint16_t kLineSrst = 0x0020;
inline constexpr uint16_t kLinePowerLoss = 0x0040;
inline constexpr uint16_t kLineEmu0 = 0x0100;
inline constexpr uint16_t kLineEmu1 = 0x0200;
inline constexpr uint16_t kLineEmuEnable = 0x0400;
inline constexpr uint16_t kLineAlternate = 0x0800;
inline constexpr uint16_t kLinePowerLossReset = 0x1000;
inline constexpr uint16_t kLineCable = 0x2000;
inline constexpr uint16_t kLineClockFail = 0x4000;
inline constexpr uint16_t kLineStatus0 = 0x8000;

void WireFullBoard(JSC_Handle* handle);
// Sets pin setting `index` to `name` (and its polarity).
void SetPin(JSC_Handle* handle, uint32_t index, const char* name, bool activeLow = false);
// Every pin "UNUSED".
void ClearPins(JSC_Handle* handle);

struct ClockRun {
    uint16_t divisor;  // the divisor in force while the clocks ran
    uint32_t clocks;
};

struct BoardModel {
    // What the board presents.
    // Per bank: STATUS_0, STATUS_1, STATUS_2; bank 3 says a target is there.
    uint8_t banks[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    uint8_t latch[3] = {};  // CLOCK_FAIL_ENABLE, JTAG_LOOPBACK, JTAG_ISOLATE
    bool cable = false;
    bool powerLoss = false;
    bool clockFail = false;
    // Bits forced on read, whatever is driven (to make lines disagree).
    uint16_t forceHigh = 0;
    uint16_t forceLow = 0;

    // What the model saw.
    uint16_t levels = 0;
    uint16_t directions = 0;
    uint16_t divisor = 0;
    std::vector<ClockRun> runs;
    std::vector<uint16_t> pinWrites;  // levels after each pair of set commands
    uint32_t latchStrobes = 0;
    bool badStream = false;

    // Follows one write; answers the reads into the receive queue.
    void Consume(const std::vector<uint8_t>& bytes, std::deque<uint8_t>& replies);
    uint16_t Sample() const;
    uint32_t TotalClocks() const;
};

// Attaches the model to the probe's scripted driver.
void Attach(BareProbe& probe, BoardModel& model);

// A probe on the fully wired model board, its signal table built.
struct WiredBoard {
    explicit WiredBoard(uint32_t deviceClass = 6);
    BareProbe probe;
    BoardModel model;
    JSC_Handle* handle;
    ProbeBlock* block;
    ScriptedDriver& driver() { return *probe.driver(); }
    int32_t built;
};

}  // namespace lp3::test
