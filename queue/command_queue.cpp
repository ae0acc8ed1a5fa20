#include "queue/command_queue.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace lp3 {

namespace {

uint32_t FlightExpects(const CommandQueue& q) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < q.flightCount; ++i) {
        count += q.flights[i].expectCount;
    }
    return count;
}

// The batch being built is dropped; its descriptors go, those in flight stay.
void DropBatch(CommandQueue& q) {
    q.expectCount = FlightExpects(q);
    q.length = 0;
    q.replyBytes = 0;
    q.error = JSC_OK;
    q.full = 0;
}

// After a failed write or answer nothing in flight can be read as ours,
// and what is still on its way must be looked for before the next exchange.
void DropAll(CommandQueue& q) {
    q.flightCount = 0;
    q.mayHoldStale = 1;
    DropBatch(q);
    q.replyLen = 0;
    q.replyExpectCount = 0;
}

// The oldest flight's descriptors become the last answer's.
void RetireOldest(CommandQueue& q) {
    const uint32_t n = q.flights[0].expectCount;
    std::copy_n(q.expects, n, q.replyExpects);
    q.replyExpectCount = n;
    std::copy(q.expects + n, q.expects + q.expectCount, q.expects);
    q.expectCount -= n;
    std::copy(q.flights + 1, q.flights + q.flightCount, q.flights);
    --q.flightCount;
}

int32_t FromReceive(BridgeStatus status) {
    switch (status) {
        case BridgeStatus::kOk:
            return JSC_OK;
        case BridgeStatus::kTimedOut:
        case BridgeStatus::kTooMany:
        case BridgeStatus::kNoCount:
            return JSC_ERR_BAD_REPLY;
        default:
            return JSC_ERR_READ_FAILED;
    }
}

}  // namespace

void ClearQueue(CommandQueue& q) {
    EmptyCommandQueue(q);
}

void RollBackQueue(CommandQueue& q, const QueueMark& mark) {
    q.length = std::min(mark.length, q.length);
    q.expectCount = std::clamp(mark.expectCount, FlightExpects(q), q.expectCount);
    q.replyBytes = std::min(mark.replyBytes, q.replyBytes);
    q.error = mark.error;
}

int32_t WriteQueue(CommandQueue& q, Bridge& bridge, uint32_t limitMicros) {
    if (q.error != JSC_OK) {
        const int32_t status = q.error;
        DropBatch(q);
        return status;
    }
    const uint32_t answers = q.expectCount - FlightExpects(q);
    if (q.length == 0) {
        return answers == 0 ? JSC_OK : JSC_ERR_BAD_ARGUMENT;
    }
    if (answers > 0 && q.flightCount >= kQueueFlights) {
        DropBatch(q);
        return JSC_ERR_BAD_ARGUMENT;
    }
    // Bytes waiting before an exchange belong to none of ours; behind the
    // USB delay they would be read in place of the answer. Only a failure,
    // an open or a resync can leave bytes on their way: then the bridge is
    // asked, whatever it costs (on libftdi1 a USB read that waits out the
    // latency timer). In step, what it holds already is enough.
    if (answers > 0 && q.flightCount == 0) {
        uint32_t waiting = 0;
        const BridgeStatus looked =
            q.mayHoldStale != 0 ? bridge.Waiting(&waiting) : bridge.Buffered(&waiting);
        if (looked != BridgeStatus::kOk || waiting != 0) {
            static_cast<void>(DrainBridge(q, bridge));
            DropAll(q);
            return JSC_ERR_BAD_REPLY;
        }
        q.mayHoldStale = 0;
    }
    uint32_t put = 0;
    const uint32_t length = q.length;
    const BridgeStatus status = bridge.Write(std::span<const uint8_t>(q.bytes, length), &put);
    if (status != BridgeStatus::kOk || put != length) {
        DropAll(q);
        return JSC_ERR_WRITE_FAILED;
    }
    q.length = 0;
    if (answers > 0) {
        q.flights[q.flightCount++] = QueueFlight{answers, q.replyBytes, limitMicros};
        q.replyBytes = 0;
    }
    return JSC_OK;
}

int32_t ReceiveFlight(CommandQueue& q, Bridge& bridge, const TimeSource& time) {
    if (q.flightCount == 0) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const QueueFlight flight = q.flights[0];
    q.replyLen = 0;
    q.replyExpectCount = 0;
    const std::span<uint8_t> into(q.reply, flight.replyBytes);
    // With a newer answer behind it, the oldest is the first bytes to come.
    const BridgeStatus received = q.flightCount == 1
                                      ? bridge.Receive(into, flight.limitMicros)
                                      : bridge.ReceiveFirst(into, time, flight.limitMicros);
    const int32_t status = FromReceive(received);
    if (status != JSC_OK) {
        // What has come, or is still coming, must not be read as a later answer.
        static_cast<void>(DrainBridge(q, bridge));
        DropAll(q);
        return status;
    }
    RetireOldest(q);
    q.replyLen = flight.replyBytes;
    return JSC_OK;
}

int32_t ExchangeQueue(CommandQueue& q, Bridge& bridge, const TimeSource& time,
                      uint32_t limitMicros) {
    const bool answers = q.expectCount > FlightExpects(q);
    const int32_t status = WriteQueue(q, bridge, limitMicros);
    if (status != JSC_OK || !answers) {
        return status;
    }
    return ReceiveFlight(q, bridge, time);
}

int32_t DrainBridge(CommandQueue& q, Bridge& bridge) {
    uint32_t waiting = 0;
    if (bridge.Waiting(&waiting) != BridgeStatus::kOk) {
        return JSC_ERR_BAD_REPLY;
    }
    q.replyLen = 0;
    while (waiting > 0) {
        const uint32_t piece = std::min(waiting, kQueueBytes);
        uint32_t got = 0;
        if (bridge.Read(std::span<uint8_t>(q.reply, piece), &got) != BridgeStatus::kOk ||
            got != piece) {
            return JSC_ERR_READ_FAILED;
        }
        waiting -= piece;
    }
    return JSC_OK;
}

bool ReplyPart(const CommandQueue& q, uint32_t index, uint32_t* offset, uint32_t* descriptor) {
    if (index >= q.replyExpectCount) {
        return false;
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i < index; ++i) {
        at += ExpectedBytes(q.replyExpects[i]);
    }
    const uint32_t d = q.replyExpects[index];
    if (at + ExpectedBytes(d) > q.replyLen) {
        return false;
    }
    *offset = static_cast<uint32_t>(at);
    *descriptor = d;
    return true;
}

}  // namespace lp3
