#include "engine/scan.h"

#include <algorithm>

#include "engine/deferred.h"
#include "engine/exchange.h"
#include "engine/pieces.h"
#include "engine/scan_blocks.h"
#include "engine/tap.h"

namespace lp3 {

namespace {

// Idle clocks with TDI high: as many as the idle count and, in a state that
// holds under them, at least the link delay, so that delayed TDO has
// settled before the next scan. In an Exit1 or a shift state they would
// move the TAP on or shift the register; no scan without capture needs
// them there.
int32_t EmitIdle(JSC_Handle* handle, uint32_t idle, uint32_t delay, uint32_t endState) {
    const uint32_t count = HoldsUnderClocks(endState) ? std::max(idle, delay) : idle;
    return count > 0 ? ClockConstantBits(handle, count, 1, 0) : JSC_OK;
}

// Into the shift state and through the preamble.
int32_t EmitEntry(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan) {
    int32_t status = MoveTap(handle, handle->block->tapState, route->entryKind, plan.shiftState, 0);
    if (status == JSC_OK && plan.preamble > 0) {
        status = ClockConstantBits(handle, plan.preamble, 1, 0);
    }
    return status;
}

// The postamble, the exit bit with TMS, the path to the end state and idle;
// exitAt takes where the exit bit's command lies.
int32_t EmitExit(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                 uint8_t exitTdi, uint32_t* exitAt) {
    int32_t status = JSC_OK;
    if (plan.postamble > 1) {
        status = ClockConstantBits(handle, plan.postamble - 1, 1, 0);
    }
    *exitAt = QueueOf(handle).length;
    if (status == JSC_OK) {
        status = ClockTmsExit(handle, exitTdi, 0);
    }
    if (status == JSC_OK) {
        status = MoveTap(handle, plan.exit1State, route->exitKind, route->endState, 0);
    }
    if (status == JSC_OK) {
        status = EmitIdle(handle, plan.idle, plan.delay, route->endState);
    }
    return status;
}

// A closed stream goes out: the end state is recorded, the stream staged or
// written; after a failed write the TAP state is unknown.
int32_t SendRepetition(JSC_Handle* handle, uint32_t endState, bool sendNow, const QueueMark& mark) {
    const int32_t ready = CheckInStep(handle, mark);
    if (ready != JSC_OK) {
        return ready;
    }
    handle->block->tapState = endState;
    const int32_t status = sendNow ? SendStaged(handle) : JSC_OK;
    if (status != JSC_OK) {
        handle->block->tapState = JSC_TAP_UNKNOWN;
    }
    return status;
}

// The parts of a scan without capture around its data.
int32_t OutHead(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan) {
    return EmitEntry(handle, route, plan);
}

int32_t OutTail(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                uint8_t exitTdi, uint32_t* exitAt) {
    return EmitExit(handle, route, plan, exitTdi, exitAt);
}

const ScanShape kOutShape{&OutHead, &OutTail, nullptr, false};

// A write-back closes with a fault sample, in the end state.
int32_t CheckedOutTail(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                       uint8_t exitTdi, uint32_t* exitAt) {
    const int32_t status = OutTail(handle, route, plan, exitTdi, exitAt);
    return status == JSC_OK ? QueueClosingSample(handle, route->endState) : status;
}

const ScanShape kCheckedOutShape{&OutHead, &CheckedOutTail, nullptr, false};

int32_t BuildMove(JSC_Handle* handle, const JSC_ScanRoute* route, bool throughExit1,
                  uint32_t exit1State, uint32_t idle) {
    ProbeBlock* block = handle->block;
    if (throughExit1) {
        const int32_t status = MoveTap(handle, block->tapState, route->entryKind, exit1State, 0);
        if (status != JSC_OK) {
            return status;
        }
        block->tapState = exit1State;
    }
    int32_t status = MoveTap(handle, block->tapState, route->exitKind, route->endState, 0);
    if (status == JSC_OK) {
        block->tapState = route->endState;
        status = EmitIdle(handle, idle, GetLinkDelay(handle), route->endState);
    }
    return status;
}

// The stream of one repetition with placeholders for the data.
int32_t BuildOut(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                 uint32_t bitCount, DataSlots* slots) {
    const bool lastWithTms = plan.postamble == 0;
    const ScanSplit split = SplitScanBits(bitCount, lastWithTms, mpsse::ConstantBytes(0));
    int32_t status = EmitEntry(handle, route, plan);
    if (status == JSC_OK) {
        status = EmitDataSlots(handle, split, lastWithTms, 0, slots);
    }
    if (status == JSC_OK) {
        status = EmitExit(handle, route, plan, split.last, &slots->exitAt);
    }
    return status;
}

}  // namespace

int32_t BuildCheckedOut(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                        uint32_t bitCount, DataSlots* slots) {
    const int32_t status = BuildOut(handle, route, plan, bitCount, slots);
    return status == JSC_OK ? QueueClosingSample(handle, route->endState) : status;
}

namespace {

int32_t SendOutRepetition(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                          uint32_t bitCount, const mpsse::ByteSource& source) {
    QueueMark mark{};
    bool tooLong = false;
    const bool sendNow = route->flushMode != JSC_FLUSH_STAGE;
    const int32_t status =
        BuildRepetition(handle, &BuildOut, route, plan, bitCount, source, &mark, &tooLong);
    if (status != JSC_OK) {
        return status;
    }
    if (tooLong) {
        // Its pieces take their answers as they go: deferred captures before
        // it are settled first.
        const int32_t settled = SettleDeferred(handle);
        if (settled != JSC_OK) {
            return settled;
        }
        const PieceScan scan{route, &plan, bitCount, source, &kOutShape, sendNow, nullptr};
        return ScanInPieces(handle, scan);
    }
    return SendRepetition(handle, route->endState, sendNow, mark);
}

}  // namespace

int32_t JSC_CALL MoveTapState(JSC_Handle* handle, const JSC_ScanRoute* route, uint32_t idleArg,
                              uint32_t repeatCount) {
    if (handle == nullptr || route == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    int32_t status = ValidateRoute(route);
    const bool throughExit1 =
        route->entryKind != JSC_PATH_NONE || route->scanRegister != JSC_REGISTER_NONE;
    uint32_t shiftState = 0;
    uint32_t exit1State = 0;
    if (status == JSC_OK && throughExit1) {
        status = RegisterStates(route, &shiftState, &exit1State);
    }
    uint32_t idle = 0;
    if (status == JSC_OK) {
        status = ResolveIdleCount(handle, route, idleArg, &idle);
    }
    if (status == JSC_OK) {
        status = CheckIdleInEndState(route, idle);
    }
    if (status != JSC_OK || repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    CommandQueue& q = QueueOf(handle);
    for (uint32_t r = 0; r < repeatCount; ++r) {
        const uint32_t stateBefore = handle->block->tapState;
        QueueMark mark = MarkQueue(q);
        ForgetFull(q);
        status = BuildMove(handle, route, throughExit1, exit1State, idle);
        if (status == JSC_OK) {
            mpsse::EncodeSimple(q, mpsse::kSendImmediate);
            status = QueueError(q);
        }
        // Too long behind what is staged: that goes first.
        if (status != JSC_OK && QueueIsFull(q) && mark.length > 0) {
            RollBackQueue(q, mark);
            handle->block->tapState = stateBefore;
            status = CheckInStep(handle, mark);
            if (status == JSC_OK) {
                status = SendBatch(handle, 0);
            }
            if (status != JSC_OK) {
                return status;
            }
            mark = MarkQueue(q);
            status = BuildMove(handle, route, throughExit1, exit1State, idle);
            if (status == JSC_OK) {
                mpsse::EncodeSimple(q, mpsse::kSendImmediate);
                status = QueueError(q);
            }
        }
        // The build records each move as it goes; a stream that is not
        // sent moved nothing.
        if (status != JSC_OK) {
            handle->block->tapState = stateBefore;
            RollBackQueue(q, mark);
            return status;
        }
        status = SendRepetition(handle, route->endState, false, mark);
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

int32_t JSC_CALL ScanConstant(JSC_Handle* handle, const JSC_ScanRoute* route,
                              const JSC_ScanRequest* request) {
    ScanPlan plan{};
    int32_t status = PlanScan(handle, route, request, false, &plan);
    if (status == JSC_OK) {
        status = CheckIdleInEndState(route, plan.idle);
    }
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    // Constant bits are data bits that all have one value: the same stream
    // as a scan of caller data, the exit bit with TDI 1 after a postamble.
    const uint8_t fill = (request->fillValue & 0xFF) != 0 ? 0xFF : 0x00;
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        status =
            SendOutRepetition(handle, route, plan, request->bitCount, mpsse::ConstantBytes(fill));
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

namespace {

// One repetition of a scan without capture, its data taken from source:
// built, filled once it fits, and staged or written. A failed write is
// JSC_ERR_WRITE_FAILED whatever the transport answered.
int32_t ShiftOutRepetition(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                           uint32_t bitCount, const mpsse::ByteSource& source) {
    const int32_t status = SendOutRepetition(handle, route, plan, bitCount, source);
    // A stream that was built but not delivered is a failed write, unless
    // the probe has gone away under the handle or was refused as out of
    // step, which the caller must tell apart.
    const bool ownStatus = status == JSC_OK || status == JSC_ERR_PROBE_CLOSED ||
                           status == JSC_ERR_PROBE_OUT_OF_STEP || status == JSC_ERR_BAD_ARGUMENT;
    return ownStatus ? status : JSC_ERR_WRITE_FAILED;
}

}  // namespace

int32_t ShiftBackRepetition(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                            uint32_t bitCount, const mpsse::ByteSource& source) {
    QueueMark mark{};
    bool tooLong = false;
    int32_t status =
        BuildRepetition(handle, &BuildCheckedOut, route, plan, bitCount, source, &mark, &tooLong);
    if (status != JSC_OK) {
        return status;
    }
    if (tooLong) {
        const PieceScan scan{route, &plan, bitCount, source, &kCheckedOutShape, true, nullptr};
        return ScanInPieces(handle, scan);
    }
    const bool sampled = QueueOf(handle).expectCount > mark.expectCount;
    status = ExchangeRepetition(handle, route->endState, bitCount, mark);
    return status == JSC_OK && sampled ? CheckReplySamples(handle) : status;
}

int32_t JSC_CALL ScanOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                         const JSC_ScanRequest* request) {
    ScanPlan plan{};
    int32_t status = PlanScan(handle, route, request, true, &plan);
    if (status == JSC_OK) {
        status = CheckIdleInEndState(route, plan.idle);
    }
    if (status == JSC_OK) {
        status = CheckRequestExtent(route, request, false);
    }
    if (status != JSC_OK || request->repeatCount == 0) {
        return status;
    }
    status = CheckProbeReady(handle);
    if (status != JSC_OK) {
        return status;
    }
    const void* out = request->outData;
    const uint32_t words = WordsForBits(route, request->bitCount);
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        status = ShiftOutRepetition(handle, route, plan, request->bitCount,
                                    mpsse::WordBytes(out, plan.wordBytes));
        if (status != JSC_OK) {
            return status;
        }
        if (route->outRepeat != JSC_OUT_SAME) {
            out = AdvanceWords(route, out, words);
        }
    }
    return JSC_OK;
}

}  // namespace lp3
