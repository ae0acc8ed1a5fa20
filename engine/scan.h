// Moves along host routes and scans without capture, with the building
// blocks the capturing scans share.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "engine/mpsse.h"
#include "engine/scan_blocks.h"

namespace lp3 {

// Building blocks: append to the handle's command buffer, never flush.
[[nodiscard]] int32_t ClockConstantBits(JSC_Handle* handle, uint32_t count, uint8_t level,
                                        uint8_t capture);
[[nodiscard]] int32_t ClockTmsExit(JSC_Handle* handle, uint8_t tdi, uint8_t capture);
[[nodiscard]] int32_t ValidateRoute(const JSC_ScanRoute* route);
[[nodiscard]] int32_t ResolveIdleCount(const JSC_Handle* handle, const JSC_ScanRoute* route,
                                       uint32_t idleArg, uint32_t* count);
[[nodiscard]] int32_t ResolveAmbles(const JSC_Handle* handle, const JSC_ScanRoute* route,
                                    uint32_t* preamble, uint32_t* postamble);
uint32_t WordsForBits(const JSC_ScanRoute* route, uint32_t bitCount);
// The link delay D = linkDelayBase + linkDelayAdjust.
uint32_t GetLinkDelay(const JSC_Handle* handle);
[[nodiscard]] int32_t CheckLinkDelay(const JSC_Handle* handle, uint32_t limit);
[[nodiscard]] int32_t ApplyEdgeSettings(JSC_Handle* handle, uint8_t tdoFall, uint8_t tdiFall);
[[nodiscard]] int32_t ApplyLinkDelaySettings(JSC_Handle* handle, uint32_t base);

// One repetition of a write-back, a scan without capture whose data come
// from source: its stream ends with a fault sample (where the
// board wires fault inputs or a presence status) and is exchanged at once,
// so that a fault seen after the data fails it with its status and leaves
// the tracked TAP state unknown. Transport failures answer their own code.
[[nodiscard]] int32_t ShiftBackRepetition(JSC_Handle* handle, const JSC_ScanRoute* route,
                                          const ScanPlan& plan, uint32_t bitCount,
                                          const mpsse::ByteSource& source);

// A write-back's stream with placeholder data until FillScanData: a scan
// without capture closed by a fault sample where the board wires one.
[[nodiscard]] int32_t BuildCheckedOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                                      const ScanPlan& plan, uint32_t bitCount, DataSlots* slots);

// Slots 12 to 17.
int32_t JSC_CALL MoveTapState(JSC_Handle* handle, const JSC_ScanRoute* route, uint32_t idleArg,
                              uint32_t repeatCount);
int32_t JSC_CALL ScanConstant(JSC_Handle* handle, const JSC_ScanRoute* route,
                              const JSC_ScanRequest* request);
int32_t JSC_CALL ScanOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                         const JSC_ScanRequest* request);

// Slots 18 to 25.
int32_t JSC_CALL ScanInOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                           const JSC_ScanRequest* request);
int32_t JSC_CALL ScanInRestore(JSC_Handle* handle, const JSC_ScanRoute* route,
                               const JSC_ScanRequest* request);

}  // namespace lp3
