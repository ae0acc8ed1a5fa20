// The system's millisecond tick and high-resolution counter behind a
// TimeSource. Off Windows both come from the monotonic clock.
#include <chrono>
#include <thread>

#include "transport/timebase.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace lp3 {

namespace {

#ifdef _WIN32

uint32_t SystemTick(void*) {
    return static_cast<uint32_t>(GetTickCount());
}

bool SystemFrequency(void*, int64_t* frequency) {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) {
        return false;
    }
    *frequency = f.QuadPart;
    return true;
}

int64_t SystemCounter(void*) {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

#else

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t MonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

uint32_t SystemTick(void*) {
    return static_cast<uint32_t>(MonotonicNanos() / 1000000);
}

bool SystemFrequency(void*, int64_t* frequency) {
    *frequency = kNanosPerSecond;
    return true;
}

int64_t SystemCounter(void*) {
    return MonotonicNanos();
}

#endif

#ifdef _WIN32

// The scheduler sleeps in ticks of about 15.6 ms: a pause shorter than a
// millisecond would last a whole tick. It gives the core away a slice at a
// time instead, until the counter says the pause is over.
void SystemSleep(void*, uint32_t micros) {
    constexpr uint32_t kFinestSleepMicros = 1000;
    int64_t frequency = 0;
    if (micros >= kFinestSleepMicros || !SystemFrequency(nullptr, &frequency)) {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        return;
    }
    const int64_t counts = static_cast<int64_t>(micros) * frequency / 1000000;
    const int64_t start = SystemCounter(nullptr);
    while (SystemCounter(nullptr) - start < counts) {
        SwitchToThread();
    }
}

#else

void SystemSleep(void*, uint32_t micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

#endif

constexpr TimeSource kSystemTime{nullptr, &SystemTick, &SystemFrequency, &SystemCounter,
                                 &SystemSleep};

}  // namespace

const TimeSource& SystemTime() {
    return kSystemTime;
}

}  // namespace lp3
