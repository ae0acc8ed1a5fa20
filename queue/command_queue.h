// The command queue between the scan engine and the bridge. Every command
// the component sends is appended here, so bytes reach the bridge in the
// order the host issued them. Building never writes: a command that does
// not fit, or an answer the table cannot hold, sets the queue's sticky
// error (JSC_ERR_BAD_ARGUMENT) and the builder rolls back to a mark. Writing and receiving
// are separate steps, so that one batch's answer can be read while the next
// batch is already on its way.
#pragma once

#include <cstdint>

#include "core/command_queue.h"
#include "linkport3.h"
#include "transport/bridge.h"
#include "transport/timebase.h"

namespace lp3 {

// Drops everything: the batch being built, the batches in flight, the last
// answer, the error. For a probe that is opened, closed or resynchronised.
void ClearQueue(CommandQueue& q);

// The building functions below run for every command of every scan; they
// live here so that the engine's builders inline them.

inline QueueMark MarkQueue(const CommandQueue& q) {
    return QueueMark{q.length, q.expectCount, q.replyBytes, q.error};
}
// Drops the bytes and descriptors added since the mark, and a failure met
// since it (QueueIsFull still tells one of size).
void RollBackQueue(CommandQueue& q, const QueueMark& mark);

// Records a failure unless one is recorded already.
inline void QueueFail(CommandQueue& q, int32_t status) {
    if (q.error == JSC_OK) {
        q.error = status;
    }
}
// The same for a batch that has grown beyond one transfer (JSC_ERR_BAD_ARGUMENT): a builder
// may then send what was staged before it, or go in pieces.
inline void QueueFull(CommandQueue& q) {
    if (q.error == JSC_OK) {
        q.error = JSC_ERR_BAD_ARGUMENT;
        q.full = 1;
    }
}
[[nodiscard]] inline int32_t QueueError(const CommandQueue& q) {
    return q.error;
}

// Bytes still free in the batch being built (less the room kept for a
// closing mark).
inline uint32_t QueueRoom(const CommandQueue& q) {
    const uint32_t limit = q.keepMark != 0 ? kQueueBytes - kMarkBytes : kQueueBytes;
    return q.length < limit ? limit - q.length : 0;
}
// n bytes at the end of the batch; nullptr and the sticky error when they do
// not fit or an earlier command failed.
inline uint8_t* QueueReserve(CommandQueue& q, uint32_t n) {
    if (q.error != JSC_OK || QueueRoom(q) < n) {
        QueueFull(q);
        return nullptr;
    }
    uint8_t* at = q.bytes + q.length;
    q.length += n;
    return at;
}

// Reply bytes one descriptor stands for.
inline uint32_t ExpectedBytes(uint32_t descriptor) {
    switch (descriptor & kExpectKindMask) {
        case kExpectFixed:
        case kExpectBytes:
            return descriptor & kExpectLengthMask;
        case kExpectBits:
            return 1;
        default:
            return 0;
    }
}

// The last command appended answers; kind is one of kExpectFixed,
// kExpectBytes, kExpectBits. Sets the sticky error when the table or the
// batch's answer would overflow.
inline void QueueExpect(CommandQueue& q, uint32_t kind, uint32_t length) {
    const bool valid = (kind == kExpectFixed || kind == kExpectBytes || kind == kExpectBits) &&
                       length != 0 && length <= kExpectLengthMask &&
                       (kind != kExpectBits || length <= 8);
    if (q.error != JSC_OK || !valid) {
        QueueFail(q, JSC_ERR_BAD_ARGUMENT);
        return;
    }
    const uint32_t kept = q.keepMark != 0 ? 1 : 0;
    if (q.expectCount + kept >= kQueueExpects) {
        QueueFull(q);
        return;
    }
    const uint32_t descriptor = kind | length;
    const uint64_t reply = uint64_t{q.replyBytes} + ExpectedBytes(descriptor);
    if (reply + kept * kMarkBytes > kQueueBytes) {
        QueueFull(q);
        return;
    }
    q.expects[q.expectCount++] = descriptor;
    q.replyBytes = static_cast<uint32_t>(reply);
}

// Whether a command or an answer did not fit since ForgetFull, roll-backs
// notwithstanding.
inline bool QueueIsFull(const CommandQueue& q) {
    return q.full != 0;
}
inline void ForgetFull(CommandQueue& q) {
    q.full = 0;
}

// True when statuses from the I/O below mean the bridge may hold a cut
// command or an answer still on its way: the probe is out of step.
inline bool LosesStep(int32_t status) {
    return status == JSC_ERR_WRITE_FAILED || status == JSC_ERR_BAD_REPLY ||
           status == JSC_ERR_READ_FAILED;
}

// Writes the batch being built (nothing when it is empty). A batch that
// expects an answer becomes the newest flight, to be read with
// ReceiveFlight within limitMicros. When nothing is in flight and the batch
// expects an answer, bytes already waiting fail it with JSC_ERR_BAD_REPLY before it is
// sent (they belong to no exchange of ours). A failed or short write
// answers JSC_ERR_WRITE_FAILED. Either way the batch is gone afterwards; after a failure
// the flights are dropped too.
[[nodiscard]] int32_t WriteQueue(CommandQueue& q, Bridge& bridge, uint32_t limitMicros);
// Reads the oldest flight's answer into q.reply with its descriptors in
// q.replyExpects. With no other flight behind it, exactly its bytes must
// come (JSC_ERR_BAD_REPLY for too few by the deadline or too many); with one behind it,
// its bytes are the first to come, and the read cannot tell whether all of
// them were its own: when some were lost, the newer answer's first bytes
// complete it, and only the newest answer's read, which must come exactly,
// shows the shortfall. JSC_ERR_READ_FAILED when the read fails; after any failure all
// flights are dropped.
[[nodiscard]] int32_t ReceiveFlight(CommandQueue& q, Bridge& bridge, const TimeSource& time);
// Writes the batch and, when it expects an answer, reads it (after any
// older flights, which are then lost to the caller: it must have none).
[[nodiscard]] int32_t ExchangeQueue(CommandQueue& q, Bridge& bridge, const TimeSource& time,
                                    uint32_t limitMicros);
// Reads away whatever waits in the receive queue.
[[nodiscard]] int32_t DrainBridge(CommandQueue& q, Bridge& bridge);

// Where the part of the last answer that descriptor `index` stands for
// begins; false when the index or the answer does not hold it.
bool ReplyPart(const CommandQueue& q, uint32_t index, uint32_t* offset, uint32_t* descriptor);

}  // namespace lp3
