#include "engine/exchange.h"

#include <algorithm>

#include "protocol/clock.h"
#include "engine/deferred.h"
#include "engine/pins.h"
#include "transport/bridge.h"
#include "transport/platform.h"
#include "transport/probe.h"
#include "transport/timebase.h"

namespace lp3 {

namespace {

// A failure after which the bridge may hold a cut command, or an answer
// may still be on its way: no later exchange may take it for its own.
int32_t KeepStep(JSC_Handle* handle, int32_t status) {
    if (LosesStep(status)) {
        handle->block->outOfStep = 1;
    }
    // A failed write or answer drops what was in flight, samples with it.
    if (status != JSC_OK) {
        handle->block->pendingSamples = 0;
    }
    return status;
}

// Reads the oldest answers of pending samples while every flight is taken,
// so that the batch about to be written finds one free.
int32_t MakeRoomForFlight(JSC_Handle* handle) {
    CommandQueue& q = handle->block->queue;
    int32_t status = JSC_OK;
    while (status == JSC_OK && handle->block->pendingSamples != 0 &&
           q.flightCount >= kQueueFlights) {
        status = ReceiveBatch(handle);
    }
    return status;
}

int32_t Send(JSC_Handle* handle, uint32_t limitMicros) {
    ProbeBlock* block = handle->block;
    if (!ProbeOpen(block)) {
        // Nothing is kept for a probe that is closed: it could only reach a
        // later device.
        ClearQueue(block->queue);
        block->pendingSamples = 0;
        return JSC_ERR_PROBE_CLOSED;
    }
    const int32_t room = MakeRoomForFlight(handle);
    if (room != JSC_OK) {
        return room;
    }
    const uint32_t limit = std::max(limitMicros, kShortExchangeMicros);
    return KeepStep(handle, WriteQueue(block->queue, *block->bridge, limit));
}

}  // namespace

int32_t CheckProbeReady(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr || !ProbeOpen(handle->block)) {
        return JSC_ERR_PROBE_CLOSED;
    }
    if (handle->block->outOfStep != 0) {
        return JSC_ERR_PROBE_OUT_OF_STEP;
    }
    // A scan reads its answer from the first part on.
    const int32_t settled = SettleSamples(handle);
    if (settled != JSC_OK) {
        return settled;
    }
    return handle->block->linesDriven != 0 ? JSC_OK : StageLineSetUp(handle);
}

int32_t SendBatch(JSC_Handle* handle, uint32_t limitMicros) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // A batch of deferred captures that is full goes out with its mark.
    if (DeferredOpen(*handle->block)) {
        return WriteDeferredBatch(handle);
    }
    return Send(handle, limitMicros);
}

int32_t WriteBatch(JSC_Handle* handle, uint32_t limitMicros) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return Send(handle, limitMicros);
}

int32_t ReceiveBatch(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr || handle->platform == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (!ProbeOpen(block)) {
        ClearQueue(block->queue);
        block->pendingSamples = 0;
        return JSC_ERR_PROBE_CLOSED;
    }
    return KeepStep(handle, ReceiveFlight(block->queue, *block->bridge, handle->platform->time));
}

int32_t ExchangeBatch(JSC_Handle* handle, uint32_t limitMicros) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t flights = handle->block->queue.flightCount;
    const int32_t status = SendBatch(handle, limitMicros);
    if (status != JSC_OK || handle->block->queue.flightCount == flights) {
        return status;
    }
    return ReceiveBatch(handle);
}

int32_t ExchangeWithSamples(JSC_Handle* handle, uint32_t limitMicros) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    int32_t status = SendBatch(handle, limitMicros);
    while (status == JSC_OK && handle->block->queue.flightCount > 0) {
        status = ReceiveBatch(handle);
    }
    handle->block->pendingSamples = 0;
    return status;
}

void NoteSampleQueued(JSC_Handle* handle) {
    ++handle->block->pendingSamples;
}

int32_t SettleSamples(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return handle->block->pendingSamples == 0 ? JSC_OK : ExchangeWithSamples(handle, 0);
}

int32_t DrainReplies(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr || !ProbeOpen(handle->block)) {
        return JSC_ERR_PROBE_CLOSED;
    }
    return DrainBridge(handle->block->queue, *handle->block->bridge);
}

int32_t SendStaged(JSC_Handle* handle) {
    // Moves and scans between deferred captures join their batch.
    if (handle->block->holdWrites != 0 || handle->block->queue.length == 0 ||
        DeferredOpen(*handle->block)) {
        return JSC_OK;
    }
    return Send(handle, 0);
}

void HoldWrites(JSC_Handle* handle) {
    ++handle->block->holdWrites;
}

int32_t ReleaseWrites(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    if (block->holdWrites > 0) {
        --block->holdWrites;
    }
    if (block->holdWrites != 0 || !ProbeOpen(block)) {
        return JSC_OK;
    }
    if (block->pendingSamples != 0 && block->outOfStep == 0) {
        return SettleSamples(handle);
    }
    if (block->queue.length == 0) {
        return JSC_OK;
    }
    return block->outOfStep != 0 ? JSC_ERR_PROBE_OUT_OF_STEP : Send(handle, 0);
}

int32_t PauseAfterStaged(JSC_Handle* handle, uint32_t units) {
    int32_t status = JSC_OK;
    if (handle->block->queue.length != 0 && ProbeOpen(handle->block) &&
        handle->block->outOfStep == 0) {
        status = Send(handle, 0);
    }
    DelayMicros(handle->platform->time, units);
    return status;
}

int32_t WriteDirect(JSC_Handle* handle, const uint8_t* bytes, uint32_t count) {
    if (handle == nullptr || handle->block == nullptr || bytes == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (handle->block->outOfStep != 0) {
        return JSC_ERR_PROBE_OUT_OF_STEP;
    }
    return WriteDirectAfterResync(handle, bytes, count);
}

int32_t WriteDirectAfterResync(JSC_Handle* handle, const uint8_t* bytes, uint32_t count) {
    if (handle == nullptr || handle->block == nullptr || bytes == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (!ProbeOpen(handle->block)) {
        return JSC_ERR_PROBE_CLOSED;
    }
    CommandQueue& q = handle->block->queue;
    // Behind what is staged, in the host's order; written at once.
    if (QueueRoom(q) < count) {
        const int32_t staged = Send(handle, 0);
        if (staged != JSC_OK) {
            return staged;
        }
    }
    uint8_t* at = QueueReserve(q, count);
    if (at == nullptr) {
        RollBackQueue(q, QueueMark{q.length, q.expectCount, q.replyBytes, JSC_OK});
        return JSC_ERR_BAD_ARGUMENT;
    }
    std::copy(bytes, bytes + count, at);
    return Send(handle, 0);
}

namespace {

// Callers pass the low 32 bits on: a longer wait is held, not wrapped.
constexpr double kLongestWait = 4294967295.0;

int64_t HeldWait(double micros) {
    return static_cast<int64_t>(micros < kLongestWait ? micros : kLongestWait);
}

// With adaptive clocking every clock waits for the target's returned clock,
// which the bridge waits for without end: a stalled target would hold the
// host as long as the wait. A target gets 16 times the scan's time at the
// clock asked for, and at least 2 s, before its silence counts as a stall.
int64_t AdaptiveWait(const ProbeBlock& block, uint32_t bits) {
    constexpr double kMinimum = 2000000.0;
    constexpr double kSlowerBy = 16.0;
    const double asked = block.tclkFrequency;
    const double micros = asked > 0.0 ? kSlowerBy * bits * 1000000.0 / asked : 0.0;
    return HeldWait(std::max(micros, kMinimum));
}

}  // namespace

int64_t ReplyTimeout(const JSC_Handle* handle, uint32_t bits) {
    constexpr int64_t kMinimum = kShortExchangeMicros;
    if (handle == nullptr || handle->block == nullptr || bits == 0) {
        return kMinimum;
    }
    const ProbeBlock* block = handle->block;
    if (block->adaptiveClock != 0) {
        return AdaptiveWait(*block, bits);
    }
    // The clock the divisor gives; an unknown one gives no scan time to add.
    const double frequency = block->tclkRunning;
    if (!(frequency > 0.0)) {
        return kMinimum;
    }
    return HeldWait((1.0 / frequency) * (static_cast<double>(bits) + 14.0) * 1000000.0 * 1.2 +
                    1000000.0);
}

}  // namespace lp3
