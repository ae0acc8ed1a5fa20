// The remaining operations of the table: test reset, scan parameters, link
// delay, free-running clocks, failure refinement, the SWJ select stream and
// the fixed-answer slots.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

[[nodiscard]] int32_t PulseTestReset(JSC_Handle* handle, uint8_t pulse, uint8_t log);
[[nodiscard]] int32_t AssertTestReset(JSC_Handle* handle);
[[nodiscard]] int32_t ReleaseTestReset(JSC_Handle* handle);
[[nodiscard]] int32_t ResyncProbe(JSC_Handle* handle);
// ResyncProbe, then the lines and clock it reset set again from the block,
// for a failure that no one will refine.
[[nodiscard]] int32_t ResyncAndRestore(JSC_Handle* handle);

int32_t JSC_CALL ReadTestResetLevel(JSC_Handle* handle, uint8_t* level);
int32_t JSC_CALL DriveTestReset(JSC_Handle* handle, uint32_t which, int32_t level);
int32_t JSC_CALL GetScanParameters(JSC_Handle* handle, JSC_ScanParameters* parameters);
int32_t JSC_CALL SetScanParameters(JSC_Handle* handle, const JSC_ScanParameters* parameters);
int32_t JSC_CALL GetLinkDelayRange(JSC_Handle* handle, uint32_t* min, uint32_t* max,
                                   uint32_t* current);
int32_t JSC_CALL AdjustLinkDelay(JSC_Handle* handle, int32_t delta);
int32_t JSC_CALL RunTestClocks(JSC_Handle* handle, uint32_t count);
int32_t JSC_CALL RefineFailure(JSC_Handle* handle, int32_t status);
int32_t JSC_CALL SelectJtagOnSwj(JSC_Handle* handle, uint32_t a, uint32_t b, uint32_t key,
                                 uint32_t c, uint16_t* enable);

// Fixed-answer slots.
int32_t JSC_CALL AcceptOperation(JSC_Handle* handle);     // 9, 10
int32_t JSC_CALL RejectOperation610(JSC_Handle* handle);  // 26, 27
int32_t JSC_CALL ValidateOnly36(JSC_Handle* handle, void* p);
int32_t JSC_CALL GetControllerInfo(JSC_Handle* handle, JSC_ControllerInfo* info);
int32_t JSC_CALL ValidateOnly40(JSC_Handle* handle, uint32_t a, void* p);
int32_t JSC_CALL QueryCapability(JSC_Handle* handle, uint32_t kind, uint8_t* supported,
                                 uint32_t* value);
int32_t JSC_CALL ReportZero42(JSC_Handle* handle, uint32_t index, uint32_t a, uint32_t* out);
int32_t JSC_CALL ReportZero43(JSC_Handle* handle, uint32_t a, uint8_t* out1, uint8_t* out2);
int32_t JSC_CALL ReportZero44(JSC_Handle* handle, uint32_t a, uint8_t* out1, uint8_t* out2,
                              uint32_t* out3);
int32_t JSC_CALL ValidateRequest45(JSC_Handle* handle, uint32_t a, uint8_t* r1, uint8_t* r2,
                                   const uint8_t* q, uint32_t b, uint32_t c, void* d, int32_t e,
                                   uint32_t* r3);
int32_t JSC_CALL ReportDefaults46(JSC_Handle* handle, uint8_t* out1, uint8_t* out2);
int32_t JSC_CALL ReportZero48(JSC_Handle* handle, uint32_t* out);
int32_t JSC_CALL RejectOperation49(JSC_Handle* handle);
int32_t JSC_CALL RejectOperation50(JSC_Handle* handle, void* p);
int32_t JSC_CALL ValidateOnly51(JSC_Handle* handle);
int32_t JSC_CALL ValidateOnly52(JSC_Handle* handle, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                void* p);
int32_t JSC_CALL RejectOperation120(JSC_Handle* handle);  // 54, 55

}  // namespace lp3
