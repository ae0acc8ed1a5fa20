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
    struct Case {
        uint8_t op;
        bool older;
        bool highSpeed;
    } cases[] = {
        {kClockBytesOut, true, true},
        {kSetLowByte, true, true},
        {kWaitLow, true, true},
        {kDisableDivideBy5, false, true},
        {kEnableDivideBy5, false, true},
        {kClockBytesNoData, false, true},
        {0x90, false, false},
        {0x93, false, false},
        {kClockUntilHigh, false, true},
        {kAdaptiveOff, false, true},
        {0x98, false, false},
        {0x9B, false, false},
        {kClockBytesUntilHigh, false, true},
        {kDriveOnlyZero, false, true},
        {0x9F, false, false},
        {0xAA, false, false},
        {0x00, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChipClassTakes(kChipOther, c.op), c.older) << std::hex << unsigned{c.op};
        EXPECT_EQ(ChipClassTakes(kChipHighSpeed, c.op), c.highSpeed) << std::hex << unsigned{c.op};
    }
}

}  // namespace
}  // namespace lp3::mpsse
