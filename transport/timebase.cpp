#include "transport/timebase.h"

namespace lp3 {

namespace {

// Delay units are 2^-20 s.
constexpr int64_t kUnitsPerSecond = 1048576;

// Delay units in a span of counter counts at frequency f (f > 0).
uint32_t CountsToUnits(int64_t counts, int64_t frequency) {
    if (frequency > kUnitsPerSecond) {
        const int64_t countsPerUnit = frequency / kUnitsPerSecond;
        return static_cast<uint32_t>(counts / countsPerUnit);
    }
    const auto unitsPerCount = static_cast<uint32_t>(kUnitsPerSecond / frequency);
    return static_cast<uint32_t>(counts) * unitsPerCount;
}

// Pauses from a millisecond on sleep: spinning through them would hold a
// host core for nothing, and they need no better than the scheduler's
// precision (they are waits of at least the time asked).
constexpr uint32_t kSleepFromMicros = 1000;

// Sleeps for the pause when it is long enough and the source can sleep; the
// clock then confirms it, and a sleep that came short is spun out.
void SleepThrough(const TimeSource& time, uint64_t micros) {
    if (micros >= kSleepFromMicros && time.sleepMicros != nullptr) {
        time.sleepMicros(time.context, static_cast<uint32_t>(micros));
    }
}

void WaitOnCounter(const TimeSource& time, int64_t frequency, uint32_t units) {
    const int64_t start = time.counter(time.context);
    SleepThrough(time, (uint64_t{units} * 1000000) / kUnitsPerSecond);
    while (CountsToUnits(time.counter(time.context) - start, frequency) < units) {
    }
}

// Without a counter the tick gives whole milliseconds, at least one.
void WaitOnTick(const TimeSource& time, uint32_t units) {
    uint32_t waitMillis = units >> 10;
    if (waitMillis == 0) {
        waitMillis = 1;
    }
    const uint32_t start = time.tickMillis(time.context);
    SleepThrough(time, uint64_t{waitMillis} * 1000);
    while (static_cast<uint32_t>(time.tickMillis(time.context) - start) < waitMillis) {
    }
}

}  // namespace

uint32_t NowMicros(const TimeSource& time) {
    return static_cast<uint32_t>(time.tickMillis(time.context) * 1000u);
}

bool WithinDeadline(uint32_t now, uint32_t start, uint32_t limit, bool endless) {
    if (endless) {
        return true;
    }
    // Across a wrap the elapsed time is taken one short of the plain difference.
    const uint32_t elapsed = now < start ? (0xFFFFFFFFu - start) + now : now - start;
    return elapsed < limit;
}

void DelayMicros(const TimeSource& time, uint32_t units) {
    if (units == 0) {
        return;
    }
    int64_t frequency = 0;
    if (time.counterFrequency(time.context, &frequency) && frequency > 0) {
        WaitOnCounter(time, frequency, units);
        return;
    }
    WaitOnTick(time, units);
}

Stopwatch StartStopwatch(const TimeSource& time) {
    int64_t frequency = 0;
    if (time.counterFrequency(time.context, &frequency) && frequency > 0) {
        return Stopwatch{frequency, time.counter(time.context), 0};
    }
    return Stopwatch{0, 0, NowMicros(time)};
}

uint64_t ElapsedMicros(const TimeSource& time, const Stopwatch& watch) {
    if (watch.frequency == 0) {
        return static_cast<uint32_t>(NowMicros(time) - watch.startMicros);
    }
    const int64_t counts = time.counter(time.context) - watch.startCount;
    if (counts <= 0) {
        return 0;
    }
    const auto c = static_cast<uint64_t>(counts);
    const auto f = static_cast<uint64_t>(watch.frequency);
    return c / f * 1000000 + c % f * 1000000 / f;
}

void PauseMicros(const TimeSource& time, uint32_t micros) {
    if (micros == 0) {
        return;
    }
    if (time.sleepMicros != nullptr) {
        time.sleepMicros(time.context, micros);
        return;
    }
    DelayMicros(time,
                static_cast<uint32_t>((uint64_t{micros} * kUnitsPerSecond + 999999) / 1000000));
}

}  // namespace lp3
