// The fixed scan sequence that closes the bring-up of a probe whose
// DOT7_BYPASS output is set.
#include <initializer_list>

#include "boundary/bringup.h"
#include "engine/exchange.h"
#include "engine/operations.h"
#include "engine/scan.h"

namespace lp3 {

namespace {

JSC_ScanRoute ScanRoute(uint32_t scanRegister, uint32_t endState) {
    JSC_ScanRoute route{};
    route.entryKind = JSC_PATH_DIRECT;
    route.scanRegister = scanRegister;
    route.exitKind = JSC_PATH_DIRECT;
    route.endState = endState;
    route.idleMode = JSC_IDLE_FROM_ARG;
    route.ambleMode = JSC_AMBLE_NONE;
    route.outRepeat = JSC_OUT_ADVANCE;
    route.wordSize = JSC_WORD_16;
    route.reserved = 1;
    route.flushMode = JSC_FLUSH_WRITE;
    return route;
}

JSC_ScanRoute MoveRoute(uint32_t endState) {
    JSC_ScanRoute route = ScanRoute(JSC_REGISTER_NONE, endState);
    route.entryKind = JSC_PATH_NONE;
    return route;
}

bool Constant(JSC_Handle* handle, uint32_t scanRegister, uint32_t endState, uint32_t bits,
              uint32_t fill) {
    const JSC_ScanRoute route = ScanRoute(scanRegister, endState);
    JSC_ScanRequest request{};
    request.repeatCount = 1;
    request.bitCount = bits;
    request.fillValue = fill;
    return ScanConstant(handle, &route, &request) == JSC_OK;
}

bool Move(JSC_Handle* handle, uint32_t endState) {
    const JSC_ScanRoute route = MoveRoute(endState);
    return MoveTapState(handle, &route, 0, 1) == JSC_OK;
}

bool CaptureDr(JSC_Handle* handle, uint32_t* w) {
    const JSC_ScanRoute route = ScanRoute(JSC_REGISTER_DATA, JSC_TAP_PAUSE_DR);
    const uint32_t out = 0;
    uint32_t in = 0;
    JSC_ScanRequest request{};
    request.repeatCount = 1;
    request.bitCount = 32;
    request.outData = &out;
    request.inData = &in;
    const bool done = ScanInOut(handle, &route, &request) == JSC_OK;
    *w = in;
    return done;
}

// The rest of the sequence, run when the capture did not answer a run of
// ones.
bool RunLongerSequence(JSC_Handle* handle) {
    bool done = Constant(handle, JSC_REGISTER_INSTRUCTION, JSC_TAP_RUN_TEST_IDLE, 64, 1);
    // Two Run-Test/Idle to Pause-DR trips: DR scans that shift no bits.
    for (uint32_t state : {JSC_TAP_PAUSE_DR, JSC_TAP_RUN_TEST_IDLE, JSC_TAP_PAUSE_DR,
                           JSC_TAP_RUN_TEST_IDLE, JSC_TAP_PAUSE_DR}) {
        done = Move(handle, state) && done;
    }
    for (uint32_t bits : {1u, 2u, 9u}) {
        done = Constant(handle, JSC_REGISTER_DATA, JSC_TAP_RUN_TEST_IDLE, bits, 1) && done;
        done = Move(handle, JSC_TAP_PAUSE_DR) && done;
    }
    return Constant(handle, JSC_REGISTER_INSTRUCTION, JSC_TAP_RUN_TEST_IDLE, 64, 1) && done;
}

}  // namespace

bool IsLowOnesRun(uint32_t w) {
    return w != 0xFFFFFFFFu && (w & 1u) != 0 && (w & (w + 1u)) == 0;
}

void RunBypassSequence(JSC_Handle* handle) {
    bool done = Constant(handle, JSC_REGISTER_INSTRUCTION, JSC_TAP_RUN_TEST_IDLE, 64, 1);
    done = Constant(handle, JSC_REGISTER_DATA, JSC_TAP_PAUSE_DR, 32, 0) && done;
    uint32_t w = 0;
    done = CaptureDr(handle, &w) && done;
    if (!IsLowOnesRun(w)) {
        // Write-only steps: they go in one write at the end.
        HoldWrites(handle);
        done = RunLongerSequence(handle) && done;
        done = ReleaseWrites(handle) == JSC_OK && done;
    }
    // The steps run whatever the previous one answered, and the host never
    // learns that one failed: a cut write may have left the bridge inside a
    // command and a short answer leaves bytes in its receive queue, which
    // the host's first scan would read.
    if (!done) {
        (void)ResyncAndRestore(handle);
    }
}

}  // namespace lp3
