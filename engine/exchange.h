// The engine's use of the block's command queue: building into it with a
// mark, writing and receiving through the block's bridge with the probe's
// step kept, the direct writes that must keep the host's order, and the
// pauses that must not hold back what came before them.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "queue/command_queue.h"

namespace lp3 {

inline constexpr uint32_t kShortExchangeMicros = 1000000;

inline CommandQueue& QueueOf(JSC_Handle* handle) {
    return handle->block->queue;
}

// Whether the probe may be driven by a scan, a move or a pin write: JSC_ERR_PROBE_CLOSED
// when it is closed, JSC_ERR_PROBE_OUT_OF_STEP while it is out of step; else 0, with the board's
// line directions and levels staged ahead of the caller's stream when the
// bridge has not had them since the probe was opened or resynchronised
// (StageLineSetUp). Pending samples are read away first (SettleSamples).
// The handle has a block.
[[nodiscard]] int32_t CheckProbeReady(JSC_Handle* handle);

// The failure met since the mark, with the queue rolled back to it; 0 when
// everything since the mark was appended.
[[nodiscard]] inline int32_t Appended(CommandQueue& q, const QueueMark& mark) {
    const int32_t status = QueueError(q);
    if (status != JSC_OK) {
        RollBackQueue(q, mark);
    }
    return status;
}

// Writes the batch: what was staged and what was built after it; while a
// batch of deferred captures is open, that batch (WriteDeferredBatch). When it
// expects an answer, it is in flight afterwards for ReceiveBatch, to come
// within limitMicros (at least kShortExchangeMicros). JSC_ERR_PROBE_CLOSED when the probe is
// closed; the queue's statuses otherwise (JSC_ERR_WRITE_FAILED, JSC_ERR_BAD_REPLY,
// JSC_ERR_BAD_ARGUMENT). A failure that may leave the bridge holding part of a command or an answer
// puts the probe out of step.
[[nodiscard]] int32_t SendBatch(JSC_Handle* handle, uint32_t limitMicros);
// SendBatch as it is without deferred captures: the batch as built.
[[nodiscard]] int32_t WriteBatch(JSC_Handle* handle, uint32_t limitMicros);
// Reads the oldest answer in flight into the queue's reply.
[[nodiscard]] int32_t ReceiveBatch(JSC_Handle* handle);
// SendBatch and, when the batch expects an answer, ReceiveBatch.
[[nodiscard]] int32_t ExchangeBatch(JSC_Handle* handle, uint32_t limitMicros);
// Writes the batch and reads every answer in flight, oldest first: those of
// pending samples, then the batch's own, which stays in the queue's reply
// (its pending samples' parts ahead of its own parts when they went in the
// same batch). Nothing is pending afterwards, whatever it answers.
[[nodiscard]] int32_t ExchangeWithSamples(JSC_Handle* handle, uint32_t limitMicros);
// A pin sample whose answer is only waited for was queued.
void NoteSampleQueued(JSC_Handle* handle);
// Reads the answers of pending samples away (with what is staged before
// and after them), so that the next exchange's answer is its own alone.
[[nodiscard]] int32_t SettleSamples(JSC_Handle* handle);

// Reads whatever waits in the receive queue away.
[[nodiscard]] int32_t DrainReplies(JSC_Handle* handle);

// Sends what is staged, unless writes are held for a bring-up (then it goes
// with the next exchange, pause or release) or a batch of deferred captures
// is open (then it goes with that batch).
[[nodiscard]] int32_t SendStaged(JSC_Handle* handle);
// While held, pin and latch writes stay staged and go with the next
// exchange, pause or release; a bring-up holds them. Nests. The last
// release reads pending samples away.
void HoldWrites(JSC_Handle* handle);
[[nodiscard]] int32_t ReleaseWrites(JSC_Handle* handle);
// A pause of units * 2^-20 s that the commands before it do not wait out
// in the queue: they are written first.
[[nodiscard]] int32_t PauseAfterStaged(JSC_Handle* handle, uint32_t units);

// Appends bytes behind what is staged and writes them all now (the clock
// commands, the SWJ stream). JSC_ERR_WRITE_FAILED when the write fails or is short;
// JSC_ERR_PROBE_OUT_OF_STEP with nothing sent while the probe is out of step: the bridge may hold a
// command a cut write left, and would take these bytes for its rest.
[[nodiscard]] int32_t WriteDirect(JSC_Handle* handle, const uint8_t* bytes, uint32_t count);
// The same without the out-of-step refusal, for the restore that follows a
// resynchronisation: the bridge has just entered MPSSE afresh, and nothing
// staged before it survives.
[[nodiscard]] int32_t WriteDirectAfterResync(JSC_Handle* handle, const uint8_t* bytes,
                                             uint32_t count);

// How long the answer of a scan of `bits` bits may take, in microseconds:
// the scan's time at the running clock with 14 clocks and 20 % more, plus
// 1 s; with adaptive clocking 16 times its time at the clock asked for, at
// least 2 s. Held at the largest 32-bit count; 1 s for no bits.
int64_t ReplyTimeout(const JSC_Handle* handle, uint32_t bits);

}  // namespace lp3
