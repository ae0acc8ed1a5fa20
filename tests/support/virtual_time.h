// A virtual clock for tests: every read of the tick or the counter moves
// time forward by a fixed step, so busy waits end at once in real time; a
// sleep moves it on by the time asked.
#pragma once

#include <cstdint>

#include "transport/timebase.h"

namespace lp3::test {

struct VirtualTime {
    uint64_t nanos = 0;
    uint64_t stepNanos = 1000;       // advance per read
    int64_t counterHz = 1000000000;  // 0: no high-resolution counter
    uint64_t reads = 0;
    uint64_t sleeps = 0;  // sleeps move time on without a read

    TimeSource Source();
    uint64_t Micros() const { return nanos / 1000; }
};

}  // namespace lp3::test
