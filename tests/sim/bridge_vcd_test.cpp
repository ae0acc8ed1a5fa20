// The waveform dump of the bridge's lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/vcd.h"

namespace lp3::sim {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(BridgeVcd, RecordsEachTckEdgeWithItsTime) {
    BoardConfig config;
    std::string error;
    ASSERT_TRUE(ParseBoardConfig(FullyWiredBoardText(), &config, &error)) << error;
    Bridge bridge(config);
    bridge.SetBitMode(0xFF, 2);
    const uint8_t setup[] = {0x8A, 0x80, 0x0A, 0x0B};  // 30 MHz, TCK low, TDI/TMS high
    bridge.Write(setup, sizeof setup);

    std::ostringstream out;
    VcdWriter vcd(out);
    bridge.SetLineObserver(vcd.Observer());
    const uint64_t start = bridge.NowNanos();
    const uint8_t clocks[] = {0x1B, 0x02, 0x00};  // three clocks, 100 ns
    bridge.Write(clocks, sizeof clocks);

    // TCK ('!') goes high and low three times; the last fall is at 100 ns.
    std::vector<std::string> tck;
    std::string lastTime;
    for (const std::string& line : Lines(out.str())) {
        if (!line.empty() && line[0] == '#') {
            lastTime = line;
        } else if (line == "1!" || line == "0!") {
            tck.push_back(line);
        }
    }
    EXPECT_EQ(tck, (std::vector<std::string>{"1!", "0!", "1!", "0!", "1!", "0!"}));
    std::string wantTime = "#";
    wantTime += std::to_string(start + 100);
    EXPECT_EQ(lastTime, wantTime);
    EXPECT_NE(out.str().find("$var wire 1 # TDO $end"), std::string::npos);
}

// Whether text has the shape of pattern, where '9' stands for any digit.
bool Shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// A viewer shows when and by what a dump was written: the header opens with
// the date (UTC) and the version of the virtual probe that wrote it.
TEST(BridgeVcd, HeaderNamesItsDateAndVersion) {
    std::ostringstream out;
    { VcdWriter vcd(out); }
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_GE(lines.size(), 7u) << out.str();
    EXPECT_EQ(lines[0], "$date");
    EXPECT_TRUE(Shaped(lines[1], "   9999-99-99 99:99:99 UTC")) << lines[1];
    EXPECT_EQ(lines[2], "$end");
    EXPECT_EQ(lines[3], "$version");
    const std::string writer = "   linkport3 virtual probe ";
    EXPECT_EQ(lines[4].rfind(writer, 0), 0u) << lines[4];
    EXPECT_GT(lines[4].size(), writer.size()) << lines[4];
    EXPECT_EQ(lines[5], "$end");
    EXPECT_EQ(lines[6], "$timescale 1ns $end");
}

}  // namespace
}  // namespace lp3::sim
