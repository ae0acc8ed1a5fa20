#include "tests/support/virtual_time.h"

namespace lp3::test {

namespace {

VirtualTime& Of(void* context) {
    return *static_cast<VirtualTime*>(context);
}

void Step(VirtualTime& t) {
    t.nanos += t.stepNanos;
    ++t.reads;
}

uint32_t Tick(void* context) {
    VirtualTime& t = Of(context);
    Step(t);
    return static_cast<uint32_t>(t.nanos / 1000000);
}

bool Frequency(void* context, int64_t* frequency) {
    const VirtualTime& t = Of(context);
    if (t.counterHz == 0) {
        return false;
    }
    *frequency = t.counterHz;
    return true;
}

int64_t Counter(void* context) {
    VirtualTime& t = Of(context);
    Step(t);
    // Counts of counterHz per second, without overflowing 64 bits.
    const uint64_t hz = static_cast<uint64_t>(t.counterHz);
    const uint64_t second = 1000000000u;
    const uint64_t counts = (t.nanos / second) * hz + (t.nanos % second) * hz / second;
    return static_cast<int64_t>(counts);
}

void Sleep(void* context, uint32_t micros) {
    VirtualTime& t = Of(context);
    t.nanos += uint64_t{micros} * 1000;
    ++t.sleeps;
}

}  // namespace

TimeSource VirtualTime::Source() {
    return TimeSource{this, &Tick, &Frequency, &Counter, &Sleep};
}

}  // namespace lp3::test
