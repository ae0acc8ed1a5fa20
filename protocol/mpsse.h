// The MPSSE command set of the bridge chips: the opcodes, the bit fields of
// the data-shifting ones, how long each command is, and which commands each
// chip class takes. Plain facts, for the component and the tool alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lp3::mpsse {

// The classes of bridge chip, by the type the chip reports: the older dual
// bridge, and the high-speed dual and quad bridges (type 7 is of class 6).
inline constexpr uint32_t kChipOther = 4;
inline constexpr uint32_t kChipHighSpeed = 6;

enum Opcode : uint8_t {
    kClockBytesOut = 0x19,    // whole bytes out, LSB first, TDI on the falling edge
    kClockBytesInOut = 0x39,  // the same, TDO sampled on the rising edge
    kClockBitsOut = 0x1B,
    kClockBitsInOut = 0x3B,
    kTmsOut = 0x4B,
    kTmsInOut = 0x6B,
    kSetLowByte = 0x80,
    kReadLowByte = 0x81,
    kSetHighByte = 0x82,
    kReadHighByte = 0x83,
    kLoopbackOn = 0x84,
    kLoopbackOff = 0x85,
    kSetDivisor = 0x86,
    kSendImmediate = 0x87,
    kWaitHigh = 0x88,  // until GPIOL1 is high
    kWaitLow = 0x89,
    // The high-speed chips only, from here on.
    kDisableDivideBy5 = 0x8A,
    kEnableDivideBy5 = 0x8B,
    kThreePhaseOn = 0x8C,
    kThreePhaseOff = 0x8D,
    kClockBitsNoData = 0x8E,   // n: n + 1 clocks
    kClockBytesNoData = 0x8F,  // low high: 8 * (n + 1) clocks
    kClockUntilHigh = 0x94,
    kClockUntilLow = 0x95,
    kAdaptiveOn = 0x96,
    kAdaptiveOff = 0x97,
    kClockBytesUntilHigh = 0x9C,  // as 0x8F, or until GPIOL1 is high
    kClockBytesUntilLow = 0x9D,
    kDriveOnlyZero = 0x9E,  // low high: which pins are open drain
};

// The bits of a data-shifting opcode (bit 7 clear).
inline constexpr uint8_t kShiftOutNegative = 0x01;  // TDI/TMS change on the falling edge
inline constexpr uint8_t kShiftBits = 0x02;         // else whole bytes
inline constexpr uint8_t kShiftInNegative = 0x04;   // TDO sampled on the falling edge
inline constexpr uint8_t kShiftLsbFirst = 0x08;     // else MSB first
inline constexpr uint8_t kShiftTdi = 0x10;          // data on TDI
inline constexpr uint8_t kShiftRead = 0x20;         // TDO samples answered
inline constexpr uint8_t kShiftTms = 0x40;          // data on TMS, bit 7 on TDI
inline constexpr uint8_t kNotShift = 0x80;

// A chip's answer to a byte it does not take as a command: this, then the byte.
inline constexpr uint8_t kBadCommandAnswer = 0xFA;

inline constexpr uint32_t kMaxBytesPerCommand = 65536;  // 16-bit length field
inline constexpr uint32_t kMaxTmsBits = 7;

// Bytes a command takes in the buffer, for sizing a stream before building.
inline constexpr uint32_t kClockBytesHeader = 3;
inline constexpr uint32_t kClockBitsSize = 3;
inline constexpr uint32_t kTmsSize = 3;
inline constexpr uint32_t kSetBitsSize = 3;
inline constexpr uint32_t kSetDivisorSize = 3;

// The data-shifting opcodes the command set names: out on one edge, in on
// one edge, both on opposite edges, or TMS (bit mode, LSB first).
inline constexpr bool IsShiftOpcode(uint8_t op) {
    if ((op & kNotShift) != 0) {
        return false;
    }
    const bool out = (op & kShiftTdi) != 0;
    const bool in = (op & kShiftRead) != 0;
    if ((op & kShiftTms) != 0) {
        return !out && (op & kShiftBits) != 0 && (op & kShiftLsbFirst) != 0 &&
               (in || (op & kShiftInNegative) == 0);
    }
    if (out && in) {
        return ((op & kShiftOutNegative) != 0) != ((op & kShiftInNegative) != 0);
    }
    if (out) {
        return (op & kShiftInNegative) == 0;
    }
    return in && (op & kShiftOutNegative) == 0;
}

// Bytes of a command before its data: the opcode and its parameters. A
// shift of whole bytes has its two length bytes here and, when it writes,
// its data after them; a bit or TMS shift that writes has its data byte here.
inline constexpr size_t CommandHeaderLength(uint8_t op) {
    if (IsShiftOpcode(op)) {
        if ((op & kShiftBits) != 0) {
            return (op & (kShiftTdi | kShiftTms)) != 0 ? 3 : 2;
        }
        return kClockBytesHeader;
    }
    switch (op) {
        case kSetLowByte:
        case kSetHighByte:
        case kSetDivisor:
        case kClockBytesNoData:
        case kClockBytesUntilHigh:
        case kClockBytesUntilLow:
        case kDriveOnlyZero:
            return 3;
        case kClockBitsNoData:
            return 2;
        default:
            return 1;
    }
}

// Whether a chip of the class takes op as one of its commands (a
// data-shifting opcode: the set the command set names).
inline constexpr bool ChipClassTakes(uint32_t chipClass, uint8_t op) {
    if (IsShiftOpcode(op)) {
        return true;
    }
    if (op >= kSetLowByte && op <= kWaitLow) {
        return true;
    }
    if (chipClass != kChipHighSpeed) {
        return false;
    }
    return (op >= kDisableDivideBy5 && op <= kClockBytesNoData) ||
           (op >= kClockUntilHigh && op <= kAdaptiveOff) ||
           (op >= kClockBytesUntilHigh && op <= kDriveOnlyZero);
}

}  // namespace lp3::mpsse
