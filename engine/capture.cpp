#include "engine/capture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/exchange.h"
#include "engine/pieces.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "engine/scan_blocks.h"
#include "engine/tap.h"

namespace lp3 {

// reads samples as ClockDelayedReads takes them; mayOverrun: clocks beyond
// reads + plain change nothing where they go.
int32_t ClockDelayedReadsUpTo(JSC_Handle* handle, uint32_t reads, uint32_t plain, bool mayOverrun);

namespace {

constexpr uint32_t kBitsPerCommand = 8;

// The delayed samples a capture ending outside the states that hold under
// clocks takes after its path: what the postamble, the exit bit and the
// path do not cover. Only the host's own idle clocks may bring them in
// there (in a shift state, where they shift the register as asked): JSC_ERR_BAD_ARGUMENT
// when they cannot.
int32_t ReadsOutsideHoldingStates(const JSC_ScanRoute* route, const ScanPlan& plan,
                                  uint32_t* reads) {
    *reads = 0;
    uint32_t path = 0;
    if (!MoveClocks(plan.exit1State, route->exitKind, route->endState, &path)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint64_t covered = uint64_t{plan.postamble} + path;
    *reads = plan.delay > covered ? static_cast<uint32_t>(plan.delay - covered) : 0;
    return *reads <= plan.idle ? JSC_OK : JSC_ERR_BAD_ARGUMENT;
}

// The idle clocks after a capture's path, with the delayed samples the
// data still needs. This and the other steps of every capture below are
// kept inline in the capture's stream builder and exchange: GCC takes them
// in by itself, clang would call each.
[[gnu::always_inline]] inline int32_t CaptureIdle(JSC_Handle* handle, const JSC_ScanRoute* route,
                                                  const ScanPlan& plan) {
    const uint32_t idle = plan.idle;
    const uint32_t d = plan.delay;
    const bool delayed = plan.postamble < d;
    if (delayed && HoldsUnderClocks(route->endState)) {
        // Clocks beyond the idle count change nothing in a state that holds.
        return ClockDelayedReadsUpTo(handle, d, idle > d ? idle - d : 0, true);
    }
    uint32_t reads = 0;
    if (delayed) {
        const int32_t status = ReadsOutsideHoldingStates(route, plan, &reads);
        if (status != JSC_OK) {
            return status;
        }
    }
    if (reads > 0) {
        return ClockDelayedReads(handle, reads, idle - reads);
    }
    return idle > 0 ? ClockConstantBits(handle, idle, 1, 0) : JSC_OK;
}

// The pin sample that opens a capture, the path in and the preamble.
[[gnu::always_inline]] inline int32_t CaptureHead(JSC_Handle* handle, const JSC_ScanRoute* route,
                                                  const ScanPlan& plan) {
    int32_t status = QueueFaultSample(handle, handle->block->tapState, PresenceWired(handle));
    if (status == JSC_OK) {
        status = MoveTap(handle, handle->block->tapState, route->entryKind, plan.shiftState, 0);
    }
    if (status == JSC_OK && plan.preamble > 0) {
        status = ClockConstantBits(handle, plan.preamble, 1, 0);
    }
    return status;
}

// After the data: enough captured clocks that N + D samples are taken from
// the first data clock on, the exit, the path and idle, and the fault
// inputs sampled again, so that a fault that rose during the data fails
// this scan.
[[gnu::always_inline]] inline int32_t CaptureTail(JSC_Handle* handle, const JSC_ScanRoute* route,
                                                  const ScanPlan& plan, uint8_t exitTdi,
                                                  uint32_t* exitAt) {
    const uint32_t q = plan.postamble;
    const uint32_t d = plan.delay;
    int32_t status = JSC_OK;
    if (q > 1) {
        const uint32_t clocks = q - 1;
        const uint32_t reads = std::min(d, clocks);
        status = ClockDelayedReads(handle, reads, clocks - reads);
    }
    *exitAt = QueueOf(handle).length;
    if (status == JSC_OK) {
        status = ClockTmsExit(handle, exitTdi, d >= q ? 1 : 0);
    }
    if (status == JSC_OK) {
        status = MoveTap(handle, plan.exit1State, route->exitKind, route->endState, d > q ? 1 : 0);
    }
    if (status == JSC_OK) {
        status = CaptureIdle(handle, route, plan);
    }
    return status == JSC_OK ? QueueClosingSample(handle, route->endState) : status;
}

// The sample that closes a piece of a long capture: the fault inputs seen
// after the piece's data, the TAP in its shift state.
int32_t CapturePieceEnd(JSC_Handle* handle, const ScanPlan& plan) {
    return QueueClosingSample(handle, plan.shiftState);
}

const ScanShape kCaptureShape{&CaptureHead, &CaptureTail, &CapturePieceEnd, true};

}  // namespace

int32_t BuildInOut(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                   uint32_t bitCount, DataSlots* slots) {
    const bool lastWithTms = plan.postamble == 0;
    const ScanSplit split = SplitScanBits(bitCount, lastWithTms, mpsse::ConstantBytes(0));
    int32_t status = CaptureHead(handle, route, plan);
    if (status == JSC_OK) {
        status = EmitDataSlots(handle, split, lastWithTms, 1, slots);
    }
    if (status == JSC_OK) {
        status = CaptureTail(handle, route, plan, split.last, &slots->exitAt);
    }
    return status;
}

bool IsSampleLength(uint32_t length) {
    return length == kPinSampleBytes || length == kPresenceSampleBytes;
}

int32_t CheckSample(JSC_Handle* handle, const uint8_t* bytes, uint32_t length) {
    uint8_t present = 1;
    const int32_t status = TakeFaultSample(handle, bytes, length, &present);
    return status == JSC_OK ? CheckSampledFaults(handle, present) : status;
}

namespace {

// Sends a built and filled stream, waits for its reply and checks the fault
// inputs sampled with it.
[[gnu::always_inline]] inline int32_t Exchange(JSC_Handle* handle, uint32_t endState,
                                               uint32_t bitCount, const QueueMark& mark) {
    const int32_t status = ExchangeRepetition(handle, endState, bitCount, mark);
    if (status != JSC_OK) {
        return status;
    }
    const CommandQueue& q = QueueOf(handle);
    if (q.replyExpectCount == 0 || (q.replyExpects[0] & kExpectKindMask) != kExpectFixed) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return CheckReplySamples(handle);
}

}  // namespace

int32_t CheckReplySamples(JSC_Handle* handle) {
    const CommandQueue& q = QueueOf(handle);
    uint32_t at = 0;
    for (uint32_t i = 0; i < q.replyExpectCount; ++i) {
        const uint32_t d = q.replyExpects[i];
        const uint32_t length = d & kExpectLengthMask;
        if ((d & kExpectKindMask) == kExpectFixed) {
            if (!IsSampleLength(length) || at + length > q.replyLen) {
                return JSC_ERR_BAD_ARGUMENT;
            }
            const int32_t status = CheckSample(handle, q.reply + at, length);
            if (status != JSC_OK) {
                handle->block->tapState = JSC_TAP_UNKNOWN;
                return status;
            }
        }
        at += ExpectedBytes(d);
    }
    return JSC_OK;
}

int32_t CheckCaptureShape(const CommandQueue& q, bool opensWithSample, uint64_t* samples) {
    *samples = 0;
    const uint32_t* d = q.replyExpects;
    const uint32_t n = q.replyExpectCount;
    uint32_t i = 0;
    uint64_t bytes = 0;
    if (opensWithSample) {
        if (n == 0 || (d[0] & kExpectKindMask) != kExpectFixed ||
            !IsSampleLength(d[0] & kExpectLengthMask)) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        bytes = d[0] & kExpectLengthMask;
        i = 1;
    }
    // A sample may close the answer; between, only data.
    const bool closes = n > i + 1 && (d[n - 1] & kExpectKindMask) == kExpectFixed;
    const uint32_t end = closes ? n - 1 : n;
    if (i >= end) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (closes) {
        bytes += d[n - 1] & kExpectLengthMask;
    }
    // One pass over the data: what the answer holds, and its samples.
    uint64_t count = 0;
    for (; i < end; ++i) {
        const uint32_t kind = d[i] & kExpectKindMask;
        const uint32_t length = d[i] & kExpectLengthMask;
        if (kind == kExpectBytes && length > 0) {
            count += uint64_t{length} * 8;
            bytes += length;
        } else if (kind == kExpectBits && length > 0 && length <= kBitsPerCommand) {
            count += length;
            bytes += 1;
        } else {
            return JSC_ERR_BAD_ARGUMENT;
        }
    }
    if (bytes > q.replyLen) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *samples = count;
    return JSC_OK;
}

int32_t ClockDelayedReadsUpTo(JSC_Handle* handle, uint32_t reads, uint32_t plain, bool mayOverrun) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    CommandQueue& q = QueueOf(handle);
    const QueueMark mark = MarkQueue(q);
    // Bit commands take 3 bytes for up to 8 samples, a byte command 3 and
    // one a byte. Samples read beyond those asked are dropped with the rest
    // beyond the capture; the clocks they take come out of the plain ones,
    // or are extra where extra clocks change nothing.
    const uint32_t whole = reads / 8;
    const uint32_t rest = reads % 8;
    const uint32_t bitCost = (whole + (rest > 0 ? 1 : 0)) * mpsse::kClockBitsSize;
    const uint32_t exactCost =
        mpsse::kClockBytesHeader + whole + (rest > 0 ? mpsse::kClockBitsSize : 0);
    const uint32_t extra = rest > 0 ? 8 - rest : 0;
    const bool roundUp = reads > 8 && rest > 0 && (mayOverrun || plain >= extra) &&
                         mpsse::kClockBytesHeader + whole + 1 < std::min(bitCost, exactCost);
    if (roundUp) {
        mpsse::EncodeClockBytes(q, mpsse::ConstantBytes(0xFF), 0, whole + 1, true);
        plain -= std::min(plain, extra);
    } else if (whole > 0 && exactCost < bitCost) {
        mpsse::EncodeClockBytes(q, mpsse::ConstantBytes(0xFF), 0, whole, true);
        if (rest > 0) {
            mpsse::EncodeClockBits(q, 0xFF, rest, true);
        }
    } else {
        for (uint32_t left = reads; left > 0;) {
            const uint32_t n = std::min(left, kBitsPerCommand);
            mpsse::EncodeClockBits(q, 0xFF, n, true);
            left -= n;
        }
    }
    int32_t status = Appended(q, mark);
    if (status == JSC_OK && plain > 0) {
        status = ClockConstantBits(handle, plain, 1, 0);
        if (status != JSC_OK) {
            RollBackQueue(q, mark);
        }
    }
    return status;
}

int32_t ClockDelayedReads(JSC_Handle* handle, uint32_t reads, uint32_t plain) {
    return ClockDelayedReadsUpTo(handle, reads, plain, false);
}

int32_t DeliverCapture(JSC_Handle* handle, uint32_t bitCount, uint32_t delay, CaptureSink& sink) {
    if (handle == nullptr || handle->block == nullptr || delay > JSC_LINK_DELAY_MAX) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const CommandQueue& q = QueueOf(handle);
    uint64_t samples = 0;
    int32_t status = CheckCaptureShape(q, true, &samples);
    // Fewer samples than the scan and its delay need: the reply does not
    // belong to this scan.
    if (status == JSC_OK && samples < uint64_t{bitCount} + delay) {
        status = JSC_ERR_BAD_ARGUMENT;
    }
    if (status == JSC_OK) {
        status = DeliverReply(q, sink);
    }
    if (status == JSC_OK) {
        FinishSink(sink);
    }
    return status;
}

int32_t UnpackScanReply(JSC_Handle* handle, void* inData, uint8_t wordBytes, uint32_t bitCount,
                        uint32_t delay) {
    if (handle == nullptr || inData == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    CaptureSink sink = MakeSink(inData, wordBytes, delay, bitCount);
    return DeliverCapture(handle, bitCount, delay, sink);
}

int32_t CaptureRepetition(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                          uint32_t bitCount, const mpsse::ByteSource& source, CaptureSink& sink) {
    QueueMark mark{};
    bool tooLong = false;
    int32_t status =
        BuildRepetition(handle, &BuildInOut, route, plan, bitCount, source, &mark, &tooLong);
    if (status != JSC_OK) {
        return status;
    }
    if (tooLong) {
        const PieceScan scan{route, &plan, bitCount, source, &kCaptureShape, true, &sink};
        return ScanInPieces(handle, scan);
    }
    status = Exchange(handle, route->endState, bitCount, mark);
    return status == JSC_OK ? DeliverCapture(handle, bitCount, plan.delay, sink) : status;
}

namespace {

// What every capture refuses before anything is sent: no words to store
// into, a capture of no bits (its reply could only be refused after the
// transfer), a link delay that cannot be dropped from the capture, and
// words the request cannot have.
int32_t CheckCaptureRequest(const JSC_Handle* handle, const JSC_ScanRoute* route,
                            const JSC_ScanRequest* request) {
    if (request->inData == nullptr || request->bitCount == 0 ||
        CheckLinkDelay(handle, JSC_LINK_DELAY_MAX) != JSC_OK) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return CheckRequestExtent(route, request, true);
}

// A capture ending where clocks move the TAP on or shift the register gets
// its delayed samples from the postamble and the path alone, or from the
// host's idle clocks in a shift state; otherwise it is refused here.
int32_t CheckDelayedSamples(const JSC_ScanRoute* route, const ScanPlan& plan) {
    if (plan.postamble >= plan.delay || HoldsUnderClocks(route->endState)) {
        return JSC_OK;
    }
    uint32_t reads = 0;
    return ReadsOutsideHoldingStates(route, plan, &reads);
}

}  // namespace

int32_t PlanCapture(const JSC_Handle* handle, const JSC_ScanRoute* route,
                    const JSC_ScanRequest* request, ScanPlan* plan) {
    int32_t status = PlanScan(handle, route, request, true, plan);
    if (status == JSC_OK) {
        status = CheckCaptureRequest(handle, route, request);
    }
    if (status == JSC_OK) {
        status = CheckIdleInEndState(route, plan->idle);
    }
    return status == JSC_OK ? CheckDelayedSamples(route, *plan) : status;
}

int32_t JSC_CALL ScanInOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                           const JSC_ScanRequest* request) {
    ScanPlan plan{};
    int32_t status = PlanCapture(handle, route, request, &plan);
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    return EachRepetition(route, request, [&](const void* out, void* in) {
        CaptureSink sink = MakeSink(in, plan.wordBytes, plan.delay, request->bitCount);
        return CaptureRepetition(handle, route, plan, request->bitCount,
                                 mpsse::WordBytes(out, plan.wordBytes), sink);
    });
}

// One repetition of a read and write-back. A capture that fits one transfer
// is delivered into the queue's own reply, shifted back from there and only
// then stored, so that the caller's words change only once the value is
// back. A longer one is delivered into the caller's words piece by piece
// and shifted back from them.
int32_t RestoreRepetition(JSC_Handle* handle, const RestorePlan& restore, void* buffer) {
    const JSC_ScanRoute* readRoute = &restore.readRoute;
    const ScanPlan& readPlan = restore.read;
    const JSC_ScanRoute* writeRoute = &restore.writeRoute;
    const ScanPlan& writePlan = restore.write;
    const uint32_t bits = restore.bits;
    CommandQueue& q = QueueOf(handle);
    const uint64_t bytes = (uint64_t{bits} + 7) / 8;
    // A capture that fits one transfer fits its reply; one that does not
    // goes in pieces, and the sink moves to the caller's words below.
    const bool inReply = bytes <= kQueueBytes;
    // Ones go in; the capture replaces them.
    CaptureSink sink = inReply ? MakeSink(q.reply, 1, readPlan.delay, bits)
                               : MakeSink(buffer, readPlan.wordBytes, readPlan.delay, bits);
    QueueMark mark{};
    bool tooLong = false;
    int32_t status = BuildRepetition(handle, &BuildInOut, readRoute, readPlan, bits,
                                     mpsse::ConstantBytes(0xFF), &mark, &tooLong);
    if (status != JSC_OK) {
        return status;
    }
    if (tooLong) {
        // Pieces overwrite the reply: the capture goes to the caller's words.
        sink = MakeSink(buffer, readPlan.wordBytes, readPlan.delay, bits);
        const PieceScan scan{readRoute,      &readPlan, bits, mpsse::ConstantBytes(0xFF),
                             &kCaptureShape, true,      &sink};
        status = ScanInPieces(handle, scan);
    } else {
        status = Exchange(handle, readRoute->endState, bits, mark);
        if (status == JSC_OK) {
            status = DeliverCapture(handle, bits, readPlan.delay, sink);
        }
    }
    if (status != JSC_OK) {
        return status;
    }
    const bool held = sink.words == q.reply;
    const mpsse::ByteSource value =
        held ? mpsse::WordBytes(q.reply, 1) : mpsse::WordBytes(buffer, readPlan.wordBytes);
    // The write-back's answer, its fault sample, lands over the first bytes
    // of a capture held in the reply: they are kept aside meanwhile.
    static_assert(kPresenceSampleBytes >= kPinSampleBytes);
    std::array<uint8_t, kPresenceSampleBytes> head{};
    std::copy_n(q.reply, head.size(), head.begin());
    status = ShiftBackRepetition(handle, writeRoute, writePlan, bits, value);
    std::copy(head.begin(), head.end(), q.reply);
    if (status == JSC_OK && held) {
        StoreWordBytes(buffer, readPlan.wordBytes, q.reply, static_cast<uint32_t>(bytes));
    }
    return status;
}

int32_t PlanRestore(const JSC_Handle* handle, const JSC_ScanRoute* route,
                    const JSC_ScanRequest* request, RestorePlan* restore) {
    if (handle == nullptr || route == nullptr || request == nullptr || request->inData == nullptr ||
        handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const bool instruction = route->scanRegister == JSC_REGISTER_INSTRUCTION;
    // Read into Pause, so that the value goes back without a new Capture.
    JSC_ScanRoute& readRoute = restore->readRoute;
    readRoute = *route;
    readRoute.exitKind = JSC_PATH_DIRECT;
    readRoute.endState = instruction ? JSC_TAP_PAUSE_IR : JSC_TAP_PAUSE_DR;
    readRoute.idleMode = JSC_IDLE_FROM_ARG;
    JSC_ScanRoute& writeRoute = restore->writeRoute;
    writeRoute = *route;
    writeRoute.entryKind = JSC_PATH_DIRECT;
    // Register 0 means the data register; the write-back names it so that
    // its entry kind is allowed.
    if (writeRoute.scanRegister == JSC_REGISTER_NONE) {
        writeRoute.scanRegister = JSC_REGISTER_DATA;
    }
    writeRoute.flushMode = JSC_FLUSH_WRITE;
    // The whole request is checked before anything is sent; the caller's
    // words are neither read nor written before a repetition has put the
    // value back.
    const uint32_t bits = request->bitCount;
    restore->bits = bits;
    JSC_ScanRequest read = *request;
    read.outData = request->inData;
    const JSC_ScanRequest write{1, 0, bits, request->fillValue, request->inData, nullptr};
    int32_t status = PlanScan(handle, route, &read, true, &restore->read);
    if (status == JSC_OK) {
        status = PlanScan(handle, &readRoute, &read, true, &restore->read);
    }
    if (status == JSC_OK) {
        status = PlanScan(handle, &writeRoute, &write, true, &restore->write);
    }
    if (status == JSC_OK) {
        status = CheckIdleInEndState(&writeRoute, restore->write.idle);
    }
    return status == JSC_OK ? CheckCaptureRequest(handle, route, &read) : status;
}

int32_t JSC_CALL ScanInRestore(JSC_Handle* handle, const JSC_ScanRoute* route,
                               const JSC_ScanRequest* request) {
    RestorePlan restore{};
    int32_t status = PlanRestore(handle, route, request, &restore);
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    const uint32_t words = WordsForBits(route, restore.bits);
    void* buffer = request->inData;
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        status = RestoreRepetition(handle, restore, buffer);
        if (status != JSC_OK) {
            return status;
        }
        buffer = AdvanceWords(route, buffer, words);
    }
    return JSC_OK;
}

}  // namespace lp3
