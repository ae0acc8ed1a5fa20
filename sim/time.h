// The component's clock on the virtual bus: the millisecond tick and the
// high-resolution counter read the World's virtual time, and every read
// moves it on, so busy loops end and pauses cost no real time.
#pragma once

#include <cstdint>

#include "transport/timebase.h"

namespace lp3::sim {

class World;

// How far one clock read moves virtual time. Right after device activity a
// read moves it by minStepNanos; while the component only watches the clock
// (a pause, a deadline), the step grows with the time spent watching (that
// time >> growthShift, so the overshoot of a pause stays within 1/16) up to
// maxStepNanos. A 3 s pause then takes about 3,000 reads.
struct ClockPace {
    uint64_t minStepNanos = 1000;
    uint64_t maxStepNanos = 1000000;
    uint32_t growthShift = 4;
    // Counts per second of the high-resolution counter; 0: there is none.
    int64_t counterHz = 1000000000;
};

// The step of a read after idleNanos of watching without device activity.
[[nodiscard]] uint64_t PaceStep(const ClockPace& pace, uint64_t idleNanos);
// Counter value at a virtual time, in counts of hz.
[[nodiscard]] int64_t CounterAt(uint64_t nanos, int64_t hz);

// A time source on the world's clock; the world must outlive it.
TimeSource WorldTime(World& world);

}  // namespace lp3::sim
