#include "tests/pins/probe_model.h"

#include <cstring>

#include "core/settings.h"
#include "engine/pins.h"

namespace lp3::test {

void SetPin(JSC_Handle* handle, uint32_t index, const char* name, bool activeLow) {
    std::strncpy(handle->pinMap.pinName[index], name, kSettingTextMax);
    handle->pinMap.pinActiveLow[index] = activeLow ? 1 : 0;
}

void ClearPins(JSC_Handle* handle) {
    for (uint32_t i = 0; i < kPinCount; ++i) {
        SetPin(handle, i, "UNUSED");
    }
}

void WireFullBoard(JSC_Handle* handle) {
    ClearPins(handle);
    const char* names[12] = {"TRSTn",
                             "SRSTn",
                             "POWER_LOSS_DETECT",
                             "ADAPTIVE_CLOCK",
                             "EMU_PIN_0",
                             "EMU_PIN_1",
                             "EMU_PIN_ENABLE",
                             "ALTERNATE_IO",
                             "POWER_LOSS_RESET",
                             "CABLE_DISCONNECT",
                             "CLOCK_FAIL_DETECT",
                             "STATUS_0"};
    for (uint32_t i = 0; i < 12; ++i) {
        SetPin(handle, i, names[i]);
    }
    SetPin(handle, 16, "CLOCK_FAIL_ENABLE");  // APIO_H0, the EMU_PIN_0 line
    SetPin(handle, 17, "JTAG_LOOPBACK");      // APIO_H1
    SetPin(handle, 18, "JTAG_ISOLATE");       // APIO_H2
    SetPin(handle, 21, "STATUS_1");           // APIO_H5, the cable line
    SetPin(handle, 22, "STATUS_2");           // APIO_H6, the clock-fail line
}

uint16_t BoardModel::Sample() const {
    uint16_t inputs = 0;
    auto put = [&inputs](uint16_t line, bool high) {
        if (high) {
            inputs = static_cast<uint16_t>(inputs | line);
        }
    };
    if (levels & kLineAlternate) {
        // Bank bits are the inverted EMU lines.
        const uint32_t bank = ((levels & kLineEmu1) ? 0u : 2u) | ((levels & kLineEmu0) ? 0u : 1u);
        put(kLineStatus0, banks[bank][0] != 0);
        put(kLineCable, banks[bank][1] != 0);
        put(kLineClockFail, banks[bank][2] != 0);
    } else {
        put(kLineCable, cable);
        put(kLineClockFail, clockFail);
    }
    put(kLinePowerLoss, powerLoss);
    uint16_t sampled = static_cast<uint16_t>((levels & directions) | (inputs & ~directions));
    sampled = static_cast<uint16_t>((sampled | forceHigh) & ~forceLow);
    return sampled;
}

uint32_t BoardModel::TotalClocks() const {
    uint32_t total = 0;
    for (const ClockRun& run : runs) {
        total += run.clocks;
    }
    return total;
}

void BoardModel::Consume(const std::vector<uint8_t>& bytes, std::deque<uint8_t>& replies) {
    size_t i = 0;
    auto need = [&](size_t n) {
        if (i + n > bytes.size()) {
            badStream = true;
            return false;
        }
        return true;
    };
    auto clock = [&](uint32_t n) { runs.push_back(ClockRun{divisor, n}); };
    while (i < bytes.size() && !badStream) {
        const uint8_t op = bytes[i];
        switch (op) {
            case 0x80:
            case 0x82: {
                if (!need(3)) {
                    break;
                }
                const int shift = op == 0x82 ? 8 : 0;
                const uint16_t keep = static_cast<uint16_t>(0xFF << (8 - shift));
                const uint16_t before = levels;
                levels = static_cast<uint16_t>((levels & keep) | (bytes[i + 1] << shift));
                directions = static_cast<uint16_t>((directions & keep) | (bytes[i + 2] << shift));
                // The latch takes the EMU lines on the strobe's rising edge.
                if ((levels & kLineAlternate) && !(before & kLinePowerLossReset) &&
                    (levels & kLinePowerLossReset)) {
                    latch[0] = (levels & kLineEmu0) ? 1 : 0;
                    latch[1] = (levels & kLineEmu1) ? 1 : 0;
                    latch[2] = (levels & kLineEmuEnable) ? 1 : 0;
                    banks[2][0] = latch[0];
                    banks[2][1] = latch[1];
                    banks[2][2] = latch[2];
                    ++latchStrobes;
                }
                if (op == 0x80) {
                    pinWrites.push_back(levels);
                }
                i += 3;
                break;
            }
            case 0x81:
                replies.push_back(static_cast<uint8_t>(Sample()));
                i += 1;
                break;
            case 0x83:
                replies.push_back(static_cast<uint8_t>(Sample() >> 8));
                i += 1;
                break;
            case 0x86:
                if (need(3)) {
                    divisor = static_cast<uint16_t>(bytes[i + 1] | (bytes[i + 2] << 8));
                    i += 3;
                }
                break;
            case 0x19:
                if (need(3)) {
                    const uint32_t n = (bytes[i + 1] | (bytes[i + 2] << 8)) + 1u;
                    if (need(3 + n)) {
                        clock(8 * n);
                        i += 3 + n;
                    }
                }
                break;
            case 0x1B:
            case 0x4B:
                if (need(3)) {
                    clock(bytes[i + 1] + 1u);
                    i += 3;
                }
                break;
            case 0x87:
            case 0x8A:
            case 0x8B:
            case 0x96:
            case 0x97:
                i += 1;
                break;
            default:
                badStream = true;
                break;
        }
    }
}

void Attach(BareProbe& probe, BoardModel& model) {
    probe.driver()->responder = [&model](const std::vector<uint8_t>& written,
                                         std::deque<uint8_t>& queue) {
        model.Consume(written, queue);
    };
}

WiredBoard::WiredBoard(uint32_t deviceClass)
    : probe(deviceClass), handle(probe.handle()), block(probe.block()) {
    WireFullBoard(handle);
    built = BuildSignalTable(handle);
    Attach(probe, model);
}

}  // namespace lp3::test
