#include "sim/time.h"

#include <algorithm>

#include "sim/world.h"

namespace lp3::sim {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000u;

World& Of(void* context) {
    return *static_cast<World*>(context);
}

uint32_t Tick(void* context) {
    return static_cast<uint32_t>(Of(context).ReadClock() / 1000000u);
}

bool Frequency(void* context, int64_t* frequency) {
    const int64_t hz = Of(context).pace.counterHz;
    if (hz <= 0) {
        return false;
    }
    *frequency = hz;
    return true;
}

int64_t Counter(void* context) {
    World& world = Of(context);
    return CounterAt(world.ReadClock(), world.pace.counterHz);
}

// A pause that sleeps costs no clock reads: virtual time moves on by it.
void Sleep(void* context, uint32_t micros) {
    Of(context).Advance(uint64_t{micros} * 1000u);
}

}  // namespace

uint64_t PaceStep(const ClockPace& pace, uint64_t idleNanos) {
    const uint64_t lo = std::max<uint64_t>(pace.minStepNanos, 1);
    const uint64_t hi = std::max(lo, pace.maxStepNanos);
    const uint32_t shift = std::min<uint32_t>(pace.growthShift, 63);
    return std::clamp(idleNanos >> shift, lo, hi);
}

int64_t CounterAt(uint64_t nanos, int64_t hz) {
    if (hz <= 0) {
        return 0;
    }
    const auto rate = static_cast<uint64_t>(hz);
    // Split into whole seconds and the rest so the product cannot overflow.
    const uint64_t whole = nanos / kNanosPerSecond * rate;
    const uint64_t part = nanos % kNanosPerSecond * rate / kNanosPerSecond;
    return static_cast<int64_t>(whole + part);
}

TimeSource WorldTime(World& world) {
    return TimeSource{&world, &Tick, &Frequency, &Counter, &Sleep};
}

}  // namespace lp3::sim
