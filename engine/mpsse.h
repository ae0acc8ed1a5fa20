// MPSSE command encoder. Appends commands to the command queue and records
// the answers they make. It does no I/O and knows nothing of handles or TAP
// states.
#pragma once

#include <cstdint>

#include "core/command_queue.h"

namespace lp3::mpsse {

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
    kSetDivisor = 0x86,
    kSendImmediate = 0x87,
    kDisableDivideBy5 = 0x8A,
    kEnableDivideBy5 = 0x8B,
    kAdaptiveOn = 0x96,
    kAdaptiveOff = 0x97,
};

inline constexpr uint32_t kMaxBytesPerCommand = 65536;  // 16-bit length field
inline constexpr uint32_t kMaxTmsBits = 7;

// Where the data bytes of a byte or bit command come from: a run of one
// constant byte, or caller words of 2 or 4 bytes laid out least significant
// byte first whatever the host's byte order.
struct ByteSource {
    const void* words;  // nullptr: every byte is `fill`
    uint8_t wordBytes;  // 1, 2 or 4
    uint8_t fill;
};

inline ByteSource ConstantBytes(uint8_t fill) {
    return ByteSource{nullptr, 1, fill};
}
inline ByteSource WordBytes(const void* words, uint8_t wordBytes) {
    return ByteSource{words, wordBytes, 0};
}
// Byte i of the source.
uint8_t ByteAt(const ByteSource& source, uint32_t index);
// Bytes first .. first + count - 1 of the source.
void CopyBytes(uint8_t* to, const ByteSource& source, uint32_t first, uint32_t count);

// Each Encode function appends one command to the queue's batch; a
// command with capture also records the answer it makes (bytes-kind for
// whole bytes, bits-kind for bit and TMS commands). A command that does not
// fit sets the queue's sticky error and appends nothing.
void EncodeSetBits(CommandQueue& q, bool highByte, uint8_t value, uint8_t direction);
// One answer byte; the caller records the pin sample it belongs to.
void EncodeReadBits(CommandQueue& q, bool highByte);
// count (1..65536) bytes from source starting at byte `first`.
void EncodeClockBytes(CommandQueue& q, const ByteSource& source, uint32_t first, uint32_t count,
                      bool capture);
// count (1..8) low bits of data.
void EncodeClockBits(CommandQueue& q, uint8_t data, uint32_t count, bool capture);
// count (1..7) TMS bits, LSB first, with TDI held at tdi during them.
void EncodeTms(CommandQueue& q, uint8_t bits, uint32_t count, bool tdi, bool capture);
void EncodeSetDivisor(CommandQueue& q, uint16_t divisor);
// One-byte commands: send immediate, divide-by-5, adaptive clocking.
void EncodeSimple(CommandQueue& q, Opcode opcode);

// Bytes a command takes in the buffer, for sizing a stream before building.
inline constexpr uint32_t kClockBytesHeader = 3;
inline constexpr uint32_t kClockBitsSize = 3;
inline constexpr uint32_t kTmsSize = 3;

}  // namespace lp3::mpsse
