// Route and request records as the tests, the fuzz targets and the
// benchmark hand them to the scans. Header-only and built on the public
// header alone, so that a suite which loads the shipped library can use it.
#pragma once

#include <cstdint>

#include "linkport3.h"

namespace lp3::test {

// Caller word sizes of a route.
inline constexpr uint32_t kWords8 = 2;
inline constexpr uint32_t kWords16 = 3;
inline constexpr uint32_t kWords32 = 4;
inline constexpr uint32_t kWords64 = 5;

// Through `scanRegister` (1 the instruction register, 2 a data register)
// into `endState`: path kind `entryKind` in and the direct path out, the idle
// count from the request, no ambles, the out data shifted once, written at
// once.
inline JSC_ScanRoute Route(uint32_t scanRegister, uint32_t endState, uint32_t entryKind = 1,
                           uint32_t wordSize = kWords32) {
    JSC_ScanRoute route{};
    route.entryKind = entryKind;
    route.scanRegister = scanRegister;
    route.exitKind = 1;
    route.endState = endState;
    route.idleMode = 1;
    route.ambleMode = 1;
    route.outRepeat = 1;
    route.wordSize = wordSize;
    route.flushMode = 1;
    return route;
}

// A plain move into `endState`, no shift on the way.
inline JSC_ScanRoute MoveTo(uint32_t endState) {
    return Route(0, endState, 0);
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
