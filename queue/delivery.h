// Delivery of captured bits into the caller's words. The captured samples
// arrive as one little-endian bit stream, piece after piece; the first
// `skip` of them (the link delay) are dropped, and the next ones are stored
// into words of 1, 2 or 4 bytes, least significant byte first whatever the
// host's byte order. Bits are moved a vector at a time (queue/shift_words.h); a sink lives across
// the pieces of one scan, so the delay carries over.
#pragma once

#include <cstdint>

#include "core/command_queue.h"

namespace lp3 {

struct CaptureSink {
    uint8_t* words;     // nullptr: the samples are counted and dropped
    uint8_t wordBytes;  // 1, 2 or 4
    uint32_t skip;      // samples still to drop
    uint64_t stored;    // bytes stored so far
    uint64_t limit;     // bytes to store: the capture rounded up to a byte
    uint64_t acc;       // samples taken but not stored yet, the oldest lowest
    uint32_t accBits;   // 0..63
    uint64_t received;  // samples taken in all, the dropped ones included
};

// A sink for bitCount bits into words after dropping skip samples.
CaptureSink MakeSink(void* words, uint8_t wordBytes, uint32_t skip, uint64_t bitCount);
// count whole bytes of samples.
void SinkBytes(CaptureSink& sink, const uint8_t* bytes, uint32_t count);
// The n (1..8) low bits of value.
void SinkBits(CaptureSink& sink, uint32_t value, uint32_t n);
// Stores what is pending and clears the rest of the capture's bytes (no
// samples came for them) and of its last word. Samples beyond the capture
// are never stored.
void FinishSink(CaptureSink& sink);

// Walks the queue's last answer: the data descriptors' samples go to the
// sink, fixed ones are passed over. JSC_ERR_BAD_ARGUMENT when a descriptor does not fit the
// answer or a bits descriptor is longer than 8.
[[nodiscard]] int32_t DeliverReply(const CommandQueue& q, CaptureSink& sink);

}  // namespace lp3
