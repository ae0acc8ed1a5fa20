#include "engine/mpsse.h"

#include <bit>
#include <cstring>

#include "linkport3.h"
#include "queue/command_queue.h"

namespace lp3::mpsse {

uint8_t ByteAt(const ByteSource& source, uint32_t index) {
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

void CopyBytes(uint8_t* to, const ByteSource& source, uint32_t first, uint32_t count) {
    if (source.words == nullptr) {
        std::memset(to, source.fill, count);
    } else if constexpr (std::endian::native == std::endian::little) {
        // Least significant byte first is the words' own memory order here.
        std::memcpy(to, static_cast<const uint8_t*>(source.words) + first, count);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            to[i] = ByteAt(source, first + i);
        }
    }
}

void EncodeSetBits(CommandQueue& q, bool highByte, uint8_t value, uint8_t direction) {
    uint8_t* at = QueueReserve(q, 3);
    if (at == nullptr) {
        return;
    }
    at[0] = highByte ? kSetHighByte : kSetLowByte;
    at[1] = value;
    at[2] = direction;
}

void EncodeReadBits(CommandQueue& q, bool highByte) {
    uint8_t* at = QueueReserve(q, 1);
    if (at != nullptr) {
        at[0] = highByte ? kReadHighByte : kReadLowByte;
    }
}

void EncodeClockBytes(CommandQueue& q, const ByteSource& source, uint32_t first, uint32_t count,
                      bool capture) {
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

void EncodeClockBits(CommandQueue& q, uint8_t data, uint32_t count, bool capture) {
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

void EncodeTms(CommandQueue& q, uint8_t bits, uint32_t count, bool tdi, bool capture) {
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

void EncodeSetDivisor(CommandQueue& q, uint16_t divisor) {
    uint8_t* at = QueueReserve(q, 3);
    if (at == nullptr) {
        return;
    }
    at[0] = kSetDivisor;
    at[1] = static_cast<uint8_t>(divisor);
    at[2] = static_cast<uint8_t>(divisor >> 8);
}

void EncodeSimple(CommandQueue& q, Opcode opcode) {
    uint8_t* at = QueueReserve(q, 1);
    if (at != nullptr) {
        at[0] = opcode;
    }
}

}  // namespace lp3::mpsse
