#include "transport/timebase.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/virtual_time.h"

namespace lp3 {
namespace {

// A clock that moves one count (or one millisecond) per read and remembers
// the first and last value handed out.
struct StepClock {
    int64_t hz = 0;  // 0: no counter
    int64_t count = 0;
    uint32_t tick = 0;
    int64_t firstCount = -1;
    int64_t lastCount = -1;
    int64_t firstTick = -1;
    int64_t lastTick = -1;

    TimeSource Source() {
        return TimeSource{this,
                          [](void* c) {
                              auto* s = static_cast<StepClock*>(c);
                              const uint32_t t = s->tick++;
                              if (s->firstTick < 0) {
                                  s->firstTick = t;
                              }
                              s->lastTick = t;
                              return t;
                          },
                          [](void* c, int64_t* f) {
                              auto* s = static_cast<StepClock*>(c);
                              *f = s->hz;
                              return s->hz != 0;
                          },
                          [](void* c) {
                              auto* s = static_cast<StepClock*>(c);
                              const int64_t v = s->count++;
                              if (s->firstCount < 0) {
                                  s->firstCount = v;
                              }
                              s->lastCount = v;
                              return v;
                          },
                          nullptr};
    }
};

TEST(WithinDeadline, ElapsedAcrossTheWrapIsOneShortOfThePlainDifference) {
    struct Case {
        uint32_t now, start, limit;
        bool endless, within;
    };
    const Case cases[] = {
        {0x10, 0xFFFFFF00, 0x10F, false, false},  // elapsed 0x10F
        {0x10, 0xFFFFFF00, 0x110, false, true},  {1500, 1000, 500, false, false},
        {1499, 1000, 500, false, true},          {1000, 1000, 0, false, false},
        {0, 0xFFFFFFFF, 1, false, true},  // wrap by one counts as 0
        {0x7FFFFFFF, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithinDeadline(c.now, c.start, c.limit, c.endless), c.within)
            << c.now << " " << c.start << " " << c.limit;
    }
}

TEST(NowMicros, IsTheTickTimesAThousandModuloTheWordSize) {
    StepClock clock;
    clock.tick = 4294968;  // 4294968000 wraps to 704
    EXPECT_EQ(NowMicros(clock.Source()), 704u);
}

TEST(DelayMicros, CountsTheCounterInUnitsOfTwoToTheMinusTwenty) {
    struct Case {
        int64_t hz;
        uint32_t units;
        int64_t counts;  // span between the first and last counter read
    };
    const Case cases[] = {
        {10000000, 500000, 4500000},  // 9 counts per unit, not 9.54
        {1000000, 1000, 1000},        // one unit per count
        {524288, 1000, 500},          // two units per count
        {1000000000, 1000, 953000},
    };
    for (const Case& c : cases) {
        StepClock clock;
        clock.hz = c.hz;
        DelayMicros(clock.Source(), c.units);
        EXPECT_EQ(clock.lastCount - clock.firstCount, c.counts) << c.hz;
        EXPECT_EQ(clock.firstTick, -1);
    }
}

TEST(DelayMicros, WithoutCounterWaitsWholeMillisecondsAtLeastOne) {
    struct Case {
        uint32_t units;
        int64_t millis;
    };
    const Case cases[] = {{500000, 488}, {1000, 1}, {1, 1}, {2048, 2}};
    for (const Case& c : cases) {
        StepClock clock;
        DelayMicros(clock.Source(), c.units);
        EXPECT_EQ(clock.lastTick - clock.firstTick, c.millis) << c.units;
        EXPECT_EQ(clock.firstCount, -1);
    }
}

TEST(DelayMicros, ZeroReturnsWithoutReadingTheClock) {
    StepClock clock;
    clock.hz = 1000000;
    DelayMicros(clock.Source(), 0);
    EXPECT_EQ(clock.firstCount, -1);
    EXPECT_EQ(clock.firstTick, -1);
}

// A pause of a millisecond or more sleeps and reads the clock only to start
// and to confirm; a shorter one spins on it. On a time source without a
// counter the tick is read the same way.
TEST(DelayMicros, LongPausesSleepInsteadOfSpinning) {
    struct Case {
        uint32_t units;
        int64_t counterHz;
        uint64_t sleeps;
        uint64_t maxReads;
        uint64_t minMicros;  // the pause asked, in microseconds
    };
    const Case cases[] = {
        {3000000, 1000000000, 1, 4, 2861022},  // the retry pause of the open
        {500000, 1000000000, 1, 4, 476837},    // the settling pause
        {1049, 1000000000, 1, 4, 1000},        // just over a millisecond
        {3000000, 0, 1, 4, 2929000},           // whole milliseconds on the tick
        {1000, 1000000000, 0, 1000, 953},      // under a millisecond: spins
    };
    for (const Case& c : cases) {
        test::VirtualTime time;
        time.stepNanos = 1000;
        time.counterHz = c.counterHz;
        DelayMicros(time.Source(), c.units);
        EXPECT_EQ(time.sleeps, c.sleeps) << c.units;
        EXPECT_LE(time.reads, c.maxReads) << c.units;
        EXPECT_GE(time.Micros(), c.minMicros) << c.units;
    }
}

// The only test on the real clock: what every platform promises of it. The
// counter's frequency differs (1 GHz here, often 10 MHz on Windows), so the
// counter is read through it. It waits until the tick has moved 30 ms.
TEST(SystemTime, TickAndCounterMoveForward) {
    const TimeSource& time = SystemTime();
    int64_t hz = 0;
    ASSERT_TRUE(time.counterFrequency(time.context, &hz));
    ASSERT_GT(hz, 0);
    // The counter is read before the first tick and after the last, so the
    // time between them spans the ticks' difference less one tick period.
    const int64_t startCount = time.counter(time.context);
    const uint32_t startTick = time.tickMillis(time.context);
    constexpr uint32_t kWaitMillis = 30;
    constexpr uint32_t kTickPeriodMillis = 16;  // the coarsest system tick
    uint32_t tick = startTick;
    int64_t count = startCount;
    for (int64_t reads = 0; tick - startTick < kWaitMillis && reads < 1000000000; ++reads) {
        const int64_t next = time.counter(time.context);
        ASSERT_GE(next, count);
        count = next;
        tick = time.tickMillis(time.context);
    }
    const int64_t endCount = time.counter(time.context);
    ASSERT_GE(tick - startTick, kWaitMillis) << "the tick did not move";
    const int64_t countedMillis = (endCount - startCount) * 1000 / hz;
    EXPECT_GE(countedMillis, static_cast<int64_t>(tick - startTick - kTickPeriodMillis)) << hz;
}

}  // namespace
}  // namespace lp3
