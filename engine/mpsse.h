// MPSSE command encoder. Appends commands to the command queue and records
// the answers they make. It does no I/O and knows nothing of handles or TAP
// states.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/command_queue.h"
#include "linkport3.h"
#include "protocol/mpsse.h"
#include "queue/command_queue.h"

namespace lp3::mpsse {

// Where the data bytes of a byte or bit command come from: a run of one
// constant byte, or caller words of 2 or 4 bytes laid out least significant
// byte first whatever the host's byte order.
struct ByteSource {
    const void* words;  // nullptr: every byte is `fill`
    uint8_t wordBytes;  // 1, 2 or 4; 0 for a placeholder
    uint8_t fill;
};

inline ByteSource ConstantBytes(uint8_t fill) {
    return ByteSource{nullptr, 1, fill};
}
// Room for data that is filled in once the whole stream fits: a byte
// command reserves its bytes and leaves them as they are, so that the data
// is written once; a single byte of it reads 0.
inline ByteSource Placeholder() {
    return ByteSource{nullptr, 0, 0};
}
inline ByteSource WordBytes(const void* words, uint8_t wordBytes) {
    return ByteSource{words, wordBytes, 0};
}
// The encoders run for every command of every scan: they are defined here
// so that the builders inline them.

// Byte i of the source.
inline uint8_t ByteAt(const ByteSource& source, uint32_t index) {
    if (source.words == nullptr) {
        return source.fill;
    }
    const uint32_t word = index / source.wordBytes;
    const uint32_t shift = 8u * (index % source.wordBytes);
    switch (source.wordBytes) {
        case 2: {
            uint16_t w;
            std::memcpy(&w, static_cast<const uint8_t*>(source.words) + 2u * word, sizeof w);
            return static_cast<uint8_t>(w >> shift);
        }
        case 4: {
            uint32_t w;
            std::memcpy(&w, static_cast<const uint8_t*>(source.words) + 4u * word, sizeof w);
            return static_cast<uint8_t>(w >> shift);
        }
        default:
            return static_cast<const uint8_t*>(source.words)[index];
    }
}
// Bytes first .. first + count - 1 of the source.
void CopyBytes(uint8_t* to, const ByteSource& source, uint32_t first, uint32_t count);

// Each Encode function appends one command to the queue's batch; a
// command with capture also records the answer it makes (bytes-kind for
// whole bytes, bits-kind for bit and TMS commands). A command that does not
// fit sets the queue's sticky error and appends nothing.
inline void EncodeSetBits(CommandQueue& q, bool highByte, uint8_t value, uint8_t direction) {
    uint8_t* at = QueueReserve(q, kSetBitsSize);
    if (at == nullptr) {
        return;
    }
    at[0] = highByte ? kSetHighByte : kSetLowByte;
    at[1] = value;
    at[2] = direction;
}

// One answer byte; the caller records the pin sample it belongs to.
inline void EncodeReadBits(CommandQueue& q, bool highByte) {
    uint8_t* at = QueueReserve(q, 1);
    if (at != nullptr) {
        at[0] = highByte ? kReadHighByte : kReadLowByte;
    }
}

// count (1..65536) bytes from source starting at byte `first`.
inline void EncodeClockBytes(CommandQueue& q, const ByteSource& source, uint32_t first,
                             uint32_t count, bool capture) {
    if (count == 0) {
        QueueFail(q, JSC_ERR_BAD_ARGUMENT);
        return;
    }
    // More than one command holds is more than one transfer holds.
    if (count > kMaxBytesPerCommand) {
        QueueFull(q);
        return;
    }
    uint8_t* at = QueueReserve(q, kClockBytesHeader + count);
    if (at == nullptr) {
        return;
    }
    const uint32_t lengthField = count - 1;
    at[0] = capture ? kClockBytesInOut : kClockBytesOut;
    at[1] = static_cast<uint8_t>(lengthField);
    at[2] = static_cast<uint8_t>(lengthField >> 8);
    CopyBytes(at + kClockBytesHeader, source, first, count);
    if (capture) {
        QueueExpect(q, kExpectBytes, count);
    }
}

// count (1..8) low bits of data.
inline void EncodeClockBits(CommandQueue& q, uint8_t data, uint32_t count, bool capture) {
    if (count == 0 || count > 8) {
        QueueFail(q, JSC_ERR_BAD_ARGUMENT);
        return;
    }
    uint8_t* at = QueueReserve(q, kClockBitsSize);
    if (at == nullptr) {
        return;
    }
    at[0] = capture ? kClockBitsInOut : kClockBitsOut;
    at[1] = static_cast<uint8_t>(count - 1);
    at[2] = data;
    if (capture) {
        QueueExpect(q, kExpectBits, count);
    }
}

// count (1..7) TMS bits, LSB first, with TDI held at tdi during them.
inline void EncodeTms(CommandQueue& q, uint8_t bits, uint32_t count, bool tdi, bool capture) {
    if (count == 0 || count > kMaxTmsBits) {
        QueueFail(q, JSC_ERR_BAD_ARGUMENT);
        return;
    }
    uint8_t* at = QueueReserve(q, kTmsSize);
    if (at == nullptr) {
        return;
    }
    at[0] = capture ? kTmsInOut : kTmsOut;
    at[1] = static_cast<uint8_t>(count - 1);
    at[2] = static_cast<uint8_t>((tdi ? 0x80 : 0x00) | (bits & 0x7F));
    if (capture) {
        QueueExpect(q, kExpectBits, count);
    }
}

inline void EncodeSetDivisor(CommandQueue& q, uint16_t divisor) {
    uint8_t* at = QueueReserve(q, kSetDivisorSize);
    if (at == nullptr) {
        return;
    }
    at[0] = kSetDivisor;
    at[1] = static_cast<uint8_t>(divisor);
    at[2] = static_cast<uint8_t>(divisor >> 8);
}

// One-byte commands: send immediate, divide-by-5, adaptive clocking.
inline void EncodeSimple(CommandQueue& q, Opcode opcode) {
    uint8_t* at = QueueReserve(q, 1);
    if (at != nullptr) {
        at[0] = opcode;
    }
}

}  // namespace lp3::mpsse
