#include "engine/deferred.h"

#include <algorithm>

#include "engine/capture.h"
#include "engine/clock.h"
#include "engine/exchange.h"
#include "engine/operations.h"
#include "engine/scan.h"
#include "protocol/mpsse.h"
#include "queue/delivery.h"

namespace lp3 {

namespace {

// No command of the bridge: it answers mpsse::kBadCommandAnswer and the
// byte itself.
constexpr uint8_t kMarkCommand = 0xAB;
// Room a run of clocks takes beyond its data bytes: a divisor either side
// and the send-immediate.
constexpr uint32_t kClockRunExtra = 16;

DeferredCaptures& Deferred(JSC_Handle* handle) {
    return handle->block->deferred;
}

DeferredBatch& Building(DeferredCaptures& d) {
    return d.batches[d.batchCount - 1];
}

uint32_t RingUsed(const DeferredCaptures& d) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < d.batchCount; ++i) {
        used += d.batches[i].count;
    }
    return used;
}

uint32_t NextSlot(const DeferredCaptures& d) {
    const DeferredBatch& b = d.batches[d.batchCount - 1];
    return (b.first + b.count) % kDeferredCaptures;
}

// Expected answers of the batch being built.
uint32_t BuildingExpects(const CommandQueue& q) {
    uint32_t inFlight = 0;
    for (uint32_t i = 0; i < q.flightCount; ++i) {
        inFlight += q.flights[i].expectCount;
    }
    return q.expectCount - inFlight;
}

void CloseBatching(JSC_Handle* handle) {
    Deferred(handle).batchCount = 0;
    QueueOf(handle).keepMark = 0;
}

// The first failure is kept. Batching ends: the answers still on their way
// are read away so that the probe stays in step (a probe out of step is
// drained by its resynchronisation), what was not written is dropped, and
// no capture of a batch not yet delivered is delivered.
int32_t Fail(JSC_Handle* handle, int32_t status) {
    DeferredCaptures& d = Deferred(handle);
    if (d.failure == JSC_OK) {
        d.failure = status;
    }
    CloseBatching(handle);
    CommandQueue& q = QueueOf(handle);
    while (q.flightCount > 0 && handle->block->outOfStep == 0 && ReceiveBatch(handle) == JSC_OK) {
    }
    ClearQueue(q);
    handle->block->tapState = JSC_TAP_UNKNOWN;
    return status;
}

// The first batch takes what is staged; staged streams that leave no room
// for its mark go out first.
[[nodiscard]] int32_t OpenBatching(JSC_Handle* handle) {
    DeferredCaptures& d = Deferred(handle);
    if (d.batchCount != 0) {
        return JSC_OK;
    }
    CommandQueue& q = QueueOf(handle);
    if (q.length + kMarkBytes > kQueueBytes) {
        const int32_t status = WriteBatch(handle, 0);
        if (status != JSC_OK) {
            return Fail(handle, status);
        }
    }
    d.batches[0] = DeferredBatch{0, 0};
    d.batchCount = 1;
    q.keepMark = 1;
    return JSC_OK;
}

// The mark closes the answer: anything else there means bytes were lost or
// came in excess, and the bridge's answers are out of step with ours.
int32_t CheckMark(JSC_Handle* handle) {
    const CommandQueue& q = QueueOf(handle);
    const uint32_t n = q.replyExpectCount;
    const bool shaped =
        n > 0 && q.replyExpects[n - 1] == (kExpectFixed | kMarkBytes) && q.replyLen >= kMarkBytes;
    if (shaped && q.reply[q.replyLen - 2] == mpsse::kBadCommandAnswer &&
        q.reply[q.replyLen - 1] == kMarkCommand) {
        return JSC_OK;
    }
    handle->block->outOfStep = 1;
    static_cast<void>(DrainReplies(handle));
    return JSC_ERR_BAD_REPLY;
}

// Data samples the answers [index, index + count) hold.
uint64_t DataSamples(const CommandQueue& q, uint32_t index, uint32_t count) {
    uint64_t samples = 0;
    for (uint32_t k = index; k < index + count; ++k) {
        const uint32_t descriptor = q.replyExpects[k];
        const uint32_t length = descriptor & kExpectLengthMask;
        switch (descriptor & kExpectKindMask) {
            case kExpectBytes:
                samples += uint64_t{length} * 8;
                break;
            case kExpectBits:
                samples += length;
                break;
            default:
                break;
        }
    }
    return samples;
}

// The answer must be the batch's: its captures' answers, each with the
// samples its capture and link delay need, then the mark. Then every pin
// sample in it, in the order they were taken. Nothing is delivered before
// all of it is checked.
int32_t CheckBatch(JSC_Handle* handle, const DeferredBatch& batch) {
    const DeferredCaptures& d = Deferred(handle);
    const CommandQueue& q = QueueOf(handle);
    uint32_t index = 0;
    for (uint32_t i = 0; i < batch.count; ++i) {
        const DeferredCapture& c = d.ring[(batch.first + i) % kDeferredCaptures];
        if (index + c.expects >= q.replyExpectCount) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        const bool data = c.kind != DeferredKind::kWriteBack;
        if (data && DataSamples(q, index, c.expects) < uint64_t{c.bitCount} + c.delay) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        index += c.expects;
    }
    if (index + 1 != q.replyExpectCount) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < index; ++i) {
        const uint32_t descriptor = q.replyExpects[i];
        if ((descriptor & kExpectKindMask) == kExpectFixed) {
            const int32_t status =
                CheckSample(handle, q.reply + at, descriptor & kExpectLengthMask);
            if (status != JSC_OK) {
                return status;
            }
        }
        at += ExpectedBytes(descriptor);
    }
    return JSC_OK;
}

// One capture's data answers from *index on into its words; the answer
// was checked to hold them.
void DeliverOne(const CommandQueue& q, const DeferredCapture& c, uint32_t* index, uint32_t* at) {
    CaptureSink sink = MakeSink(c.words, c.wordBytes, c.delay, c.bitCount);
    for (uint32_t k = 0; k < c.expects; ++k, ++*index) {
        const uint32_t descriptor = q.replyExpects[*index];
        const uint32_t length = descriptor & kExpectLengthMask;
        if ((descriptor & kExpectKindMask) == kExpectBytes) {
            SinkBytes(sink, q.reply + *at, length);
        } else if ((descriptor & kExpectKindMask) == kExpectBits) {
            // The bridge shifts captured bits in from the top of the byte.
            SinkBits(sink, uint32_t{q.reply[*at]} >> (8 - length), length);
        }
        *at += ExpectedBytes(descriptor);
    }
    FinishSink(sink);
}

// The captures of a checked answer, in the order they were queued.
void DeliverBatch(JSC_Handle* handle, const DeferredBatch& batch) {
    DeferredCaptures& d = Deferred(handle);
    const CommandQueue& q = QueueOf(handle);
    uint32_t index = 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < batch.count; ++i) {
        const DeferredCapture& c = d.ring[(batch.first + i) % kDeferredCaptures];
        if (c.kind == DeferredKind::kWriteBack) {
            for (uint32_t k = 0; k < c.expects; ++k, ++index) {
                at += ExpectedBytes(q.replyExpects[index]);
            }
            StoreWordBytes(c.words, c.wordBytes, d.held, d.heldBytes);
        } else {
            DeliverOne(q, c, &index, &at);
            if (c.kind == DeferredKind::kHold) {
                d.heldBytes = (c.bitCount + 7) / 8;
            }
        }
        d.delivered += c.kind == DeferredKind::kHold ? 0 : 1;
    }
}

// Reads the oldest batch's answer, checks it whole and delivers its
// captures.
int32_t TakeOldest(JSC_Handle* handle) {
    int32_t status = ReceiveBatch(handle);
    if (status == JSC_OK) {
        status = CheckMark(handle);
    }
    DeferredCaptures& d = Deferred(handle);
    const DeferredBatch batch = d.batches[0];
    if (status == JSC_OK) {
        status = CheckBatch(handle, batch);
    }
    if (status != JSC_OK) {
        return Fail(handle, status);
    }
    DeliverBatch(handle, batch);
    std::copy(d.batches + 1, d.batches + d.batchCount, d.batches);
    --d.batchCount;
    return JSC_OK;
}

// Room for one more capture: the batch being built goes out, or the oldest
// answer is taken. *alone when there is nothing left to make room with.
int32_t MakeRoom(JSC_Handle* handle, bool* alone) {
    *alone = false;
    const CommandQueue& q = QueueOf(handle);
    if (q.length > 0) {
        return WriteDeferredBatch(handle);
    }
    if (q.flightCount > 0) {
        return TakeOldest(handle);
    }
    *alone = true;
    return JSC_OK;
}

bool BatchFull(JSC_Handle* handle) {
    const DeferredCaptures& d = Deferred(handle);
    return RingUsed(d) >= kDeferredCaptures ||
           BuildingExpects(QueueOf(handle)) > kDeferredBatchExpects;
}

// Builds one capture's stream into the batch being built and records it;
// a batch that is full goes out first. *tooLong for a stream that does not
// fit one transfer even alone (nothing is in flight or built then).
int32_t QueueCapture(JSC_Handle* handle, RepetitionBuilder build, const JSC_ScanRoute* route,
                     const ScanPlan& plan, uint32_t bitCount, const mpsse::ByteSource& source,
                     DeferredCapture record, bool* tooLong) {
    CommandQueue& q = QueueOf(handle);
    DeferredCaptures& d = Deferred(handle);
    *tooLong = false;
    for (;;) {
        const QueueMark mark = MarkQueue(q);
        ForgetFull(q);
        DataSlots slots{};
        int32_t status =
            RingUsed(d) < kDeferredCaptures ? build(handle, route, plan, bitCount, &slots) : JSC_OK;
        if (status == JSC_OK) {
            status = QueueError(q);
        }
        const bool full = QueueIsFull(q) || (status == JSC_OK && BatchFull(handle));
        if (status == JSC_OK && !full) {
            FillScanData(handle, slots, source);
            record.expects = static_cast<uint16_t>(q.expectCount - mark.expectCount);
            d.ring[NextSlot(d)] = record;
            ++Building(d).count;
            handle->block->tapState = route->endState;
            return JSC_OK;
        }
        RollBackQueue(q, mark);
        if (!full) {
            return status;
        }
        status = MakeRoom(handle, tooLong);
        if (status != JSC_OK || *tooLong) {
            return status;
        }
    }
}

// A capture too long for one transfer runs as ScanInOut runs it,
// once everything before it is settled, and counts as a batch of its own.
template <typename Run>
int32_t RunAlone(JSC_Handle* handle, Run run) {
    int32_t status = SettleDeferred(handle);
    if (status != JSC_OK) {
        return status;
    }
    status = run();
    if (status != JSC_OK) {
        return Fail(handle, status);
    }
    ++Deferred(handle).delivered;
    return JSC_OK;
}

uint8_t DelayOf(const ScanPlan& plan) {
    return static_cast<uint8_t>(plan.delay);
}

// The read of a read and restore, then its write-back opening the next
// batch.
int32_t DeferRestore(JSC_Handle* handle, const RestorePlan& restore, void* words) {
    DeferredCaptures& d = Deferred(handle);
    const uint32_t bits = restore.bits;
    const DeferredCapture read{d.held, bits, 0, 1, DelayOf(restore.read), DeferredKind::kHold};
    bool tooLong = false;
    int32_t status = QueueCapture(handle, &BuildInOut, &restore.readRoute, restore.read, bits,
                                  mpsse::ConstantBytes(0xFF), read, &tooLong);
    if (status != JSC_OK || tooLong) {
        return status != JSC_OK
                   ? status
                   : RunAlone(handle, [&] { return RestoreRepetition(handle, restore, words); });
    }
    // The write-back needs the value: the read's batch is answered now.
    status = SettleDeferred(handle);
    if (status != JSC_OK) {
        return status;
    }
    status = OpenBatching(handle);
    if (status != JSC_OK) {
        return status;
    }
    const DeferredCapture check{
        words, bits, 0, restore.read.wordBytes, 0, DeferredKind::kWriteBack};
    status = QueueCapture(handle, &BuildCheckedOut, &restore.writeRoute, restore.write, bits,
                          mpsse::WordBytes(d.held, 1), check, &tooLong);
    if (status == JSC_OK && tooLong) {
        // Settled already: the write-back alone, checked at once.
        status = RunAlone(handle, [&] {
            const int32_t shifted = ShiftBackRepetition(handle, &restore.writeRoute, restore.write,
                                                        bits, mpsse::WordBytes(d.held, 1));
            if (shifted == JSC_OK) {
                StoreWordBytes(words, restore.read.wordBytes, d.held, d.heldBytes);
            }
            return shifted;
        });
    }
    return status;
}

// One repetition of a deferred ScanInOut.
int32_t DeferCapture(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                     uint32_t bits, const void* out, void* in) {
    const int32_t opened = OpenBatching(handle);
    if (opened != JSC_OK) {
        return opened;
    }
    const mpsse::ByteSource source = mpsse::WordBytes(out, plan.wordBytes);
    const DeferredCapture record{
        in, bits, 0, plan.wordBytes, DelayOf(plan), DeferredKind::kCapture};
    bool tooLong = false;
    const int32_t status =
        QueueCapture(handle, &BuildInOut, route, plan, bits, source, record, &tooLong);
    if (status != JSC_OK || !tooLong) {
        return status;
    }
    return RunAlone(handle, [&] {
        CaptureSink sink = MakeSink(in, plan.wordBytes, plan.delay, bits);
        return CaptureRepetition(handle, route, plan, bits, source, sink);
    });
}

// A kept failure is answered again, without queuing; else the probe must
// be ready to be driven.
int32_t ReadyToQueue(JSC_Handle* handle) {
    const int32_t kept = Deferred(handle).failure;
    return kept != JSC_OK ? kept : CheckProbeReady(handle);
}

}  // namespace

bool DeferredPending(const ProbeBlock& block) {
    const DeferredCaptures& d = block.deferred;
    return d.queued > 0 || d.failure != JSC_OK || d.batchCount > 0;
}

bool DeferredOpen(const ProbeBlock& block) {
    return block.deferred.batchCount > 0;
}

int32_t WriteDeferredBatch(JSC_Handle* handle) {
    CommandQueue& q = QueueOf(handle);
    if (q.length == 0) {
        return JSC_OK;
    }
    if (q.flightCount >= kQueueFlights) {
        const int32_t status = TakeOldest(handle);
        if (status != JSC_OK) {
            return status;
        }
    }
    q.keepMark = 0;
    uint8_t* at = QueueReserve(q, 1);
    if (at != nullptr) {
        *at = kMarkCommand;
    }
    QueueExpect(q, kExpectFixed, kMarkBytes);
    mpsse::EncodeSimple(q, mpsse::kSendImmediate);
    int32_t status = QueueError(q);
    if (status == JSC_OK) {
        // Eight clocks for every command byte bound what the batch runs.
        status = WriteBatch(handle, static_cast<uint32_t>(ReplyTimeout(handle, q.length * 8)));
    }
    if (status != JSC_OK) {
        return Fail(handle, status);
    }
    q.keepMark = 1;
    DeferredCaptures& d = Deferred(handle);
    d.batches[d.batchCount] = DeferredBatch{NextSlot(d), 0};
    ++d.batchCount;
    return JSC_OK;
}

int32_t SettleDeferred(JSC_Handle* handle) {
    if (!DeferredOpen(*handle->block)) {
        return JSC_OK;
    }
    int32_t status = WriteDeferredBatch(handle);
    while (status == JSC_OK && QueueOf(handle).flightCount > 0) {
        status = TakeOldest(handle);
    }
    if (status == JSC_OK) {
        CloseBatching(handle);
    }
    return status;
}

void AbandonDeferred(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr || !DeferredPending(*handle->block)) {
        return;
    }
    CommandQueue& q = QueueOf(handle);
    if (DeferredOpen(*handle->block)) {
        while (q.flightCount > 0 && ReceiveBatch(handle) == JSC_OK) {
        }
        if (q.length > 0) {
            handle->block->tapState = JSC_TAP_UNKNOWN;
        }
        ClearQueue(q);
    }
    handle->block->deferred = DeferredCaptures{};
}

int32_t JSC_CALL DeferScanInOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                                const JSC_ScanRequest* request) {
    ScanPlan plan{};
    int32_t status = PlanCapture(handle, route, request, &plan);
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = ReadyToQueue(handle);
    if (status != JSC_OK) {
        return status;
    }
    return EachRepetition(route, request, [&](const void* out, void* in) {
        const int32_t queued = DeferCapture(handle, route, plan, request->bitCount, out, in);
        Deferred(handle).queued += queued == JSC_OK ? 1 : 0;
        return queued;
    });
}

int32_t JSC_CALL DeferScanInRestore(JSC_Handle* handle, const JSC_ScanRoute* route,
                                    const JSC_ScanRequest* request) {
    RestorePlan restore{};
    int32_t status = PlanRestore(handle, route, request, &restore);
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = ReadyToQueue(handle);
    if (status != JSC_OK) {
        return status;
    }
    const uint32_t words = WordsForBits(route, restore.bits);
    void* buffer = request->inData;
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        status = OpenBatching(handle);
        if (status == JSC_OK) {
            status = DeferRestore(handle, restore, buffer);
        }
        if (status != JSC_OK) {
            return status;
        }
        ++Deferred(handle).queued;
        buffer = AdvanceWords(route, buffer, words);
    }
    return JSC_OK;
}

int32_t JSC_CALL SyncDeferred(JSC_Handle* handle, uint32_t* delivered) {
    if (handle == nullptr || delivered == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    static_cast<void>(SettleDeferred(handle));
    DeferredCaptures& d = Deferred(handle);
    *delivered = d.delivered;
    const int32_t status = d.failure;
    d.queued = 0;
    d.delivered = 0;
    d.failure = JSC_OK;
    d.heldBytes = 0;
    return status;
}

int32_t JSC_CALL RunTestClocksDeferred(JSC_Handle* handle, uint32_t count) {
    if (handle == nullptr || handle->block == nullptr || !DeferredOpen(*handle->block) ||
        count == 0) {
        return RunTestClocks(handle, count);
    }
    // Run by run, each behind the batch when it fits there.
    for (uint32_t left = count; left > 0;) {
        const uint32_t run = std::min(left, kMaxClocksPerRun);
        if (QueueRoom(QueueOf(handle)) < run / 8 + kClockRunExtra) {
            const int32_t written = WriteDeferredBatch(handle);
            if (written != JSC_OK) {
                return written;
            }
        }
        const int32_t status = RunTestClocks(handle, run);
        if (status != JSC_OK) {
            return status;
        }
        left -= run;
    }
    return JSC_OK;
}

}  // namespace lp3
