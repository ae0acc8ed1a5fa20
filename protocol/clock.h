// The test clock: the packed frequency type hosts hand over (its encoding,
// order, presets and hertz), and the bridge's clock arithmetic (the master
// clocks its divisor divides, the commands that choose between them, the
// divisor at or below a requested frequency and the frequency a divisor
// runs). TCK = master / (2 * (1 + divisor)): 60 MHz with divide-by-5 off,
// 12 MHz with it on. The older bridge has only the 12 MHz master and no
// command to choose. The choice stays in the bridge across bit mode changes
// and device resets, so a probe is never assumed to be at one. Plain
// arithmetic, for the component and the tool alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "protocol/mpsse.h"

namespace lp3 {

// ---- packed frequencies ----

// Bits 15..8 hold a signed exponent e, bits 7..0 a mantissa m (0..63; 64
// can come out of rounding and still decodes right), standing for
// 2^e * (1 + m/64) MHz. kNoFrequency stands for none.
using PackedFrequency = uint32_t;
inline constexpr PackedFrequency kNoFrequency = 0x10000;

// e and m as they are packed: the exponent wraps to 8 bits, the mantissa
// keeps its low 8 bits.
inline constexpr PackedFrequency PackFrequency(int32_t e, uint32_t m) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(e)) << 8) | (m & 0xFF);
}
inline constexpr int8_t FrequencyExponent(PackedFrequency p) {
    return static_cast<int8_t>(static_cast<uint8_t>(p >> 8));
}
inline constexpr uint32_t FrequencyMantissa(PackedFrequency p) {
    return p & 0xFF;
}
// Only the low 16 bits carry a frequency; kNoFrequency lies above them.
inline constexpr bool IsPackedFrequency(uint32_t value) {
    return value <= 0xFFFF;
}

// A key that orders packed frequencies: signed exponent, then mantissa.
// Bits above 15 take no part.
inline constexpr int32_t FrequencyOrder(PackedFrequency p) {
    return FrequencyExponent(p) * 256 + static_cast<int32_t>(FrequencyMantissa(p));
}
inline constexpr bool FrequencyLess(PackedFrequency a, PackedFrequency b) {
    return FrequencyOrder(a) < FrequencyOrder(b);
}

// Hertz: 2^e * (1 + m/64) * 10^6 in double precision, not truncated (exact
// for every value: 91.552734375 Hz stays that).
inline double FrequencyHertz(PackedFrequency p) {
    const double mantissa = 1.0 + static_cast<double>(FrequencyMantissa(p)) / 64.0;
    return std::ldexp(1.0, FrequencyExponent(p)) * mantissa * 1000000.0;
}

// One mantissa step up or down; false past the exponent's byte.
inline bool StepFrequency(PackedFrequency p, bool up, PackedFrequency* out) {
    const int32_t e = FrequencyExponent(p);
    const uint32_t m = FrequencyMantissa(p);
    if (up) {
        if (m < 63 || e < 127) {
            *out = m < 63 ? PackFrequency(e, m + 1) : PackFrequency(e + 1, 0);
            return true;
        }
        return false;
    }
    if (m > 0 || e > -128) {
        *out = m > 0 ? PackFrequency(e, m - 1) : PackFrequency(e - 1, 63);
        return true;
    }
    return false;
}

// The largest packed value at or below `hertz`; false when none is.
inline bool PackedAtOrBelow(double hertz, PackedFrequency* p) {
    if (!(hertz > 0.0) || !std::isfinite(hertz)) {
        return false;
    }
    int k = 0;
    const double fraction = std::frexp(hertz / 1e6, &k);  // [0.5, 1) * 2^k
    const int32_t e = k - 1;
    if (e < -128) {
        return false;
    }
    if (e > 127) {
        *p = PackFrequency(127, 63);
        return true;
    }
    const double mantissa = std::floor((fraction * 2.0 - 1.0) * 64.0);
    PackedFrequency at = PackFrequency(e, static_cast<uint32_t>(mantissa < 63.0 ? mantissa : 63.0));
    // hertz / 1e6 is rounded: settle on exact comparisons (packed values are
    // exact doubles).
    PackedFrequency next = at;
    while (FrequencyHertz(at) > hertz) {
        if (!StepFrequency(at, false, &at)) {
            return false;
        }
    }
    while (StepFrequency(at, true, &next) && FrequencyHertz(next) <= hertz) {
        at = next;
    }
    *p = at;
    return true;
}

// Hertz truncated toward zero.
inline uint64_t DecodeFrequency(PackedFrequency p) {
    return static_cast<uint64_t>(FrequencyHertz(p));
}

// The presets: setting defaults and keyword values, the range of the test
// clock, and the units a frequency text may carry.
inline constexpr PackedFrequency kFreqLowest = PackFrequency(-14, 32);   // 91.55 Hz, 6 MHz / 65536
inline constexpr PackedFrequency kFreqSuperLow = PackFrequency(-11, 0);  // 488.28 Hz
inline constexpr PackedFrequency kFreqMinimum = PackFrequency(-1, 0);    // 500 kHz
inline constexpr PackedFrequency kFreq1MHz = PackFrequency(0, 0);
inline constexpr PackedFrequency kFreq2MHz = PackFrequency(1, 0);
inline constexpr PackedFrequency kFreq4MHz = PackFrequency(2, 0);
inline constexpr PackedFrequency kFreq5MHz = PackFrequency(2, 16);
inline constexpr PackedFrequency kFreq6MHz = PackFrequency(2, 32);  // other bridge class limit
inline constexpr PackedFrequency kFreq10MHz = PackFrequency(3, 16);
inline constexpr PackedFrequency kFreqLegacy = PackFrequency(3, 19);       // 10.375 MHz
inline constexpr PackedFrequency kFreqDot7 = PackFrequency(4, 36);         // 25 MHz
inline constexpr PackedFrequency kFreq30MHz = PackFrequency(4, 56);        // high-speed class limit
inline constexpr PackedFrequency kFreqExchange = PackFrequency(5, 6);      // 35 MHz
inline constexpr PackedFrequency kFreqAdaptive = PackFrequency(5, 32);     // 48 MHz
inline constexpr PackedFrequency kFreqMaximum = PackFrequency(6, 0);       // 64 MHz, texts' limit
inline constexpr PackedFrequency kFreqKiloDivisor = PackFrequency(9, 61);  // 1000: kHz to MHz
inline constexpr PackedFrequency kFreqHertzDivisor =
    PackFrequency(19, 58);  // about 10^6: Hz to MHz

// ---- the bridge's clock ----

inline constexpr uint8_t kDivideBy5OffCommand = mpsse::kDisableDivideBy5;
inline constexpr uint8_t kDivideBy5OnCommand = mpsse::kEnableDivideBy5;

struct ClockBase {
    uint8_t command;     // 0: nothing to send
    uint64_t megahertz;  // TCK at divisor 0
};

inline constexpr double BaseHertz(const ClockBase& base) {
    return static_cast<double>(base.megahertz) * 1000000.0;
}

inline constexpr ClockBase kHighSpeedBases[] = {{kDivideBy5OffCommand, 30},
                                                {kDivideBy5OnCommand, 6}};
inline constexpr ClockBase kOtherBases[] = {{0, 6}};

// The bases of a device class, fastest first.
inline constexpr std::span<const ClockBase> ClockBasesOf(uint32_t deviceClass) {
    if (deviceClass == mpsse::kChipHighSpeed) {
        return kHighSpeedBases;
    }
    return kOtherBases;
}

// The command that selects the base of `baseClock` hertz (TCK at divisor
// 0) on the class; 0 when the class has no such command.
inline constexpr uint8_t ClockBaseCommand(uint32_t deviceClass, double baseClock) {
    for (const ClockBase& base : ClockBasesOf(deviceClass)) {
        if (BaseHertz(base) == baseClock) {
            return base.command;
        }
    }
    return 0;
}

// Highest frequency a device class takes: its fastest base undivided.
inline constexpr PackedFrequency HighestFrequency(uint32_t deviceClass) {
    return deviceClass == mpsse::kChipHighSpeed ? kFreq30MHz : kFreq6MHz;
}

// The clock a divisor runs on a base.
inline constexpr double DivisorHertz(const ClockBase& base, uint16_t divisor) {
    return BaseHertz(base) / (1.0 + divisor);
}

// 1 + the largest divisor the bridge's clock takes.
inline constexpr uint64_t kClockDivisorSteps = 0x10000;

// The least 1 + divisor whose clock is at or below p on a base of
// `megahertz` (its clock at divisor 0), in exact integers: p is
// 2^e * (64 + m) / 64 MHz, so base / p = megahertz * 64 / ((64 + m) * 2^e).
// Above kClockDivisorSteps when the base cannot go that slow.
inline constexpr uint64_t ClockStepsAtOrBelow(uint64_t megahertz, PackedFrequency p) {
    const int32_t e = FrequencyExponent(p);
    uint64_t numerator = megahertz * 64;
    uint64_t denominator = 64 + FrequencyMantissa(p);
    if (e >= 7) {
        return 1;  // 128 MHz and more: no base is that fast
    }
    if (e < -24) {
        return kClockDivisorSteps + 1;  // below 1 Hz
    }
    if (e >= 0) {
        denominator <<= e;
    } else {
        numerator <<= -e;
    }
    const uint64_t steps = (numerator + denominator - 1) / denominator;
    return steps == 0 ? 1 : steps;
}

// What the bridge is given for a requested frequency: the base command
// (kDivideBy5OffCommand for the 30 MHz base, kDivideBy5OnCommand for the
// 6 MHz one, 0 on bridges that have only the 6 MHz base), the divisor, and
// the frequency that gives, base / (1 + divisor).
struct ClockSetting {
    uint8_t baseCommand;
    double baseClock;
    uint16_t divisor;
    double running;
};

// The fastest setting at or below p over every base the class has; a tie
// keeps the faster base. A request below the slowest setting (6 MHz /
// 65536) gets the slowest one.
inline constexpr ClockSetting ClockSettingFor(uint32_t deviceClass, PackedFrequency p) {
    const std::span<const ClockBase> bases = ClockBasesOf(deviceClass);
    const ClockBase& slowest = bases.back();
    ClockSetting best{slowest.command, BaseHertz(slowest), 0xFFFF, DivisorHertz(slowest, 0xFFFF)};
    bool found = false;
    for (const ClockBase& base : bases) {
        const uint64_t steps = ClockStepsAtOrBelow(base.megahertz, p);
        if (steps > kClockDivisorSteps) {
            continue;
        }
        const uint16_t divisor = static_cast<uint16_t>(steps - 1);
        const double running = DivisorHertz(base, divisor);
        if (!found || running > best.running) {
            best = ClockSetting{base.command, BaseHertz(base), divisor, running};
            found = true;
        }
    }
    return best;
}

// The clock a bridge of the class runs for p.
inline constexpr double ClockHertzAtOrBelow(uint32_t deviceClass, PackedFrequency p) {
    return ClockSettingFor(deviceClass, p).running;
}
// On the high-speed bridge; the older bridge runs at this or slower.
inline constexpr double ClockHertzAtOrBelow(PackedFrequency p) {
    return ClockHertzAtOrBelow(mpsse::kChipHighSpeed, p);
}

// The packed value to hand over for a clock of at most `hertz`: the one just
// above hertz when the bridge's clock for it still is at most hertz (the
// bridge's steps are finer than the packed ones at low frequencies), else
// the one at or below hertz. Either way no divisor faster than the request
// is chosen, on either bridge: the older bridge's clock for a packed value
// is never faster than the high-speed one's.
inline bool PackClockAtOrBelow(double hertz, PackedFrequency* p) {
    PackedFrequency below = 0;
    if (!PackedAtOrBelow(hertz, &below)) {
        return false;
    }
    PackedFrequency above = below;
    if (FrequencyHertz(below) < hertz && StepFrequency(below, true, &above) &&
        ClockHertzAtOrBelow(above) <= hertz) {
        *p = above;
        return true;
    }
    *p = below;
    return true;
}

// Divisor on a base of `baseClock` hertz that keeps a half period of at
// least halfPeriodUs (0xFFFF when even that is shorter).
inline uint16_t CappedDivisor(double baseClock, uint32_t halfPeriodUs) {
    // base / (1 + d) <= 1 / (2 * halfPeriod): 1 + d >= base * 2 * halfPeriod,
    // a whole number for both bases.
    const double steps = std::ceil(baseClock * 2.0 * halfPeriodUs / 1000000.0);
    if (steps >= static_cast<double>(kClockDivisorSteps)) {
        return 0xFFFF;
    }
    return steps <= 1.0 ? 0 : static_cast<uint16_t>(steps - 1.0);
}

// ---- frequencies as text ----

// The units a frequency text may carry (a number without one is in
// megahertz), largest first; the printed ones are the first of each scale.
struct FrequencyUnit {
    std::string_view name;
    double hertz;
};
inline constexpr FrequencyUnit kFrequencyUnits[] = {
    {"MHz", 1e6}, {"M", 1e6}, {"kHz", 1e3}, {"k", 1e3}, {"Hz", 1.0},
};
inline constexpr double kDefaultUnitHertz = 1e6;

// "7.5 MHz", "500 kHz", "91.6 Hz": three significant digits in the largest
// unit that keeps the number at 1 or more.
inline std::string FormatHertz(double hertz) {
    const char* unit = "Hz";
    double value = hertz;
    if (hertz >= 1e6) {
        unit = "MHz";
        value = hertz / 1e6;
    } else if (hertz >= 1e3) {
        unit = "kHz";
        value = hertz / 1e3;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
    return text;
}

}  // namespace lp3
