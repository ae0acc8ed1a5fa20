// The parts of the capturing scans that the deferred captures share with
// ScanInOut and ScanInRestore: the refusals before anything is sent, the
// stream of one capture, the check of one pin sample, one read and
// write-back.
#pragma once

#include <cstdint>

#include "core/handle.h"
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
