// The fixed scan sequence that closes the bring-up of a probe whose
// DOT7_BYPASS output is set.
#include <initializer_list>

#include "boundary/bringup.h"
#include "engine/scan.h"

namespace lp3 {

namespace {

constexpr uint32_t kIr = 1;
constexpr uint32_t kDr = 2;

JSC_ScanRoute ScanRoute(uint32_t scanRegister, uint32_t endState) {
    JSC_ScanRoute route{};
    route.entryKind = 1;
    route.scanRegister = scanRegister;
    route.exitKind = 1;
    route.endState = endState;
    route.idleMode = 1;
    route.ambleMode = 1;
    route.outRepeat = 1;
    route.wordSize = 3;
    route.reserved = 1;
    route.flushMode = 1;
    return route;
}

JSC_ScanRoute MoveRoute(uint32_t endState) {
    JSC_ScanRoute route = ScanRoute(0, endState);
    route.entryKind = 0;
    return route;
}

void Constant(JSC_Handle* handle, uint32_t scanRegister, uint32_t endState, uint32_t bits,
              uint32_t fill) {
    const JSC_ScanRoute route = ScanRoute(scanRegister, endState);
    JSC_ScanRequest request{};
    request.repeatCount = 1;
    request.bitCount = bits;
    request.fillValue = fill;
    (void)ScanConstant(handle, &route, &request);
}

void Move(JSC_Handle* handle, uint32_t endState) {
    const JSC_ScanRoute route = MoveRoute(endState);
    (void)MoveTapState(handle, &route, 0, 1);
}

uint32_t CaptureDr(JSC_Handle* handle) {
    const JSC_ScanRoute route = ScanRoute(kDr, JSC_TAP_PAUSE_DR);
    const uint32_t out = 0;
    uint32_t in = 0;
    JSC_ScanRequest request{};
    request.repeatCount = 1;
    request.bitCount = 32;
    request.outData = &out;
    request.inData = &in;
    (void)ScanInOut(handle, &route, &request);
    return in;
}

}  // namespace

bool IsLowOnesRun(uint32_t w) {
    return w != 0xFFFFFFFFu && (w & 1u) != 0 && (w & (w + 1u)) == 0;
}

void RunBypassSequence(JSC_Handle* handle) {
    Constant(handle, kIr, JSC_TAP_RUN_TEST_IDLE, 64, 1);
    Constant(handle, kDr, JSC_TAP_PAUSE_DR, 32, 0);
    if (IsLowOnesRun(CaptureDr(handle))) {
        return;
    }
    Constant(handle, kIr, JSC_TAP_RUN_TEST_IDLE, 64, 1);
    // Two Run-Test/Idle to Pause-DR trips: DR scans that shift no bits.
    Move(handle, JSC_TAP_PAUSE_DR);
    Move(handle, JSC_TAP_RUN_TEST_IDLE);
    Move(handle, JSC_TAP_PAUSE_DR);
    Move(handle, JSC_TAP_RUN_TEST_IDLE);
    Move(handle, JSC_TAP_PAUSE_DR);
    for (uint32_t bits : {1u, 2u, 9u}) {
        Constant(handle, kDr, JSC_TAP_RUN_TEST_IDLE, bits, 1);
        Move(handle, JSC_TAP_PAUSE_DR);
    }
    Constant(handle, kIr, JSC_TAP_RUN_TEST_IDLE, 64, 1);
}

}  // namespace lp3
