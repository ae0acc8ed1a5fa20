#include <algorithm>
#include <cstring>

#include "engine/pins.h"
#include "engine/scan.h"
#include "engine/scan_blocks.h"
#include "engine/tap.h"
#include "transport/buffers.h"

namespace lp3 {

namespace {

constexpr uint32_t kDelayedChunk = 6;

// Delayed samples go out in commands of 6 while more than 5 remain, then
// one command for the rest.
uint32_t DelayedChunk(uint32_t left) {
    return left > kDelayedChunk - 1 ? kDelayedChunk : left;
}

uint32_t DelayedChunks(uint32_t reads) {
    uint32_t chunks = 0;
    for (uint32_t left = reads; left > 0; left -= DelayedChunk(left)) {
        ++chunks;
    }
    return chunks;
}

// The postamble clocks: as many of them captured as the link delay needs.
int32_t EmitCapturedPostamble(JSC_Handle* handle, const ScanPlan& plan) {
    const uint32_t clocks = plan.postamble - 1;
    const uint32_t reads = std::min(plan.delay, clocks);
    return ClockDelayedReads(handle, reads, clocks - reads);
}

// One repetition's stream: the pin read, the path in, the preamble, the data
// with capture, and then enough captured clocks that N + D samples are taken
// from the first data clock on. The data are placeholders until FillScanData.
int32_t BuildInOut(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                   uint32_t bitCount, DataSlots* slots) {
    const uint32_t q = plan.postamble;
    const uint32_t d = plan.delay;
    const bool lastWithTms = q == 0;
    const ScanSplit split = SplitScanBits(bitCount, lastWithTms, mpsse::ConstantBytes(0));
    const bool presence = PresenceWired(handle);
    int32_t status = QueueFaultSample(handle, handle->block->tapState, presence);
    if (status == JSC_OK) {
        status = MoveTap(handle, handle->block->tapState, route->entryKind, plan.shiftState, 0);
    }
    if (status == JSC_OK && plan.preamble > 0) {
        status = ClockConstantBits(handle, plan.preamble, 1, 0);
    }
    if (status == JSC_OK) {
        status = EmitDataSlots(handle, split, lastWithTms, 1, slots);
    }
    if (status == JSC_OK && q > 1) {
        status = EmitCapturedPostamble(handle, plan);
    }
    slots->exitAt = handle->cmdLen;
    if (status == JSC_OK) {
        status = ClockTmsExit(handle, split.last, d >= q ? 1 : 0);
    }
    if (status == JSC_OK) {
        status = MoveTap(handle, plan.exit1State, route->exitKind, route->endState, d > q ? 1 : 0);
    }
    if (status == JSC_OK && q < d) {
        status = ClockDelayedReads(handle, d, plan.idle > d ? plan.idle - d : 0);
    } else if (status == JSC_OK && plan.idle > 0) {
        status = ClockConstantBits(handle, plan.idle, 1, 0);
    }
    // Sampled again after the data, so that a fault that rose during them
    // fails this scan.
    if (status == JSC_OK && (presence || FaultInputsWired(handle))) {
        status = QueueFaultSample(handle, route->endState, presence);
    }
    return status;
}

// The fault samples of a reply: the first descriptor, and the last one
// when it is fixed too; their bytes open and close the reply.
struct ReplySamples {
    uint32_t head;
    uint32_t tail;       // 0: none
    uint32_t tailIndex;  // its slot in the read-back queue
};

bool IsSampleLength(uint32_t length) {
    return length == kPinSampleBytes || length == kPresenceSampleBytes;
}

int32_t FindSamples(const JSC_Handle* handle, ReplySamples* samples) {
    *samples = ReplySamples{};
    const uint32_t first = handle->rbQueue[0];
    if ((first & RB_KIND_MASK) != RB_FIXED || !IsSampleLength(first & RB_LENGTH_MASK)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    samples->head = first & RB_LENGTH_MASK;
    uint32_t last = kReadBackSlots - 1;
    while (last > 0 && handle->rbQueue[last] == RB_END) {
        --last;
    }
    const uint32_t closing = handle->rbQueue[last];
    if (last > 0 && (closing & RB_KIND_MASK) == RB_FIXED) {
        if (!IsSampleLength(closing & RB_LENGTH_MASK)) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        samples->tail = closing & RB_LENGTH_MASK;
        samples->tailIndex = last;
    }
    const uint64_t both = uint64_t{samples->head} + samples->tail;
    return both <= handle->replyLen ? JSC_OK : JSC_ERR_BAD_ARGUMENT;
}

// Merges one sample and checks what it says.
int32_t CheckSample(JSC_Handle* handle, const uint8_t* bytes, uint32_t length) {
    uint8_t present = 1;
    const int32_t status = TakeFaultSample(handle, bytes, length, &present);
    return status == JSC_OK ? CheckSampledFaults(handle, present) : status;
}

// Sends a built and filled stream, waits for its reply and checks the fault
// inputs sampled with it.
int32_t Exchange(JSC_Handle* handle, uint32_t endState, uint32_t bitCount) {
    int32_t status = CheckInStep(handle);
    if (status != JSC_OK) {
        return status;
    }
    handle->block->tapState = endState;
    status = FlushCommands(handle, true);
    if (status == JSC_OK) {
        status = ReadReplies(handle, static_cast<uint32_t>(ReplyTimeout(handle, bitCount)));
    }
    if (status != JSC_OK) {
        handle->block->tapState = JSC_TAP_UNKNOWN;
        handle->cmdLen = 0;
        return status;
    }
    ReplySamples samples{};
    status = FindSamples(handle, &samples);
    if (status == JSC_OK) {
        status = CheckSample(handle, handle->replyBuf, samples.head);
    }
    if (status == JSC_OK && samples.tail != 0) {
        status =
            CheckSample(handle, handle->replyBuf + handle->replyLen - samples.tail, samples.tail);
    }
    return status;
}

// Appends one bits descriptor's samples to the accumulator.
void AppendBits(uint8_t* area, uint32_t* write, uint32_t* acc, uint32_t* accBits, uint8_t sample,
                uint32_t n) {
    // The bridge shifts captured bits in from the top of the byte.
    const uint32_t bits = n < 8 ? uint32_t{sample} >> (8 - n) : sample;
    *acc |= (bits & ((1u << n) - 1u)) << *accBits;
    *accBits += n;
    while (*accBits >= 8) {
        area[(*write)++] = static_cast<uint8_t>(*acc);
        *acc >>= 8;
        *accBits -= 8;
    }
}

// Packs the capture in place between the samples; answers its length in
// bytes and in bits.
int32_t PackCapture(JSC_Handle* handle, const ReplySamples& samples, uint32_t* packedBytes,
                    uint32_t* capturedBits) {
    uint8_t* area = handle->replyBuf + samples.head;
    const uint32_t available = handle->replyLen - samples.head - samples.tail;
    // The closing sample ends the data as an empty slot does.
    auto atEnd = [&](uint32_t kind) {
        return kind == RB_END || (samples.tail != 0 && handle->rbIndex == samples.tailIndex + 1);
    };
    uint32_t kind = 0;
    uint32_t length = 0;
    int32_t status = PopReadBack(handle, &kind, &length);
    if (status != JSC_OK || atEnd(kind)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint32_t read = 0;
    uint32_t write = 0;
    uint32_t acc = 0;
    uint32_t accBits = 0;
    uint64_t bits = 0;
    if (kind == RB_BYTES) {
        if (length > available) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        read = write = length;
        bits = uint64_t{length} * 8;
        kind = RB_END;
        if (handle->rbIndex < kReadBackSlots) {
            status = PopReadBack(handle, &kind, &length);
        }
    }
    while (status == JSC_OK && !atEnd(kind)) {
        if (kind != RB_BITS || length == 0 || length > 8 || read >= available) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        AppendBits(area, &write, &acc, &accBits, area[read++], length);
        bits += length;
        kind = RB_END;
        if (handle->rbIndex < kReadBackSlots) {
            status = PopReadBack(handle, &kind, &length);
        }
    }
    if (accBits > 0) {
        area[write++] = static_cast<uint8_t>(acc);
    }
    *packedBytes = write;
    *capturedBits = static_cast<uint32_t>(std::min<uint64_t>(bits, UINT32_MAX));
    return status;
}

}  // namespace

int32_t ClockDelayedReads(JSC_Handle* handle, uint32_t reads, uint32_t plain) {
    if (handle == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (handle->rbIndex + DelayedChunks(reads) > kReadBackSlots) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t before = handle->cmdLen;
    mpsse::Stream s = mpsse::MakeStream(handle->cmdBuf, kBufferSize, &handle->cmdLen);
    for (uint32_t left = reads; left > 0 && !s.overflow;) {
        const uint32_t chunk = DelayedChunk(left);
        mpsse::EncodeClockBits(s, 0xFF, chunk, true);
        left -= chunk;
    }
    if (s.overflow) {
        handle->cmdLen = before;
        return JSC_ERR_BAD_ARGUMENT;
    }
    int32_t status = JSC_OK;
    for (uint32_t left = reads; left > 0 && status == JSC_OK;) {
        const uint32_t chunk = DelayedChunk(left);
        status = PushReadBack(handle, RB_BITS, chunk);
        left -= chunk;
    }
    if (status == JSC_OK && plain > 0) {
        status = ClockConstantBits(handle, plain, 1, 0);
    }
    return status;
}

int32_t UnpackCapture(JSC_Handle* handle, uint32_t bitCount, uint32_t delay,
                      const uint8_t** capture) {
    if (handle == nullptr || capture == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *capture = nullptr;
    if (delay > JSC_LINK_DELAY_MAX || handle->replyLen > kBufferSize) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ReplySamples samples{};
    int32_t status = FindSamples(handle, &samples);
    if (status != JSC_OK) {
        return status;
    }
    ResetReadBack(handle, false);
    uint32_t kind = 0;
    uint32_t length = 0;
    status = PopReadBack(handle, &kind, &length);
    if (status != JSC_OK) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint32_t packed = 0;
    uint32_t captured = 0;
    status = PackCapture(handle, samples, &packed, &captured);
    if (status != JSC_OK) {
        return status;
    }
    // Fewer samples than the scan and its delay need: the reply does not
    // belong to this scan.
    if (uint64_t{captured} < uint64_t{bitCount} + delay) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint8_t* area = handle->replyBuf + samples.head;
    // Dropping the delay reads four bytes ahead; what lies past the capture
    // must not be an older reply.
    std::memset(area + packed, 0, kReplySlack);
    const uint32_t bytes = static_cast<uint32_t>((uint64_t{bitCount} + 7) / 8);
    status = ShiftReplyBits(area, bytes, delay);
    if (status != JSC_OK) {
        return status;
    }
    *capture = area;
    return JSC_OK;
}

int32_t UnpackScanReply(JSC_Handle* handle, void* inData, uint8_t wordBytes, uint32_t bitCount,
                        uint32_t delay) {
    if (handle == nullptr || inData == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint8_t* capture = nullptr;
    const int32_t status = UnpackCapture(handle, bitCount, delay, &capture);
    if (status != JSC_OK) {
        return status;
    }
    StoreWordBytes(inData, wordBytes, capture, static_cast<uint32_t>((uint64_t{bitCount} + 7) / 8));
    return JSC_OK;
}

int32_t CaptureRepetition(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                          uint32_t bitCount, const mpsse::ByteSource& source,
                          const uint8_t** capture) {
    *capture = nullptr;
    int32_t status = BuildRepetition(handle, &BuildInOut, route, plan, bitCount, source);
    if (status != JSC_OK) {
        return status;
    }
    status = Exchange(handle, route->endState, bitCount);
    return status == JSC_OK ? UnpackCapture(handle, bitCount, plan.delay, capture) : status;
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

}  // namespace

int32_t JSC_CALL ScanInOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                           const JSC_ScanRequest* request) {
    ScanPlan plan{};
    int32_t status = PlanScan(handle, route, request, true, &plan);
    if (status == JSC_OK) {
        status = CheckCaptureRequest(handle, route, request);
    }
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    const void* out = request->outData;
    void* in = request->inData;
    const uint32_t words = WordsForBits(route, request->bitCount);
    const uint32_t bytes = static_cast<uint32_t>((uint64_t{request->bitCount} + 7) / 8);
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        const uint8_t* capture = nullptr;
        status = CaptureRepetition(handle, route, plan, request->bitCount,
                                   mpsse::WordBytes(out, plan.wordBytes), &capture);
        if (status != JSC_OK) {
            return status;
        }
        StoreWordBytes(in, plan.wordBytes, capture, bytes);
        in = AdvanceWords(route, in, words);
        if (route->outRepeat != JSC_OUT_SAME) {
            out = AdvanceWords(route, out, words);
        }
    }
    return JSC_OK;
}

int32_t JSC_CALL ScanInRestore(JSC_Handle* handle, const JSC_ScanRoute* route,
                               const JSC_ScanRequest* request) {
    if (handle == nullptr || route == nullptr || request == nullptr || request->inData == nullptr ||
        handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const bool instruction = route->scanRegister == JSC_REGISTER_INSTRUCTION;
    // Read into Pause, so that the value goes back without a new Capture.
    JSC_ScanRoute readRoute = *route;
    readRoute.exitKind = JSC_PATH_DIRECT;
    readRoute.endState = instruction ? JSC_TAP_PAUSE_IR : JSC_TAP_PAUSE_DR;
    readRoute.idleMode = JSC_IDLE_FROM_ARG;
    JSC_ScanRoute writeRoute = *route;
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
    JSC_ScanRequest read = *request;
    read.outData = request->inData;
    const JSC_ScanRequest write{1, 0, bits, request->fillValue, request->inData, nullptr};
    ScanPlan readPlan{};
    ScanPlan writePlan{};
    int32_t status = PlanScan(handle, route, &read, true, &readPlan);
    if (status == JSC_OK) {
        status = PlanScan(handle, &readRoute, &read, true, &readPlan);
    }
    if (status == JSC_OK) {
        status = PlanScan(handle, &writeRoute, &write, true, &writePlan);
    }
    if (status == JSC_OK) {
        status = CheckCaptureRequest(handle, route, &read);
    }
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    const uint32_t bytes = static_cast<uint32_t>((uint64_t{bits} + 7) / 8);
    const uint32_t words = WordsForBits(route, bits);
    void* buffer = request->inData;
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        // Ones go in; the capture stays in the reply buffer and goes back
        // from there.
        const uint8_t* capture = nullptr;
        status = CaptureRepetition(handle, &readRoute, readPlan, bits, mpsse::ConstantBytes(0xFF),
                                   &capture);
        if (status == JSC_OK) {
            status = ShiftOutRepetition(handle, &writeRoute, writePlan, bits,
                                        mpsse::WordBytes(capture, 1));
        }
        if (status != JSC_OK) {
            return status;
        }
        StoreWordBytes(buffer, readPlan.wordBytes, capture, bytes);
        buffer = AdvanceWords(route, buffer, words);
    }
    return JSC_OK;
}

}  // namespace lp3
