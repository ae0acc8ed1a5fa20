// The command set as the component builds streams by it and the trace
// decoder splits them: which bytes are shifts, how long each command is
// before its data, and which commands each chip class takes.
#include "protocol/mpsse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace lp3::mpsse {
namespace {

TEST(MpsseCommands, ShiftOpcodesAndHeaderLengths) {
    struct Case {
        uint8_t op;
        bool shift;
        size_t header;
    } cases[] = {
        {kClockBytesOut, true, 3},  // two length bytes, then the data
        {kClockBytesInOut, true, 3},
        {0x28, true, 3},           // bytes in only: the same two length bytes, no data
        {kClockBitsOut, true, 3},  // one length byte and one data byte
        {kClockBitsInOut, true, 3},
        {0x2A, true, 2},  // bits in only: no data byte
        {kTmsOut, true, 3},
        {kTmsInOut, true, 3},
        {0x10, true, 3},   // bytes out on the rising edge, MSB first
        {0x00, false, 1},  // moves no data
        {0x3D, false, 1},  // out and in on the same edge
        {0x49, false, 1},  // TMS in byte mode
        {0x5B, false, 1},  // TMS and TDI at once
        {kSetLowByte, false, kSetBitsSize},
        {kSetHighByte, false, kSetBitsSize},
        {kReadLowByte, false, 1},
        {kSetDivisor, false, kSetDivisorSize},
        {kSendImmediate, false, 1},
        {kClockBitsNoData, false, 2},
        {kClockBytesNoData, false, 3},
        {kClockBytesUntilHigh, false, 3},
        {kDriveOnlyZero, false, 3},
        {kAdaptiveOn, false, 1},
        {0xAA, false, 1},  // no command
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsShiftOpcode(c.op), c.shift) << std::hex << unsigned{c.op};
        EXPECT_EQ(CommandHeaderLength(c.op), c.header) << std::hex << unsigned{c.op};
    }
    EXPECT_EQ(kClockBytesHeader, CommandHeaderLength(kClockBytesOut));
    EXPECT_EQ(kClockBitsSize, CommandHeaderLength(kClockBitsOut));
    EXPECT_EQ(kTmsSize, CommandHeaderLength(kTmsOut));
}

TEST(MpsseCommands, TheOlderChipTakesNoneOfTheHighSpeedCommands) {
    const uint8_t both[] = {kClockBytesOut, kTmsInOut, kSetLowByte, kReadHighByte, kWaitLow};
    const uint8_t highSpeedOnly[] = {kDisableDivideBy5,   kEnableDivideBy5, kClockBytesNoData,
                                     kClockUntilHigh,     kAdaptiveOff,     kClockBytesUntilHigh,
                                     kClockBytesUntilLow, kDriveOnlyZero};
    const uint8_t neither[] = {0x00, 0x90, 0x93, 0x98, 0x9B, 0x9F, 0xAA};
    for (const uint8_t op : both) {
        EXPECT_TRUE(ChipClassTakes(kChipOther, op)) << std::hex << unsigned{op};
        EXPECT_TRUE(ChipClassTakes(kChipHighSpeed, op)) << std::hex << unsigned{op};
    }
    for (const uint8_t op : highSpeedOnly) {
        EXPECT_FALSE(ChipClassTakes(kChipOther, op)) << std::hex << unsigned{op};
        EXPECT_TRUE(ChipClassTakes(kChipHighSpeed, op)) << std::hex << unsigned{op};
    }
    for (const uint8_t op : neither) {
        EXPECT_FALSE(ChipClassTakes(kChipOther, op)) << std::hex << unsigned{op};
        EXPECT_FALSE(ChipClassTakes(kChipHighSpeed, op)) << std::hex << unsigned{op};
    }
}

}  // namespace
}  // namespace lp3::mpsse
