// The SVF reader: commands split across lines and comments, hex strings of
// any length, keywords in any case, every command's shape, and the line and
// column of each kind of fault.
#include "tools/svf_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lp3::tool {
namespace {

std::vector<SvfCommand> Parsed(const std::string& text) {
    std::vector<SvfCommand> commands;
    SvfError error;
    EXPECT_TRUE(ParseSvf(text, &commands, &error))
        << error.line << ":" << error.column << ": " << error.message;
    return commands;
}

std::vector<uint32_t> Words(const SharedBits& bits) {
    return {bits->words.begin(), bits->words.end()};
}

TEST(SvfParse, CommandsSpanLinesAroundCommentsInAnyCase) {
    const auto commands = Parsed(
        "! a comment; with a semicolon\n"
        "sir 4 tdi (e) // the IDCODE instruction\n"
        "  ;\n"
        "SdR 32\n"
        "  TDI (00000000)\n"
        "  tdo (4BA0\n"
        "       0477) ! split across lines\n"
        "  mask (0FFFFFFF);\n"
        "ENDDR drpause; Frequency 1E6 Hz; TRST absent;\n");
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].kind, SvfKind::kSir);
    EXPECT_EQ(commands[0].line, 2u);
    EXPECT_EQ(commands[0].column, 1u);
    EXPECT_EQ(commands[0].shift.length, 4u);
    EXPECT_EQ(Words(commands[0].shift.tdi), std::vector<uint32_t>{0xE});
    EXPECT_EQ(commands[1].kind, SvfKind::kSdr);
    EXPECT_EQ(Words(commands[1].shift.tdo), std::vector<uint32_t>{0x4BA00477});
    EXPECT_EQ(Words(commands[1].shift.mask), std::vector<uint32_t>{0x0FFFFFFF});
    EXPECT_FALSE(commands[1].shift.smask);
    EXPECT_EQ(commands[2].endState, TapState::kPauseDr);
    EXPECT_EQ(commands[2].column, 1u);
    EXPECT_EQ(commands[3].kind, SvfKind::kFrequency);
    EXPECT_DOUBLE_EQ(*commands[3].hertz, 1e6);
    EXPECT_EQ(commands[3].column, 16u);
    EXPECT_EQ(commands[4].trst, TrstMode::kAbsent);
}

TEST(SvfParse, LongHexStringsKeepEveryBitInPlace) {
    // 100 bits: bit 0 is the rightmost digit's lowest bit, bit 99 the top.
    std::string hex = "8";
    for (int i = 0; i < 24; ++i) {
        hex += (i % 2 == 0) ? "0" : "\n1";
    }
    const auto commands = Parsed("SDR 100 TDI (" + hex + ");");
    ASSERT_EQ(commands.size(), 1u);
    const SvfBits& tdi = *commands[0].shift.tdi;
    EXPECT_EQ(tdi.length, 100u);
    ASSERT_EQ(tdi.words.size(), 4u);
    EXPECT_TRUE(SvfBit(tdi, 99));
    EXPECT_FALSE(SvfBit(tdi, 98));
    EXPECT_TRUE(SvfBit(tdi, 0));  // the last digit is "1"
    EXPECT_FALSE(SvfBit(tdi, 4));
    EXPECT_TRUE(SvfBit(tdi, 8));
}

TEST(SvfParse, FewerDigitsThanTheLengthAreLeadingZeros) {
    const auto commands = Parsed("SDR 40 TDI (1);");
    EXPECT_EQ(Words(commands[0].shift.tdi), (std::vector<uint32_t>{1, 0}));
}

TEST(SvfParse, RunTestInAllItsForms) {
    const auto commands = Parsed(
        "RUNTEST 100 TCK;\n"
        "RUNTEST DRPAUSE 20 TCK ENDSTATE IDLE;\n"
        "RUNTEST IDLE 5 SCK 1.5E-3 SEC;\n"
        "RUNTEST 2E-2 SEC MAXIMUM 1 SEC ENDSTATE IRPAUSE;\n"
        "RUNTEST IRPAUSE 3 TCK 1E-6 SEC MAXIMUM 2E-6 SEC ENDSTATE RESET;\n");
    ASSERT_EQ(commands.size(), 5u);
    const auto& a = commands[0].runTest;
    EXPECT_FALSE(a.runState);
    EXPECT_EQ(*a.runCount, 100u);
    EXPECT_FALSE(a.systemClock);
    EXPECT_FALSE(a.minSeconds);
    const auto& b = commands[1].runTest;
    EXPECT_EQ(*b.runState, TapState::kPauseDr);
    EXPECT_EQ(*b.endState, TapState::kRunTestIdle);
    const auto& c = commands[2].runTest;
    EXPECT_TRUE(c.systemClock);
    EXPECT_DOUBLE_EQ(*c.minSeconds, 1.5e-3);
    const auto& d = commands[3].runTest;
    EXPECT_FALSE(d.runCount);
    EXPECT_DOUBLE_EQ(*d.minSeconds, 2e-2);
    EXPECT_DOUBLE_EQ(*d.maxSeconds, 1.0);
    EXPECT_EQ(*d.endState, TapState::kPauseIr);
    const auto& e = commands[4].runTest;
    EXPECT_EQ(*e.runState, TapState::kPauseIr);
    EXPECT_EQ(*e.runCount, 3u);
    EXPECT_DOUBLE_EQ(*e.maxSeconds, 2e-6);
    EXPECT_EQ(*e.endState, TapState::kTestLogicReset);
}

TEST(SvfParse, StatePathsEndInAStableState) {
    const auto commands = Parsed("STATE RESET; STATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].path, std::vector<TapState>{TapState::kTestLogicReset});
    EXPECT_EQ(commands[1].path, (std::vector<TapState>{TapState::kSelectDr, TapState::kCaptureDr,
                                                       TapState::kExit1Dr, TapState::kPauseDr}));
}

struct BadFile {
    const char* name;
    const char* text;
    uint32_t line;
    uint32_t column;
    const char* words;  // part of the message
};

void PrintTo(const BadFile& bad, std::ostream* os) {
    *os << bad.name << " at " << bad.line << ":" << bad.column;
}

class SvfParseFaults : public ::testing::TestWithParam<BadFile> {};

TEST_P(SvfParseFaults, NameTheLineAndColumn) {
    const BadFile& bad = GetParam();
    std::vector<SvfCommand> commands;
    SvfError error;
    ASSERT_FALSE(ParseSvf(bad.text, &commands, &error));
    EXPECT_EQ(error.line, bad.line) << error.message;
    EXPECT_EQ(error.column, bad.column) << error.message;
    EXPECT_NE(error.message.find(bad.words), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvfParseFaults,
    ::testing::Values(
        BadFile{"UnknownCommand", "SIR 4 TDI (E);\n  FLY 3;", 2, 3, "unknown command 'FLY'"},
        BadFile{"BitsBeyondLength", "SDR 4 TDI (1F);", 1, 11, "beyond the length"},
        BadFile{"NotHexInString", "SDR 8\n TDI (1G);", 2, 8, "'G' in a hex string"},
        BadFile{"UnclosedParenthesis", "SDR 8 TDI (12;\n", 1, 11, "'(' without ')'"},
        BadFile{"WordWhereHexGoes", "SIR 4 TDI E;", 1, 11, "expected a hex string"},
        BadFile{"MissingSemicolon", "STATE RESET;\nSIR 4 TDI (E)\n", 2, 1, "not ended by ';'"},
        BadFile{"StrayCloseParenthesis", "SIR 4 TDI E);", 1, 12, "')' without '('"},
        BadFile{"FieldTwice", "SIR 4 TDI (E) TDI (1);", 1, 15, "TDI is given twice"},
        BadFile{"LengthNotANumber", "SDR x TDI (1);", 1, 5, "expected a length"},
        BadFile{"UnstableEndState", "ENDDR DRSHIFT;", 1, 7, "not a stable state"},
        BadFile{"UnstableLastPathState", "STATE IDLE DRSELECT;", 1, 12, "not a stable state"},
        BadFile{"NoSuchState", "STATE IDEL;", 1, 7, "no TAP state"},
        BadFile{"RunTestWithoutUnit", "RUNTEST 10;", 1, 11, "expected TCK, SCK or SEC"},
        BadFile{"RunTestMaxBelowMin", "RUNTEST 1 SEC MAXIMUM 0.5 SEC;", 1, 23, "below the minimum"},
        BadFile{"RunTestFractionalCount", "RUNTEST 2.5 TCK;", 1, 9, "whole number"},
        BadFile{"FrequencyWithoutHz", "FREQUENCY 1E6;", 1, 14, "expected HZ"},
        BadFile{"TrstBadMode", "TRST MAYBE;", 1, 6, "expected ON, OFF, Z or ABSENT"},
        BadFile{"PioRefused", "\n\n   PIOMAP (IN A OUT B);", 3, 4, "PIOMAP is not supported"},
        BadFile{"PioRefusedAsWell", "PIO (HL);", 1, 1, "PIO is not supported"},
        BadFile{"EmptyCommand", "SIR 4 TDI (E);\n ;", 2, 2, "';' without a command"},
        BadFile{"TrailingWord", "ENDIR IDLE IRPAUSE;", 1, 12, "unexpected 'IRPAUSE'"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace lp3::tool
