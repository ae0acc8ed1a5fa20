// The probe block's command queue: the MPSSE bytes on their way to the
// bridge, what the bridge will answer to them, the batches written whose
// answer has not been read yet, and the first failure met while building.
// A plain record; queue/command_queue.h has the functions that work on it.
#pragma once

#include <cstdint>

namespace lp3 {

// One transfer: the queue writes at most this many bytes at once, and one
// batch's answer is at most this long.
inline constexpr uint32_t kQueueBytes = 63448;
// The reply buffer has room beyond one answer for word-wide reads ahead.
inline constexpr uint32_t kQueueSlack = 8;
// Expected answers of the batches in flight and the one being built; a
// batch that would need more is refused. Deferred captures fill a batch
// with hundreds of captures of a few answers each.
inline constexpr uint32_t kQueueExpects = 12288;
// Batches written whose answer is still to be read: the one being received
// and the one sent behind it.
inline constexpr uint32_t kQueueFlights = 2;

// The mark that closes a deferred batch: one byte the bridge takes as a bad
// command and answers with two bytes.
inline constexpr uint32_t kMarkBytes = 2;

// An expected answer: its kind in bits 31..30, its length in bits 29..0.
inline constexpr uint32_t kExpectEnd = 0x00000000;
inline constexpr uint32_t kExpectFixed = 0x40000000;  // bytes that are not scan data: pin samples
inline constexpr uint32_t kExpectBytes = 0x80000000;  // whole bytes of captured data
inline constexpr uint32_t kExpectBits = 0xC0000000;   // 1..8 captured bits in one byte
inline constexpr uint32_t kExpectKindMask = 0xC0000000;
inline constexpr uint32_t kExpectLengthMask = 0x3FFFFFFF;

// Where the batch being built stood; rolling back to it drops what was
// added since, including a failure met since.
struct QueueMark {
    uint32_t length;
    uint32_t expectCount;
    uint32_t replyBytes;
    int32_t error;
};

// A batch written whose answer has not been read. Its descriptors lead the
// table, oldest batch first.
struct QueueFlight {
    uint32_t expectCount;
    uint32_t replyBytes;
    uint32_t limitMicros;  // how long its answer may take
};

struct CommandQueue {
    // The batch being built; staged write-only streams wait here until the
    // next write carries them.
    uint8_t bytes[kQueueBytes];
    uint32_t length;
    // The descriptors of the batches in flight, then those of the batch
    // being built.
    uint32_t expects[kQueueExpects];
    uint32_t expectCount;
    uint32_t replyBytes;  // the batch being built answers this many bytes
    QueueFlight flights[kQueueFlights];
    uint32_t flightCount;
    // The first failure since the queue was last emptied, 0 for none: a
    // command that did not fit, an answer table that overflowed.
    int32_t error;
    // Set when a command, or an answer, did not fit one transfer; a roll-back
    // keeps it, so that a builder learns why its parts failed. Cleared by
    // ForgetFull and whenever the batch is dropped.
    uint8_t full;
    // Set while deferred captures are being batched: the batch being built
    // keeps room at its end for the mark that closes it (kMarkBytes command
    // bytes, one expected answer of kMarkBytes).
    uint8_t keepMark;
    // The answer read last and its descriptors.
    uint8_t reply[kQueueBytes + kQueueSlack];
    uint32_t replyLen;
    uint32_t replyExpects[kQueueExpects];
    uint32_t replyExpectCount;
    // Set while the bridge may hold bytes that no exchange of ours asked
    // for: after the queue was emptied (the probe opened, closed or
    // resynchronised) and after a failed write or answer. The next exchange
    // then looks at the receive queue before it writes; while every answer
    // came as due, nothing else can be waiting and it does not look.
    uint8_t mayHoldStale;
};

// Empties the queue: no batch, nothing in flight, no answer, no error.
inline void EmptyCommandQueue(CommandQueue& q) {
    q.length = 0;
    q.expectCount = 0;
    q.replyBytes = 0;
    q.flightCount = 0;
    q.error = 0;
    q.full = 0;
    q.keepMark = 0;
    q.replyLen = 0;
    q.replyExpectCount = 0;
    q.mayHoldStale = 1;
}

}  // namespace lp3
