#include "queue/delivery.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "linkport3.h"
#include "queue/command_queue.h"
#include "queue/shift_words.h"

namespace lp3 {

namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;

// Stores count bytes from `from` at the sink's store position.
void StoreRun(CaptureSink& sink, const uint8_t* from, uint64_t count) {
    if (sink.words != nullptr) {
        if constexpr (kLittle) {
            // The answer may be delivered into its own buffer, behind the reading.
            std::memmove(sink.words + sink.stored, from, count);
        } else {
            // Capture byte p goes to byte p % w of word p / w, the least
            // significant byte of a word at its highest address here.
            const uint64_t w = sink.wordBytes;
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t p = sink.stored + i;
                sink.words[p / w * w + (w - 1 - p % w)] = from[i];
            }
        }
    }
    sink.stored += count;
}

// Stores up to 8 bytes of value, least significant first, never beyond the
// capture.
void StoreWord(CaptureSink& sink, uint64_t value, uint32_t bytes) {
    const uint64_t n = std::min<uint64_t>(bytes, sink.limit - sink.stored);
    if (kLittle && n == 8 && sink.words != nullptr) {
        // The shifted stream's every word: one store, no call.
        std::memcpy(sink.words + sink.stored, &value, 8);
        sink.stored += 8;
        return;
    }
    uint8_t le[8];
    for (uint32_t i = 0; i < 8; ++i) {
        le[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    StoreRun(sink, le, n);
}

uint64_t Load64(const uint8_t* p) {
    if constexpr (kLittle) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        uint64_t v = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            v |= uint64_t{p[i]} << (8 * i);
        }
        return v;
    }
}

bool Full(const CaptureSink& sink) {
    return sink.stored >= sink.limit;
}

// Adds n (1..8) samples to the accumulator, storing it when it fills.
void Accumulate(CaptureSink& sink, uint64_t value, uint32_t n) {
    value &= (uint64_t{1} << n) - 1;
    sink.acc |= value << sink.accBits;
    if (sink.accBits + n < 64) {
        sink.accBits += n;
        return;
    }
    StoreWord(sink, sink.acc, 8);
    const uint32_t used = 64 - sink.accBits;
    sink.acc = used < n ? value >> used : 0;
    sink.accBits = n - used;
}

// SinkBits itself, inline where the bit commands' answers are taken: a
// short capture takes several, and clang would call for each.
[[gnu::always_inline]] inline void TakeBits(CaptureSink& sink, uint32_t value, uint32_t n) {
    sink.received += n;
    if (sink.skip > 0) {
        const uint32_t drop = std::min(sink.skip, n);
        sink.skip -= drop;
        value >>= drop;
        n -= drop;
    }
    if (n == 0 || Full(sink)) {
        return;
    }
    Accumulate(sink, value, n);
}

}  // namespace

CaptureSink MakeSink(void* words, uint8_t wordBytes, uint32_t skip, uint64_t bitCount) {
    CaptureSink sink{};
    sink.words = static_cast<uint8_t*>(words);
    sink.wordBytes = wordBytes == 2 || wordBytes == 4 ? wordBytes : 1;
    sink.skip = skip;
    sink.limit = (bitCount + 7) / 8;
    return sink;
}

void SinkBits(CaptureSink& sink, uint32_t value, uint32_t n) {
    TakeBits(sink, value, n);
}

void SinkBytes(CaptureSink& sink, const uint8_t* bytes, uint32_t count) {
    // Whole bytes of the delay are passed over, a part byte goes as bits.
    const uint32_t skipBytes = std::min(sink.skip / 8, count);
    sink.received += uint64_t{skipBytes} * 8;
    sink.skip -= skipBytes * 8;
    bytes += skipBytes;
    count -= skipBytes;
    if (count > 0 && sink.skip > 0) {
        TakeBits(sink, bytes[0], 8);
        ++bytes;
        --count;
    }
    sink.received += uint64_t{count} * 8;
    if (Full(sink)) {
        return;
    }
    if (sink.accBits == 0) {
        StoreRun(sink, bytes, std::min<uint64_t>(count, sink.limit - sink.stored));
        return;
    }
    // Shifted by the bits pending: eight bytes in, eight bytes out.
    const uint32_t shift = sink.accBits;
    if constexpr (kLittle) {
        const uint64_t words = std::min<uint64_t>(count / 8, (sink.limit - sink.stored) / 8);
        if (words > 0 && sink.words != nullptr) {
            sink.acc = ShiftWords(sink.words + sink.stored, bytes, words, shift, sink.acc);
            sink.stored += words * 8;
            bytes += words * 8;
            count -= static_cast<uint32_t>(words * 8);
        }
    }
    while (count >= 8 && !Full(sink)) {
        const uint64_t v = Load64(bytes);
        StoreWord(sink, sink.acc | v << shift, 8);
        sink.acc = v >> (64 - shift);
        bytes += 8;
        count -= 8;
    }
    for (; count > 0 && !Full(sink); ++bytes, --count) {
        Accumulate(sink, *bytes, 8);
    }
}

void FinishSink(CaptureSink& sink) {
    if (sink.accBits > 0 && !Full(sink)) {
        StoreWord(sink, sink.acc, (sink.accBits + 7) / 8);
    }
    sink.acc = 0;
    sink.accBits = 0;
    // The bytes no sample came for, then the rest of the last word.
    const uint64_t w = sink.wordBytes;
    const uint64_t end = (sink.limit + w - 1) / w * w;
    constexpr uint8_t kZeros[8] = {};
    while (sink.stored < end) {
        const uint64_t n = std::min<uint64_t>(sizeof kZeros, end - sink.stored);
        StoreRun(sink, kZeros, n);
    }
}

int32_t DeliverReply(const CommandQueue& q, CaptureSink& sink) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < q.replyExpectCount; ++i) {
        const uint32_t d = q.replyExpects[i];
        const uint32_t kind = d & kExpectKindMask;
        const uint32_t length = d & kExpectLengthMask;
        const uint32_t bytes = ExpectedBytes(d);
        if (at + bytes > q.replyLen) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        if (kind == kExpectBytes) {
            SinkBytes(sink, q.reply + at, length);
        } else if (kind == kExpectBits) {
            if (length == 0 || length > 8) {
                return JSC_ERR_BAD_ARGUMENT;
            }
            // The bridge shifts captured bits in from the top of the byte.
            TakeBits(sink, uint32_t{q.reply[at]} >> (8 - length), length);
        }
        at += bytes;
    }
    return JSC_OK;
}

}  // namespace lp3
