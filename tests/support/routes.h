// Route and request records as the tests, the fuzz targets and the
// benchmark hand them to the scans. Header-only and built on the public
// header alone, so that a suite which loads the shipped library can use it.
#pragma once

#include <cstdint>

#include "linkport3.h"

namespace lp3::test {

// Caller word sizes of a route.
inline constexpr uint32_t kWords8 = JSC_WORD_8;
inline constexpr uint32_t kWords16 = JSC_WORD_16;
inline constexpr uint32_t kWords32 = JSC_WORD_32;
inline constexpr uint32_t kWords64 = JSC_WORD_64;

// Through `scanRegister` (1 the instruction register, 2 a data register)
// into `endState`: path kind `entryKind` in and the direct path out, the idle
// count from the request, no ambles, the out data shifted once, written at
// once.
inline JSC_ScanRoute Route(uint32_t scanRegister, uint32_t endState,
                           uint32_t entryKind = JSC_PATH_DIRECT, uint32_t wordSize = kWords32) {
    JSC_ScanRoute route{};
    route.entryKind = entryKind;
    route.scanRegister = scanRegister;
    route.exitKind = JSC_PATH_DIRECT;
    route.endState = endState;
    route.idleMode = JSC_IDLE_FROM_ARG;
    route.ambleMode = JSC_AMBLE_NONE;
    route.outRepeat = JSC_OUT_ADVANCE;
    route.wordSize = wordSize;
    route.flushMode = JSC_FLUSH_WRITE;
    return route;
}

// A plain move into `endState`, no shift on the way.
inline JSC_ScanRoute MoveTo(uint32_t endState) {
    return Route(JSC_REGISTER_NONE, endState, JSC_PATH_NONE);
}

// One repetition of `bits` bits, no idle count.
inline JSC_ScanRequest OneRepetition(uint32_t bits, const void* out, void* in = nullptr) {
    JSC_ScanRequest q{};
    q.repeatCount = 1;
    q.bitCount = bits;
    q.outData = out;
    q.inData = in;
    return q;
}

}  // namespace lp3::test
