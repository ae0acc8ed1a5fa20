// Microsecond clock for deadlines and busy delays. The sources of the
// millisecond tick and the high-resolution counter are reached through a
// TimeSource, so tests run the pauses and deadlines on virtual time.
#pragma once

#include <cstdint>

namespace lp3 {

struct TimeSource {
    void* context;
    uint32_t (*tickMillis)(void* context);
    // False when the system has no high-resolution counter.
    bool (*counterFrequency)(void* context, int64_t* frequency);
    int64_t (*counter)(void* context);
    // Sleeps for about micros without reading the clock; null: pauses spin.
    // The system source sleeps the thread (on Windows it yields time slices
    // for less than a millisecond, below its scheduler's tick); virtual time
    // just moves on.
    void (*sleepMicros)(void* context, uint32_t micros);
};

// The system's monotonic clock (the Windows tick and counter on Windows).
const TimeSource& SystemTime();

// Millisecond tick times 1000, modulo 2^32.
uint32_t NowMicros(const TimeSource& time);
// True while now - start is below limit, or always when endless.
bool WithinDeadline(uint32_t now, uint32_t start, uint32_t limit, bool endless);
// Waits for at least units * 2^-20 s. A pause of a millisecond or more
// sleeps for it and then confirms on the clock; shorter ones spin, for
// precision.
void DelayMicros(const TimeSource& time, uint32_t units);
// Time since a start on the finest clock the source has: the
// high-resolution counter when there is one, else the millisecond tick.
struct Stopwatch {
    int64_t frequency;  // 0: the tick
    int64_t startCount;
    uint32_t startMicros;
};
[[nodiscard]] Stopwatch StartStopwatch(const TimeSource& time);
[[nodiscard]] uint64_t ElapsedMicros(const TimeSource& time, const Stopwatch& watch);
// Sleeps for about micros when the source can sleep, else spins them out on
// the clock: for waits between looks at something else, which tell by
// themselves when the wait is over.
void PauseMicros(const TimeSource& time, uint32_t micros);

}  // namespace lp3
