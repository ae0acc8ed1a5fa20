#include "transport/buffers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

namespace lp3 {

namespace {

// A write that did not go through whole may have left a command cut in the
// bridge, which then takes the next stream's first bytes for its rest.
[[nodiscard]] int32_t CheckWritten(ProbeBlock* block, BridgeStatus status, uint32_t put,
                                   uint32_t length) {
    if (status == BridgeStatus::kOk && put == length) {
        return JSC_OK;
    }
    block->outOfStep = 1;
    return JSC_ERR_WRITE_FAILED;
}

// Writes the staged bytes; the staging buffer is empty afterwards whether
// the write went through or not.
[[nodiscard]] int32_t WriteStaged(ProbeBlock* block, Bridge* bridge) {
    uint32_t put = 0;
    const uint32_t length = block->stageLen;
    const BridgeStatus status =
        bridge->Write(std::span<const uint8_t>(block->stageBuf, length), &put);
    block->stageLen = 0;
    return CheckWritten(block, status, put, length);
}

// An answer that did not come as announced may still be on its way: the
// probe is out of step, so that no later exchange takes it for its own, and
// what has come is drained.
[[nodiscard]] int32_t FallOutOfStep(JSC_Handle* handle, int32_t status) {
    handle->block->outOfStep = 1;
    static_cast<void>(DrainReplies(handle));
    return status;
}

// Before an exchange that expects an answer is written, the receive queue
// must be empty: bytes already waiting belong to no exchange of ours, and
// behind the USB delay they would arrive before the answer and be read in
// its place. The probe is then out of step and what waits is drained.
[[nodiscard]] int32_t CheckNothingWaiting(JSC_Handle* handle, Bridge* bridge) {
    uint32_t waiting = 0;
    if (bridge->Waiting(&waiting) != BridgeStatus::kOk || waiting != 0) {
        return FallOutOfStep(handle, JSC_ERR_BAD_REPLY);
    }
    return JSC_OK;
}

// What a pushed descriptor adds to the expected reply bytes.
uint32_t ReplyBytesOf(uint32_t kind, uint32_t length) {
    switch (kind) {
        case RB_FIXED:
        case RB_BYTES:
            return length;
        case RB_BITS:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int32_t CheckProbeReady(const JSC_Handle* handle) {
    if (OpenBridge(handle) == nullptr) {
        return JSC_ERR_PROBE_CLOSED;
    }
    if (handle->block->broughtUp == 0) {
        return JSC_ERR_WRONG_STATE;
    }
    return handle->block->outOfStep != 0 ? JSC_ERR_PROBE_OUT_OF_STEP : JSC_OK;
}

int32_t FlushCommands(JSC_Handle* handle, bool sendNow) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (handle->cmdLen == 0 || handle->cmdLen > kBufferSize) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // Nothing is staged for a probe that is closed: it could only reach a
    // later device.
    Bridge* bridge = OpenBridge(handle);
    if (bridge == nullptr) {
        return JSC_ERR_PROBE_CLOSED;
    }
    if (sendNow && handle->rbExpected > 0) {
        const int32_t status = CheckNothingWaiting(handle, bridge);
        if (status != JSC_OK) {
            handle->cmdLen = 0;
            return status;
        }
    }
    ProbeBlock* block = handle->block;
    if (block->stageLen != 0 && block->stageLen + handle->cmdLen > kBufferSize) {
        const int32_t status = WriteStaged(block, bridge);
        if (status != JSC_OK) {
            return status;
        }
    }
    std::memcpy(block->stageBuf + block->stageLen, handle->cmdBuf, handle->cmdLen);
    block->stageLen += handle->cmdLen;
    handle->cmdLen = 0;
    return sendNow ? WriteStaged(block, bridge) : JSC_OK;
}

int32_t ReadReplies(JSC_Handle* handle, uint32_t limitMicros) {
    if (handle == nullptr || handle->block == nullptr || handle->platform == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t expected = handle->rbExpected;
    if (expected == 0 || expected > kBufferSize) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    Bridge* bridge = OpenBridge(handle);
    if (bridge == nullptr) {
        return JSC_ERR_PROBE_CLOSED;
    }
    handle->replyLen = 0;
    switch (bridge->Receive(std::span<uint8_t>(handle->replyBuf, expected),
                            std::max(limitMicros, kShortExchangeMicros))) {
        case BridgeStatus::kOk:
            handle->replyLen = expected;
            return JSC_OK;
        case BridgeStatus::kFailed:
            return FallOutOfStep(handle, JSC_ERR_READ_FAILED);
        default:
            // Too few by the deadline, more than announced, or no count:
            // reading any of them would leave the next exchange out of step.
            return FallOutOfStep(handle, JSC_ERR_BAD_REPLY);
    }
}

int64_t ReplyTimeout(const JSC_Handle* handle, uint32_t bits) {
    constexpr int64_t kMinimum = kShortExchangeMicros;
    if (handle == nullptr || handle->block == nullptr || bits == 0) {
        return kMinimum;
    }
    const uint32_t frequency = handle->block->tclkFrequency;
    // An unknown clock gives no scan time to add.
    if (frequency == 0) {
        return kMinimum;
    }
    const double micros =
        (1.0 / frequency) * (static_cast<double>(bits) + 14.0) * 1000000.0 * 1.2 + 1000000.0;
    return static_cast<int64_t>(micros);
}

void ResetReadBack(JSC_Handle* handle, bool clear) {
    if (handle == nullptr) {
        return;
    }
    handle->rbIndex = 0;
    if (clear) {
        std::fill(std::begin(handle->rbQueue), std::end(handle->rbQueue), RB_END);
        handle->rbExpected = 0;
    }
}

int32_t PushReadBack(JSC_Handle* handle, uint32_t kind, uint32_t length) {
    if (handle == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (handle->rbIndex >= kReadBackSlots || (kind & ~RB_KIND_MASK) != 0 ||
        length > RB_LENGTH_MASK) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    handle->rbQueue[handle->rbIndex++] = kind | length;
    // Saturate rather than wrap, so that an absurd total is refused by the read.
    const uint64_t total = uint64_t{handle->rbExpected} + ReplyBytesOf(kind, length);
    handle->rbExpected = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    return JSC_OK;
}

int32_t PopReadBack(JSC_Handle* handle, uint32_t* kind, uint32_t* length) {
    if (handle == nullptr || kind == nullptr || length == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // An exhausted queue reads as its end, never as the last descriptor again.
    *kind = RB_END;
    *length = 0;
    if (handle->rbIndex >= kReadBackSlots) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t descriptor = handle->rbQueue[handle->rbIndex++];
    *kind = descriptor & RB_KIND_MASK;
    *length = descriptor & RB_LENGTH_MASK;
    return JSC_OK;
}

int32_t ShiftReplyBits(uint8_t* bytes, uint32_t count, uint32_t shift) {
    if (shift > 24) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (shift == 0 || count == 0) {
        return JSC_OK;
    }
    if (bytes == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    uint32_t v = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                 uint32_t{bytes[3]} << 24;
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(v >> shift);
        v = uint32_t{bytes[i + 4]} << 24 | v >> 8;
    }
    return JSC_OK;
}

int32_t WriteDirect(JSC_Handle* handle, const uint8_t* bytes, uint32_t count) {
    if (handle == nullptr || handle->block == nullptr || bytes == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (handle->block->outOfStep != 0) {
        return JSC_ERR_PROBE_OUT_OF_STEP;
    }
    // Streams staged before this call go out first: the host issued them
    // first, and the direct bytes may move the TAP or change the clock.
    if (handle->block->stageLen != 0) {
        Bridge* bridge = OpenBridge(handle);
        if (bridge == nullptr) {
            return JSC_ERR_PROBE_CLOSED;
        }
        const int32_t staged = WriteStaged(handle->block, bridge);
        if (staged != JSC_OK) {
            return staged;
        }
    }
    return WriteDirectAfterResync(handle, bytes, count);
}

int32_t WriteDirectAfterResync(JSC_Handle* handle, const uint8_t* bytes, uint32_t count) {
    if (handle == nullptr || handle->block == nullptr || bytes == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    Bridge* bridge = OpenBridge(handle);
    if (bridge == nullptr) {
        return JSC_ERR_PROBE_CLOSED;
    }
    uint32_t put = 0;
    const BridgeStatus status = bridge->Write(std::span<const uint8_t>(bytes, count), &put);
    return CheckWritten(handle->block, status, put, count);
}

int32_t DrainReplies(JSC_Handle* handle) {
    Bridge* bridge = OpenBridge(handle);
    if (bridge == nullptr) {
        return JSC_ERR_PROBE_CLOSED;
    }
    uint32_t waiting = 0;
    if (bridge->Waiting(&waiting) != BridgeStatus::kOk) {
        return JSC_ERR_BAD_REPLY;
    }
    handle->replyLen = 0;
    while (waiting > 0) {
        const uint32_t piece = waiting > kBufferSize ? kBufferSize : waiting;
        uint32_t got = 0;
        if (bridge->Read(std::span<uint8_t>(handle->replyBuf, piece), &got) != BridgeStatus::kOk ||
            got != piece) {
            return JSC_ERR_READ_FAILED;
        }
        waiting -= piece;
    }
    return JSC_OK;
}

}  // namespace lp3
