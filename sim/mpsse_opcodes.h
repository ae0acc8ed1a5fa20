// What each byte is to the MPSSE command processor of one bridge chip, as
// the chip maker's command reference and captures of real chips give it
// (sim/MODEL.md, "Opcode table"). A byte the chip does not take is a bad
// command: the chip answers 0xFA and the byte and takes the next byte as a
// command again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lp3::sim {

// Bit fields of a shifting opcode (bit 7 clear). The edges (bits 0 and 2)
// are not told apart: the engine always puts data out on the falling edge
// and samples on the rising one, as a JTAG probe with TCK idling low needs.
inline constexpr uint8_t kShiftBits = 0x02;  // else bytes
inline constexpr uint8_t kShiftLsb = 0x08;   // else MSB first
inline constexpr uint8_t kShiftTdi = 0x10;   // data on TDI, else TDI held
inline constexpr uint8_t kShiftRead = 0x20;  // TDO samples answered
inline constexpr uint8_t kShiftTms = 0x40;   // data on TMS, bit 7 on TDI

enum class OpcodeKind : uint8_t {
    kBad,
    kShift,                // bit 7 clear: decoded by its bit fields
    kSetLow,               // 0x80 value direction
    kReadLow,              // 0x81
    kSetHigh,              // 0x82 value direction
    kReadHigh,             // 0x83
    kLoopbackOn,           // 0x84
    kLoopbackOff,          // 0x85
    kDivisor,              // 0x86 low high
    kSendImmediate,        // 0x87
    kWaitHigh,             // 0x88: wait until GPIOL1 is high
    kWaitLow,              // 0x89
    kDivideBy5Off,         // 0x8A
    kDivideBy5On,          // 0x8B
    kThreePhaseOn,         // 0x8C
    kThreePhaseOff,        // 0x8D
    kClockBits,            // 0x8E n: n + 1 clocks, no data
    kClockBytes,           // 0x8F low high: 8 * (n + 1) clocks, no data
    kClockWaitHigh,        // 0x94: clocks until GPIOL1 is high
    kClockWaitLow,         // 0x95
    kAdaptiveOn,           // 0x96
    kAdaptiveOff,          // 0x97
    kClockBytesUntilHigh,  // 0x9C low high: as 0x8F, or until GPIOL1 is high
    kClockBytesUntilLow,   // 0x9D
};

// The chip's decoding of op; deviceType 4 is the older dual bridge, 6 the
// high-speed dual and 7 the high-speed quad.
[[nodiscard]] OpcodeKind ChipOpcode(uint32_t deviceType, uint8_t op);

// True for the opcodes the component's encoder sends (its sync bytes
// excepted): the strict setting refuses every other one as well.
[[nodiscard]] bool ComponentOpcode(uint8_t op);

// Bytes of a command of this kind before its data: the opcode and its
// parameters (a shift's length bytes included).
[[nodiscard]] size_t HeaderLength(OpcodeKind kind, uint8_t op);

}  // namespace lp3::sim
