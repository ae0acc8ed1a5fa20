// What a board file says its virtual chain answers, read from its own
// lines (SIM.DEVICE0..7, SIM.LINK_DELAY, ORBEX.LINKDLY) with the model's
// defaults, and the captures that follow from it: the expectation every
// scan of the suites is checked against bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bits.h"
#include "tools/board_file.h"

namespace lp3::backends {

struct BoardDevice {
    uint32_t irBits = 4;
    std::optional<uint32_t> idcode = 0x4BA00477u;  // bit 0 reads 1 whatever is given
    std::optional<uint32_t> idcodeOp;              // unset: all ones less one
    uint32_t drBits = 32;                          // the general data register
    uint32_t configOp = 0;
    uint32_t configBits = 0;  // 0: no configuration register
};

struct BoardChain {
    std::vector<BoardDevice> devices;  // nearest the probe's TDI first
    uint32_t cableDelay = 0;           // SIM.LINK_DELAY
    uint32_t componentDelay = 0;       // ORBEX.LINKDLY
};

// False with the reason for a board whose chain lines cannot be read.
[[nodiscard]] bool ReadBoardChain(const tool::Board& board, BoardChain* out, std::string* why);

// Bits as they come out at TDO, first out first.
// After Test-Logic-Reset, a data scan of ones: each device's IDCODE (32) or
// its BYPASS bit (0), nearest TDO first, then the ones shifted in.
[[nodiscard]] tool::Bits IdcodeCapture(const BoardChain& chain, uint32_t onesAfter);
// An instruction scan of ones: every register captures 1 then zeros,
// nearest TDO first, then the ones shifted in.
[[nodiscard]] tool::Bits InstructionCapture(const BoardChain& chain, uint32_t onesAfter);
[[nodiscard]] uint32_t IrTotal(const BoardChain& chain);

// The instruction of device d that selects its general data register: one
// that is neither BYPASS, IDCODE nor the configuration instruction.
[[nodiscard]] uint32_t GeneralInstruction(const BoardDevice& device);
// IR bits of the devices after d (nearer TDO) and before it.
[[nodiscard]] uint32_t IrBitsAfter(const BoardChain& chain, size_t d);
[[nodiscard]] uint32_t IrBitsBefore(const BoardChain& chain, size_t d);

}  // namespace lp3::backends
