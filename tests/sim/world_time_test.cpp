#include <gtest/gtest.h>

#include "sim/time.h"
#include "sim/world.h"
#include "transport/timebase.h"

namespace lp3::sim {
namespace {

TEST(VirtualClockTest, StepGrowsWithTheTimeSpentWatching) {
    const ClockPace pace;  // 1 us .. 1 ms, idle >> 4
    struct Case {
        uint64_t idle;
        uint64_t step;
    };
    const Case cases[] = {
        {0, 1000}, {16000, 1000}, {160000, 10000}, {16000000, 1000000}, {UINT64_MAX, 1000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaceStep(pace, c.idle), c.step) << c.idle;
    }
}

TEST(VirtualClockTest, CounterCountsAtItsFrequency) {
    struct Case {
        uint64_t nanos;
        int64_t hz;
        int64_t counts;
    };
    const Case cases[] = {
        {1500000000, 1000000000, 1500000000},
        {1500000000, 10000000, 15000000},
        {999, 1000000, 0},
        {1000, 1000000, 1},
        // Far along the clock the product would overflow 64 bits.
        {UINT64_C(3000000000000000000), 3000000000, INT64_C(9000000000000000000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CounterAt(c.nanos, c.hz), c.counts) << c.nanos << " " << c.hz;
    }
}

TEST(VirtualClockTest, AThreeSecondSpinCostsFewReadsAndLittleOvershoot) {
    World world;
    const TimeSource time = WorldTime(world);
    const int64_t start = time.counter(time.context);
    const int64_t target = INT64_C(3000000000);
    int64_t now = start;
    while (now - start < target) {
        now = time.counter(time.context);
    }
    EXPECT_LT(now - start, target + target / 16);
    EXPECT_LT(world.ClockReads(), 5000u);
    // The component's own busy delay runs on it the same way.
    const uint64_t before = world.NowNanos();
    DelayMicros(time, 3000000);
    EXPECT_GT(world.NowNanos() - before, UINT64_C(2800000000));
    EXPECT_LT(world.ClockReads(), 10000u);
}

TEST(VirtualClockTest, TickAndCounterFollowTheWorld) {
    World world;
    const TimeSource time = WorldTime(world);
    world.Advance(5000000);
    EXPECT_EQ(time.tickMillis(time.context), 5u);
    int64_t hz = 0;
    ASSERT_TRUE(time.counterFrequency(time.context, &hz));
    EXPECT_EQ(hz, 1000000000);
    EXPECT_GE(time.counter(time.context), 5000000);
    world.pace.counterHz = 0;
    EXPECT_FALSE(time.counterFrequency(time.context, &hz));
}

TEST(VirtualClockTest, AWriteBringsTheStepBackToTheMinimum) {
    World world;
    world.AddDevice(DeviceSpec{}, nullptr);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(world.Open(0, &h), FT_OK);
    for (int i = 0; i < 2000; ++i) {
        (void)world.ReadClock();
    }
    const uint64_t before = world.NowNanos();
    EXPECT_GE(world.ReadClock() - before, UINT64_C(100000));
    const uint8_t byte = 0x87;
    uint32_t put = 0;
    ASSERT_EQ(world.Write(h, &byte, 1, &put), FT_OK);
    const uint64_t after = world.NowNanos();
    EXPECT_EQ(world.ReadClock() - after, world.pace.minStepNanos);
}

}  // namespace
}  // namespace lp3::sim
