#include "engine/pieces.h"

#include <algorithm>

#include "engine/exchange.h"
#include "engine/scan_blocks.h"

namespace lp3 {

namespace {

// Bytes a closing part takes, tried where it will go and dropped again;
// JSC_ERR_BAD_ARGUMENT when it is refused or does not fit there.
int32_t TrySize(JSC_Handle* handle, const PieceScan& scan, bool last, uint32_t* size) {
    CommandQueue& q = QueueOf(handle);
    const QueueMark mark = MarkQueue(q);
    int32_t status = JSC_OK;
    if (last) {
        uint32_t exitAt = 0;
        status = scan.shape->tail(handle, scan.route, *scan.plan, 0, &exitAt);
    } else if (scan.shape->pieceEnd != nullptr) {
        status = scan.shape->pieceEnd(handle, *scan.plan);
    }
    if (status == JSC_OK) {
        mpsse::EncodeSimple(q, mpsse::kSendImmediate);
        status = QueueError(q);
    }
    *size = q.length - mark.length;
    RollBackQueue(q, mark);
    return status;
}

// The head, and the sizes of the tail and of a piece's end, behind what is
// staged; when they do not fit there, the staged bytes go first.
int32_t BeginPieces(JSC_Handle* handle, const PieceScan& scan, uint32_t* tailSize,
                    uint32_t* endSize) {
    CommandQueue& q = QueueOf(handle);
    for (;;) {
        const QueueMark start = MarkQueue(q);
        ForgetFull(q);
        int32_t status = scan.shape->head(handle, scan.route, *scan.plan);
        if (status == JSC_OK) {
            status = TrySize(handle, scan, true, tailSize);
        }
        if (status == JSC_OK) {
            status = TrySize(handle, scan, false, endSize);
        }
        if (status == JSC_OK) {
            status = QueueError(q);
        }
        // Room for the head, one data byte and the tail.
        const bool room = QueueRoom(q) >= *tailSize + *endSize + 2 * mpsse::kClockBytesHeader + 1;
        if (status == JSC_OK && room) {
            return CheckInStep(handle, start);
        }
        const bool full = QueueIsFull(q) || status == JSC_OK;
        RollBackQueue(q, start);
        if (!full) {
            return status;
        }
        if (start.length == 0) {
            // Head and tail alone exceed a transfer.
            return JSC_ERR_BAD_ARGUMENT;
        }
        status = CheckInStep(handle, start);
        if (status == JSC_OK) {
            status = SendBatch(handle, 0);
        }
        if (status != JSC_OK) {
            return status;
        }
    }
}

// After a failure the answers still on their way are read away, so that
// the probe stays in step; the first of them that does not come as due
// answers its status.
int32_t AbandonFlights(JSC_Handle* handle) {
    while (QueueOf(handle).flightCount > 0) {
        const int32_t status = ReceiveBatch(handle);
        if (status != JSC_OK) {
            handle->block->tapState = JSC_TAP_UNKNOWN;
            return status;
        }
    }
    return JSC_OK;
}

// Reads the oldest piece's answer, checks its samples and what it holds,
// and delivers its data.
int32_t TakePiece(JSC_Handle* handle, const PieceScan& scan, bool first) {
    int32_t status = ReceiveBatch(handle);
    if (status != JSC_OK) {
        handle->block->tapState = JSC_TAP_UNKNOWN;
        return status;
    }
    status = CheckReplySamples(handle);
    if (status != JSC_OK) {
        // Read ahead of the piece behind it, the answer took the first bytes
        // that came: with some of its own lost on the way, the newer piece's
        // data sit where its samples should be. A fault is believed only
        // once the answers behind it came in full.
        const int32_t behind = AbandonFlights(handle);
        return behind != JSC_OK ? behind : status;
    }
    // A scan without capture answers only the sample that closes it.
    if (scan.sink == nullptr) {
        return status;
    }
    uint64_t samples = 0;
    status = CheckCaptureShape(QueueOf(handle), first, &samples);
    return status == JSC_OK ? DeliverReply(QueueOf(handle), *scan.sink) : status;
}

int32_t SendPiece(JSC_Handle* handle, uint32_t state, uint64_t bits) {
    handle->block->tapState = state;
    const auto limit = static_cast<uint32_t>(
        ReplyTimeout(handle, static_cast<uint32_t>(std::min<uint64_t>(bits, UINT32_MAX))));
    const int32_t status = SendBatch(handle, limit);
    if (status != JSC_OK) {
        handle->block->tapState = JSC_TAP_UNKNOWN;
    }
    return status;
}

// The answers behind the last piece, oldest first.
int32_t TakeRest(JSC_Handle* handle, const PieceScan& scan, bool* first) {
    while (QueueOf(handle).flightCount > 0) {
        const int32_t status = TakePiece(handle, scan, *first);
        *first = false;
        if (status != JSC_OK) {
            AbandonFlights(handle);
            return status;
        }
    }
    return JSC_OK;
}

}  // namespace

int32_t ScanInPieces(JSC_Handle* handle, const PieceScan& scan) {
    CommandQueue& q = QueueOf(handle);
    const ScanPlan& plan = *scan.plan;
    const bool capture = scan.sink != nullptr;
    uint32_t tailSize = 0;
    uint32_t endSize = 0;
    int32_t status = BeginPieces(handle, scan, &tailSize, &endSize);
    if (status != JSC_OK) {
        return status;
    }
    // From here the request is taken: the caller's words are read.
    const bool lastWithTms = plan.postamble == 0;
    const ScanSplit split = SplitScanBits(scan.bitCount, lastWithTms, scan.source);
    const uint32_t bitsSize = split.bits > 0 ? mpsse::kClockBitsSize : 0;
    uint32_t first = 0;
    uint32_t left = split.bytes;
    bool firstAnswer = true;
    for (;;) {
        const QueueMark piece = MarkQueue(q);
        const uint32_t room = QueueRoom(q);
        const uint32_t header = left > 0 ? mpsse::kClockBytesHeader : 0;
        if (uint64_t{left} + header + bitsSize + tailSize <= room) {
            break;
        }
        // A middle piece: as many whole bytes as leave room for its end.
        const uint32_t spare = room - std::min(room, mpsse::kClockBytesHeader + endSize);
        const uint32_t chunk = std::min({spare, left, mpsse::kMaxBytesPerCommand});
        if (chunk > 0) {
            mpsse::EncodeClockBytes(q, scan.source, first, chunk, capture);
        }
        if (scan.shape->pieceEnd != nullptr) {
            status = scan.shape->pieceEnd(handle, plan);
        }
        mpsse::EncodeSimple(q, mpsse::kSendImmediate);
        status = status == JSC_OK ? QueueError(q) : status;
        if (status == JSC_OK) {
            status = SendPiece(handle, plan.shiftState, uint64_t{chunk} * 8);
        }
        // Piece k's answer once piece k + 1 is on its way.
        if (status == JSC_OK && capture && q.flightCount == kQueueFlights) {
            status = TakePiece(handle, scan, firstAnswer);
            firstAnswer = false;
        }
        if (status != JSC_OK) {
            RollBackQueue(q, piece);
            AbandonFlights(handle);
            return status;
        }
        first += chunk;
        left -= chunk;
    }
    // The last piece: the rest of the data and the tail.
    const QueueMark last = MarkQueue(q);
    if (left > 0) {
        mpsse::EncodeClockBytes(q, scan.source, first, left, capture);
    }
    if (split.bits > 0) {
        mpsse::EncodeClockBits(q, mpsse::ByteAt(scan.source, split.bytes), split.bits, capture);
    }
    uint32_t exitAt = 0;
    status = scan.shape->tail(handle, scan.route, plan, split.last, &exitAt);
    mpsse::EncodeSimple(q, mpsse::kSendImmediate);
    status = status == JSC_OK ? QueueError(q) : status;
    if (status == JSC_OK && (capture || scan.sendNow)) {
        status = SendPiece(handle, scan.route->endState, uint64_t{left} * 8 + split.bits + 64);
    } else if (status == JSC_OK) {
        handle->block->tapState = scan.route->endState;
    }
    if (status == JSC_OK && q.flightCount > 0) {
        status = TakeRest(handle, scan, &firstAnswer);
    }
    if (status != JSC_OK) {
        RollBackQueue(q, last);
        AbandonFlights(handle);
        return status;
    }
    if (capture) {
        // Fewer samples than the scan and its delay need: the answers were
        // not this scan's.
        if (scan.sink->received < uint64_t{scan.bitCount} + plan.delay) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        FinishSink(*scan.sink);
    }
    return JSC_OK;
}

}  // namespace lp3
