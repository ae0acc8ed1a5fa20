#include "sim/mpsse_opcodes.h"

// Only for the checks at the end of this file: the model decodes by its own
// table above them.
#include "protocol/mpsse.h"

namespace lp3::sim {
namespace {

// Real chips answer 0xFA to a bit-7-clear byte that moves no data (no TDI,
// TDO or TMS), to TMS in byte mode, and to TMS without a read MSB first.
constexpr bool ShiftTaken(uint8_t op) {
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
constexpr OpcodeKind CommonOpcode(uint8_t op) {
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
constexpr OpcodeKind HighSpeedOpcode(uint8_t op) {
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

constexpr OpcodeKind DecodeOpcode(uint32_t deviceType, uint8_t op) {
    if ((op & 0x80) == 0) {
        return ShiftTaken(op) ? OpcodeKind::kShift : OpcodeKind::kBad;
    }
    const OpcodeKind common = CommonOpcode(op);
    if (common != OpcodeKind::kBad || deviceType == 4) {
        return common;
    }
    return HighSpeedOpcode(op);
}

constexpr bool SentByComponent(uint8_t op) {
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

constexpr size_t CommandHeader(OpcodeKind kind, uint8_t op) {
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

// Where the model must agree with the published command set: its bit
// fields, the commands the component sends (taken by the high-speed chips,
// with the same lengths), and which of the commands from 0x80 on each chip
// class takes (0x9E, drive only zero, is not modelled).
static_assert(kShiftBits == mpsse::kShiftBits && kShiftLsb == mpsse::kShiftLsbFirst &&
              kShiftTdi == mpsse::kShiftTdi && kShiftRead == mpsse::kShiftRead &&
              kShiftTms == mpsse::kShiftTms);

constexpr bool AgreesOnComponentCommands() {
    for (unsigned op = 0; op < 0x100; ++op) {
        const auto byte = static_cast<uint8_t>(op);
        if (!SentByComponent(byte)) {
            continue;
        }
        const OpcodeKind kind = DecodeOpcode(mpsse::kChipHighSpeed, byte);
        if (kind == OpcodeKind::kBad || !mpsse::ChipClassTakes(mpsse::kChipHighSpeed, byte) ||
            CommandHeader(kind, byte) != mpsse::CommandHeaderLength(byte)) {
            return false;
        }
    }
    return true;
}
static_assert(AgreesOnComponentCommands());
static_assert(SentByComponent(mpsse::kClockBytesOut) && SentByComponent(mpsse::kClockBytesInOut) &&
              SentByComponent(mpsse::kClockBitsOut) && SentByComponent(mpsse::kClockBitsInOut) &&
              SentByComponent(mpsse::kTmsOut) && SentByComponent(mpsse::kTmsInOut) &&
              SentByComponent(mpsse::kSetLowByte) && SentByComponent(mpsse::kReadLowByte) &&
              SentByComponent(mpsse::kSetHighByte) && SentByComponent(mpsse::kReadHighByte) &&
              SentByComponent(mpsse::kSetDivisor) && SentByComponent(mpsse::kSendImmediate) &&
              SentByComponent(mpsse::kDisableDivideBy5) &&
              SentByComponent(mpsse::kEnableDivideBy5) && SentByComponent(mpsse::kAdaptiveOn) &&
              SentByComponent(mpsse::kAdaptiveOff));

constexpr uint32_t kChipClasses[] = {mpsse::kChipOther, mpsse::kChipHighSpeed};

constexpr bool AgreesOnChipClasses() {
    for (unsigned op = mpsse::kNotShift; op < mpsse::kDriveOnlyZero; ++op) {
        const auto byte = static_cast<uint8_t>(op);
        for (const uint32_t chip : kChipClasses) {
            if ((DecodeOpcode(chip, byte) != OpcodeKind::kBad) !=
                mpsse::ChipClassTakes(chip, byte)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(AgreesOnChipClasses());

}  // namespace

OpcodeKind ChipOpcode(uint32_t deviceType, uint8_t op) {
    return DecodeOpcode(deviceType, op);
}

bool ComponentOpcode(uint8_t op) {
    return SentByComponent(op);
}

size_t HeaderLength(OpcodeKind kind, uint8_t op) {
    return CommandHeader(kind, op);
}

}  // namespace lp3::sim
