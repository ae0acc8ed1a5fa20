// The test clock as the bridge gets it: every request of the accepted range
// read back from the bytes SetTestClock writes, over both bridge classes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/clock.h"
#include "tests/support/bare_probe.h"

namespace lp3::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Programmed {
    double base = 0.0;  // TCK at divisor 0
    uint32_t divisor = 0x10000;
    bool baseSent = false;
};

// The clock the writes leave the bridge at; the older bridge has only the
// 6 MHz base, the high-speed one starts from it after entering MPSSE.
Programmed ReadBack(const std::vector<Bytes>& writes) {
    Programmed p{6000000.0};
    for (const Bytes& w : writes) {
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i] == 0x8A || w[i] == 0x8B) {
                p.base = w[i] == 0x8A ? 30000000.0 : 6000000.0;
                p.baseSent = true;
            } else if (w[i] == 0x86 && i + 2 < w.size()) {
                p.divisor = w[i + 1] | (w[i + 2] << 8);
                i += 2;
            } else {
                break;  // the settle clocks and adaptive commands follow
            }
        }
    }
    return p;
}

// Every packed value SetTestClock accepts on a class: all exponents and
// mantissas (0..255: ordered and accepted) between the lowest and the
// class limit, the presets among them.
std::vector<PackedFrequency> AcceptedRequests(uint32_t deviceClass) {
    std::vector<PackedFrequency> all;
    const int32_t low = FrequencyOrder(kFreqLowest);
    const int32_t high = FrequencyOrder(HighestFrequency(deviceClass));
    for (int32_t e = -14; e <= 4; ++e) {
        for (uint32_t m = 0; m <= 0xFF; ++m) {
            const PackedFrequency p = PackFrequency(e, m);
            if (FrequencyOrder(p) >= low && FrequencyOrder(p) <= high) {
                all.push_back(p);
            }
        }
    }
    return all;
}

TEST(ClockOnTheWire, NeverFasterThanAskedAndNoCloserSettingLeftOut) {
    for (const uint32_t deviceClass : {6u, 4u}) {
        const std::vector<double> bases = deviceClass == 6
                                              ? std::vector<double>{30000000.0, 6000000.0}
                                              : std::vector<double>{6000000.0};
        const std::vector<PackedFrequency> requests = AcceptedRequests(deviceClass);
        ASSERT_GT(requests.size(), 1000u);
        for (const PackedFrequency p : requests) {
            BareProbe probe(deviceClass);
            ASSERT_EQ(SetTestClock(probe.handle(), 0, 5, p), JSC_OK) << std::hex << p;
            const Programmed got = ReadBack(probe.driver()->writes);
            ASSERT_LE(got.divisor, 0xFFFFu) << std::hex << p;
            // The older bridge has no command to choose a base; the
            // high-speed one always gets told which.
            EXPECT_EQ(got.baseSent, deviceClass == 6) << std::hex << p;
            const double request = FrequencyHertz(p);
            const double running = got.base / (got.divisor + 1);
            EXPECT_LE(running, request) << std::hex << p << " runs " << running;
            // One divisor step faster on the same base is above the request.
            if (got.divisor > 0) {
                EXPECT_GT(got.base / got.divisor, request) << std::hex << p;
            }
            // No base has a setting between the running clock and the request.
            for (const double base : bases) {
                const double steps = std::ceil(base / request * (1.0 - 1e-12));
                if (steps <= 65536.0) {
                    EXPECT_LE(base / steps, running) << std::hex << p << " base " << base;
                }
            }
        }
    }
}

TEST(ClockOnTheWire, PresetsGiveTheseClocks) {
    // 6 MHz / 65536 is the slowest clock and exactly the lowest request.
    const struct {
        uint32_t deviceClass;
        PackedFrequency p;
        double base;
        uint32_t divisor;
    } cases[] = {
        {6, kFreqLowest, 6e6, 0xFFFF},
        {6, kFreqSuperLow, 30e6, 61439},
        {6, kFreqMinimum, 30e6, 59},
        {6, kFreq1MHz, 30e6, 29},
        {6, kFreq2MHz, 30e6, 14},
        {6, kFreq4MHz, 30e6, 7},
        {6, kFreq5MHz, 30e6, 5},
        {6, kFreq6MHz, 30e6, 4},
        {6, kFreq10MHz, 30e6, 2},
        {6, kFreqLegacy, 30e6, 2},
        {6, kFreqDot7, 30e6, 1},
        {6, kFreq30MHz, 30e6, 0},
        {6, PackFrequency(2, 48), 30e6, 4},  // 7 MHz: 6 MHz, not 7.5
        {4, kFreqLowest, 6e6, 0xFFFF},
        {4, kFreqMinimum, 6e6, 11},
        {4, kFreq5MHz, 6e6, 1},
        {4, kFreq6MHz, 6e6, 0},
    };
    for (const auto& c : cases) {
        BareProbe probe(c.deviceClass);
        ASSERT_EQ(SetTestClock(probe.handle(), 0, 5, c.p), JSC_OK);
        const Programmed got = ReadBack(probe.driver()->writes);
        EXPECT_EQ(got.base, c.base) << std::hex << c.p;
        EXPECT_EQ(got.divisor, c.divisor) << std::hex << c.p;
    }
}

}  // namespace
}  // namespace lp3::test
