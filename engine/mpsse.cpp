#include "engine/mpsse.h"

#include <bit>
#include <cstring>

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

namespace {

// Reserves n bytes at the end of the stream; nullptr (and overflow) when
// they do not fit.
uint8_t* Reserve(Stream& s, uint32_t n) {
    if (s.overflow || *s.length > s.capacity || s.capacity - *s.length < n) {
        s.overflow = true;
        return nullptr;
    }
    uint8_t* at = s.data + *s.length;
    *s.length += n;
    return at;
}

}  // namespace

uint32_t EncodeSetBits(Stream& s, bool highByte, uint8_t value, uint8_t direction) {
    uint8_t* at = Reserve(s, 3);
    if (at == nullptr) {
        return 0;
    }
    at[0] = highByte ? kSetHighByte : kSetLowByte;
    at[1] = value;
    at[2] = direction;
    return 0;
}

uint32_t EncodeReadBits(Stream& s, bool highByte) {
    uint8_t* at = Reserve(s, 1);
    if (at == nullptr) {
        return 0;
    }
    at[0] = highByte ? kReadHighByte : kReadLowByte;
    return 1;
}

uint32_t EncodeClockBytes(Stream& s, const ByteSource& source, uint32_t first, uint32_t count,
                          bool capture) {
    if (count == 0 || count > kMaxBytesPerCommand) {
        s.overflow = true;
        return 0;
    }
    uint8_t* at = Reserve(s, kClockBytesHeader + count);
    if (at == nullptr) {
        return 0;
    }
    const uint32_t lengthField = count - 1;
    at[0] = capture ? kClockBytesInOut : kClockBytesOut;
    at[1] = static_cast<uint8_t>(lengthField);
    at[2] = static_cast<uint8_t>(lengthField >> 8);
    CopyBytes(at + kClockBytesHeader, source, first, count);
    return capture ? count : 0;
}

uint32_t EncodeClockBits(Stream& s, uint8_t data, uint32_t count, bool capture) {
    if (count == 0 || count > 8) {
        s.overflow = true;
        return 0;
    }
    uint8_t* at = Reserve(s, kClockBitsSize);
    if (at == nullptr) {
        return 0;
    }
    at[0] = capture ? kClockBitsInOut : kClockBitsOut;
    at[1] = static_cast<uint8_t>(count - 1);
    at[2] = data;
    return capture ? 1 : 0;
}

uint32_t EncodeTms(Stream& s, uint8_t bits, uint32_t count, bool tdi, bool capture) {
    if (count == 0 || count > kMaxTmsBits) {
        s.overflow = true;
        return 0;
    }
    uint8_t* at = Reserve(s, kTmsSize);
    if (at == nullptr) {
        return 0;
    }
    at[0] = capture ? kTmsInOut : kTmsOut;
    at[1] = static_cast<uint8_t>(count - 1);
    at[2] = static_cast<uint8_t>((tdi ? 0x80 : 0x00) | (bits & 0x7F));
    return capture ? 1 : 0;
}

uint32_t EncodeSetDivisor(Stream& s, uint16_t divisor) {
    uint8_t* at = Reserve(s, 3);
    if (at == nullptr) {
        return 0;
    }
    at[0] = kSetDivisor;
    at[1] = static_cast<uint8_t>(divisor);
    at[2] = static_cast<uint8_t>(divisor >> 8);
    return 0;
}

uint32_t EncodeSimple(Stream& s, Opcode opcode) {
    uint8_t* at = Reserve(s, 1);
    if (at == nullptr) {
        return 0;
    }
    at[0] = opcode;
    return 0;
}

}  // namespace lp3::mpsse
