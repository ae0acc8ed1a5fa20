// Which interface a board picks and why the others are passed by, `jsc-host
// probes` against the virtual probe, the words of a failed open, and
// --real-d2xx without --trace.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "tests/tools/tool_run.h"
#include "tools/board_file.h"
#include "tools/probe_choice.h"

namespace lp3::tool {
namespace {

using testing::BoardPath;
using testing::ReadWhole;
using testing::RunTool;
using testing::WriteTemp;

BusInterface Listed(uint16_t pid, const std::string& serial, const std::string& description) {
    BusInterface found;
    found.backend = "d2xx";
    found.vid = 0x0403;
    found.pid = pid;
    found.serial = serial;
    found.description = description;
    found.channel = ChannelOfListing(serial, description);
    found.state = "free";
    return found;
}

WantedProbe WantedOf(const std::string& boardText) {
    Board board;
    std::string error;
    EXPECT_TRUE(ParseBoardText(boardText, &board, &error)) << error;
    WantedProbe wanted;
    EXPECT_TRUE(WantedFromBoard(board, &wanted, &error)) << error;
    return wanted;
}

TEST(ProbeChoice, NamesEveryReasonAnInterfaceIsPassedBy) {
    struct Case {
        const char* name;
        const char* board;
        BusInterface found;
        const char* why;  // empty: chosen
    };
    const Case cases[] = {
        {"a stock board", "", Listed(0x6010, "FT9XYZA", "Dual RS232-HS A"),
         "VID:PID 0403:6010 is not the board's 0403:5C1E and the description has no VYNLITE"},
        {"a stock board the board names", "FTDI_FT2232.USB_PID = 0x6010\n",
         Listed(0x6010, "FT9XYZA", "Dual RS232-HS A"), ""},
        {"the maker's id with the mark, folded", "", Listed(0x6011, "FTQA", "vynlite quad A"), ""},
        {"the mark on another product", "", Listed(0x6014, "FT1", "VYNLITE single"),
         "VID:PID 0403:6014 is not the board's 0403:5C1E; its serial does not end in the channel "
         "letter A"},
        {"channel B", "", Listed(0x6010, "FT1B", "VYNLITE B"),
         "channel B: only channel A is taken"},
        {"no serial", "", Listed(0x5C1E, "", "VYNLITE"), "it lists no serial"},
        {"the serial configured", "TALV.POD_SERIAL = FT9XYZ\n",
         Listed(0x5C1E, "FT9XYZA", "VYNLITE A"), ""},
        {"another serial", "TALV.POD_SERIAL = FT1234\n", Listed(0x5C1E, "FT9XYZA", "VYNLITE A"),
         "serial FT9XYZA is not the board's FT1234 + A"},
        {"the serial as the bus lists it", "TALV.POD_SERIAL = FT9XYZA\n",
         Listed(0x5C1E, "FT9XYZA", "VYNLITE A"),
         "the board's serial FT9XYZA already ends in the channel letter: the component appends A "
         "and looks for FT9XYZAA (give TALV.POD_SERIAL = FT9XYZ)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhyNotChosen(c.found, WantedOf(c.board)), c.why);
    }
}

TEST(ProbeChoice, SaysWhatABoardLooksForAndRefusesAnIdThatIsNoNumber) {
    EXPECT_EQ(DescribeWanted(WantedOf("")),
              "VID:PID 0403:5C1E (or 0403:6010/0403:6011 with VYNLITE in the description), "
              "channel A, any serial ending in A");
    EXPECT_EQ(DescribeWanted(WantedOf("TALV.POD_SERIAL = FT1\nFTDI_FT2232.USB_VID = 0x1234\n")),
              "VID:PID 1234:5C1E (or 0403:6010/0403:6011 with VYNLITE in the description), "
              "channel A, serial FT1 + A = FT1A");
    Board board;
    std::string error;
    ASSERT_TRUE(ParseBoardText("FTDI_FT2232.USB_PID = 0x10000\n", &board, &error));
    WantedProbe wanted;
    EXPECT_FALSE(WantedFromBoard(board, &wanted, &error));
    EXPECT_NE(error.find("FTDI_FT2232.USB_PID"), std::string::npos) << error;
}

TEST(ProbeChoice, TheChannelIsTheLetterEndingSerialAndDescription) {
    EXPECT_EQ(ChannelOfListing("FT1A", "Dual RS232-HS A"), 'A');
    EXPECT_EQ(ChannelOfListing("FTQD", "Quad RS232-HS D"), 'D');
    EXPECT_EQ(ChannelOfListing("FT1A", "Single"), 0);
    EXPECT_EQ(ChannelOfListing("FT1", "Dual RS232-HS A"), 0);
    EXPECT_EQ(ChannelOfListing("", ""), 0);
}

std::string ExampleWith(const std::string& lines) {
    return ReadWhole(BoardPath("example.board")) + lines;
}

TEST(ProbesCommand, ListsTheVirtualBridgeAndTheBoardsChoice) {
    const testing::ToolRun run = RunTool("--sim --board " + BoardPath("example.board") + " probes");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("the component uses: d2xx"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("d2xx 0403:6010 channel A serial \"FT000001A\" description \"VYNLITE "
                           "PROBE A\" free\n    chosen\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("channel B serial \"FT000001B\" description \"VYNLITE PROBE B\" "
                           "free\n    not chosen: channel B: only channel A is taken\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the board's probe: d2xx 0403:6010 channel A serial \"FT000001A\""),
              std::string::npos)
        << run.out;
}

TEST(ProbesCommand, ABoardThatPicksNothingIsToldWhyAndFails) {
    const std::string board = WriteTemp("probes_other.board", ExampleWith("SIM.SERIAL = FT9XYZ\n"
                                                                          "SIM.DESCRIPTION = Dual "
                                                                          "RS232-HS\n"));
    const testing::ToolRun run = RunTool("--sim --board " + board + " probes");
    std::remove(board.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("not chosen: VID:PID 0403:6010 is not the board's 0403:5C1E and the "
                           "description has no VYNLITE"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the board's probe is not on the bus"), std::string::npos) << run.out;
}

TEST(OpenFailure, NotFoundNamesWhatWasLookedForAndWhatWasSeen) {
    // The serial as the bus lists it: the component appends the channel
    // letter again and finds nothing.
    const std::string board =
        WriteTemp("serial_a.board", ExampleWith("TALV.POD_SERIAL = FT000001A\n"));
    const testing::ToolRun run = RunTool("--sim --board " + board + " chain");
    std::remove(board.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("JSC_ERR_PROBE_NOT_FOUND (-151)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("looked for VID:PID 0403:5C1E (or 0403:6010/0403:6011 with VYNLITE in "
                           "the description), channel A, serial FT000001A + A = FT000001AA"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("seen through d2xx:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("channel A serial \"FT000001A\" description \"VYNLITE PROBE A\" free: "
                           "the board's serial FT000001A already ends in the channel letter"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("channel B serial \"FT000001B\""), std::string::npos) << run.err;
}

TEST(OpenFailure, NoDriverSaysWhichLibrariesWereTried) {
    const std::string board = BoardPath("example.board");
    const testing::ToolRun bogus = RunTool("--board " + board + " chain", 0, "LP3_USB_BACKEND=usb");
    EXPECT_EQ(bogus.exitCode, 1);
    EXPECT_NE(bogus.err.find("JSC_ERR_NO_DRIVER (-604)"), std::string::npos) << bogus.err;
    EXPECT_NE(bogus.err.find("LP3_USB_BACKEND=usb names no backend (d2xx or libftdi)"),
              std::string::npos)
        << bogus.err;
    if (void* vendor = dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL); vendor != nullptr) {
        dlclose(vendor);
        GTEST_SKIP() << "a vendor library is installed here";
    }
    const testing::ToolRun d2xx = RunTool("--board " + board + " chain", 0, "LP3_USB_BACKEND=d2xx");
    EXPECT_EQ(d2xx.exitCode, 1);
    EXPECT_NE(d2xx.err.find("JSC_ERR_NO_DRIVER (-604)"), std::string::npos) << d2xx.err;
    EXPECT_NE(d2xx.err.find("no USB driver library: tried libftd2xx.so (not found)\n"),
              std::string::npos)
        << d2xx.err;
}

// The tool tells the component's choice as the component makes it: the
// variable's names in any case, nothing tried for a name of no backend.
TEST(ProbesCommand, TellsTheComponentsChoiceAsTheVariableMakesIt) {
    void* libftdi = dlopen("libftdi1.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (libftdi == nullptr) {
        GTEST_SKIP() << "libftdi1.so.2 is not installed";
    }
    dlclose(libftdi);
    const std::pair<const char*, const char*> cases[] = {
        {"", "the component uses: d2xx\n"},
        {"D2xx", "the component uses: d2xx\n"},
        {"LIBFTDI", "the component uses: libftdi\n"},
        {"libftdi1",
         "the component uses: none (LP3_USB_BACKEND=libftdi1 names no backend (d2xx or "
         "libftdi), so none was tried)\n"},
    };
    for (const auto& [value, told] : cases) {
        SCOPED_TRACE(value);
        const testing::ToolRun run =
            RunTool("--sim probes", 0, std::string("LP3_USB_BACKEND=") + value);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
    }
}

TEST(RealD2xx, TheGivenLibraryIsUsedWithoutATraceToo) {
    const std::string board = BoardPath("example.board");
    const testing::ToolRun run =
        RunTool("--board " + board + " --real-d2xx " + LP3SIM_LIBRARY_PATH + " chain", 0,
                "LP3_USB_BACKEND=d2xx LP3SIM_BOARD=" + board);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("scan chain: 3 devices"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace lp3::tool
