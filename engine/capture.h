// The parts of the capturing scans that the deferred captures share with
// ScanInOut and ScanInRestore: the refusals before anything is sent, the
// stream of one capture, the check of one pin sample, one read and
// write-back.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "engine/scan.h"
#include "engine/scan_blocks.h"

namespace lp3 {

// Every refusal of ScanInOut that needs no probe: the route, the request,
// the link delay and the delayed samples the end state allows.
[[nodiscard]] int32_t PlanCapture(const JSC_Handle* handle, const JSC_ScanRoute* route,
                                  const JSC_ScanRequest* request, ScanPlan* plan);
// One capture's stream with placeholder data until FillScanData: the pin
// sample that opens it, the path in, the data, the tail and, where the
// board wires fault inputs or a presence status, the sample that closes it.
[[nodiscard]] int32_t BuildInOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                                 const ScanPlan& plan, uint32_t bitCount, DataSlots* slots);
// Runs one(out, in) for every repetition of a capture request, the words
// moved on as the route says; stops at the first failure.
template <typename One>
[[nodiscard]] int32_t EachRepetition(const JSC_ScanRoute* route, const JSC_ScanRequest* request,
                                     One one) {
    const void* out = request->outData;
    void* in = request->inData;
    const uint32_t words = WordsForBits(route, request->bitCount);
    for (uint32_t r = 0; r < request->repeatCount; ++r) {
        const int32_t status = one(out, in);
        if (status != JSC_OK) {
            return status;
        }
        in = AdvanceWords(route, in, words);
        if (route->outRepeat != JSC_OUT_SAME) {
            out = AdvanceWords(route, out, words);
        }
    }
    return JSC_OK;
}
// Merges one pin sample and checks the faults and the presence it shows.
[[nodiscard]] int32_t CheckSample(JSC_Handle* handle, const uint8_t* bytes, uint32_t length);

// A read into Pause and the write-back of the value read, on to the
// route's end state.
struct RestorePlan {
    JSC_ScanRoute readRoute;
    JSC_ScanRoute writeRoute;
    ScanPlan read;
    ScanPlan write;
    uint32_t bits;
};
// Every refusal of ScanInRestore that needs no probe.
[[nodiscard]] int32_t PlanRestore(const JSC_Handle* handle, const JSC_ScanRoute* route,
                                  const JSC_ScanRequest* request, RestorePlan* restore);
// One repetition as ScanInRestore runs it, into the caller's words at buffer.
[[nodiscard]] int32_t RestoreRepetition(JSC_Handle* handle, const RestorePlan& restore,
                                        void* buffer);

}  // namespace lp3
