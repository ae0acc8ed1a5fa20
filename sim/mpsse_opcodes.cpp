#include "sim/mpsse_opcodes.h"

namespace lp3::sim {
namespace {

constexpr uint8_t kShiftBits = 0x02;  // else bytes
constexpr uint8_t kShiftLsb = 0x08;   // else MSB first
constexpr uint8_t kShiftTdi = 0x10;
constexpr uint8_t kShiftRead = 0x20;
constexpr uint8_t kShiftTms = 0x40;

// Real chips answer 0xFA to a bit-7-clear byte that moves no data (no TDI,
// TDO or TMS), to TMS in byte mode, and to TMS without a read MSB first.
bool ShiftTaken(uint8_t op) {
    if ((op & (kShiftTdi | kShiftRead | kShiftTms)) == 0) {
        return false;
    }
    if ((op & kShiftTms) == 0) {
        return true;
    }
    if ((op & kShiftBits) == 0) {
        return false;
    }
    return (op & kShiftRead) != 0 || (op & kShiftLsb) != 0;
}

// Every chip: pins, loopback, divisor, send immediate, wait on GPIOL1.
OpcodeKind CommonOpcode(uint8_t op) {
    switch (op) {
        case 0x80:
            return OpcodeKind::kSetLow;
        case 0x81:
            return OpcodeKind::kReadLow;
        case 0x82:
            return OpcodeKind::kSetHigh;
        case 0x83:
            return OpcodeKind::kReadHigh;
        case 0x84:
            return OpcodeKind::kLoopbackOn;
        case 0x85:
            return OpcodeKind::kLoopbackOff;
        case 0x86:
            return OpcodeKind::kDivisor;
        case 0x87:
            return OpcodeKind::kSendImmediate;
        case 0x88:
            return OpcodeKind::kWaitHigh;
        case 0x89:
            return OpcodeKind::kWaitLow;
        default:
            return OpcodeKind::kBad;
    }
}

// The high-speed chips only (dual and quad alike).
OpcodeKind HighSpeedOpcode(uint8_t op) {
    switch (op) {
        case 0x8A:
            return OpcodeKind::kDivideBy5Off;
        case 0x8B:
            return OpcodeKind::kDivideBy5On;
        case 0x8C:
            return OpcodeKind::kThreePhaseOn;
        case 0x8D:
            return OpcodeKind::kThreePhaseOff;
        case 0x8E:
            return OpcodeKind::kClockBits;
        case 0x8F:
            return OpcodeKind::kClockBytes;
        case 0x94:
            return OpcodeKind::kClockWaitHigh;
        case 0x95:
            return OpcodeKind::kClockWaitLow;
        case 0x96:
            return OpcodeKind::kAdaptiveOn;
        case 0x97:
            return OpcodeKind::kAdaptiveOff;
        case 0x9C:
            return OpcodeKind::kClockBytesUntilHigh;
        case 0x9D:
            return OpcodeKind::kClockBytesUntilLow;
        default:
            return OpcodeKind::kBad;
    }
}

}  // namespace

OpcodeKind ChipOpcode(uint32_t deviceType, uint8_t op) {
    if ((op & 0x80) == 0) {
        return ShiftTaken(op) ? OpcodeKind::kShift : OpcodeKind::kBad;
    }
    const OpcodeKind common = CommonOpcode(op);
    if (common != OpcodeKind::kBad || deviceType == 4) {
        return common;
    }
    return HighSpeedOpcode(op);
}

bool ComponentOpcode(uint8_t op) {
    switch (op) {
        case 0x19:
        case 0x1B:
        case 0x39:
        case 0x3B:
        case 0x4B:
        case 0x6B:
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
        case 0x86:
        case 0x87:
        case 0x8A:
        case 0x8B:
        case 0x96:
        case 0x97:
            return true;
        default:
            return false;
    }
}

size_t HeaderLength(OpcodeKind kind, uint8_t op) {
    switch (kind) {
        case OpcodeKind::kShift:
            // Bits and TMS: one length byte and, when they write, one data
            // byte; bytes: two length bytes, the data follows.
            if ((op & (kShiftBits | kShiftTms)) != 0) {
                return (op & (kShiftTdi | kShiftTms)) != 0 ? 3 : 2;
            }
            return 3;
        case OpcodeKind::kSetLow:
        case OpcodeKind::kSetHigh:
        case OpcodeKind::kDivisor:
        case OpcodeKind::kClockBytes:
        case OpcodeKind::kClockBytesUntilHigh:
        case OpcodeKind::kClockBytesUntilLow:
            return 3;
        case OpcodeKind::kClockBits:
            return 2;
        default:
            return 1;
    }
}

}  // namespace lp3::sim
