// The waveform dump of the bridge's lines.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/vcd.h"
#include "tests/sim/probe_harness.h"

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

// A dump read back as a viewer reads it: the declarations of the header,
// then the value changes with their times.
struct Change {
    uint64_t time;
    std::string id;
    std::string value;  // "0", "1" or a string value's text
};
struct Dump {
    std::map<std::string, std::string> idOf;    // name -> identifier
    std::map<std::string, std::string> typeOf;  // name -> "wire", "string"
    std::vector<Change> changes;
    std::string error;  // the first thing that did not read
};

// The header's words up to $enddefinitions: each section is one of the
// forms the dump uses, each variable one word wide with a unique name and
// identifier.
void ReadHeader(std::istream& in, Dump* dump) {
    std::map<std::string, bool> ids;
    for (std::string word; in >> word;) {
        if (word == "$date" || word == "$version" || word == "$comment" || word == "$timescale") {
            while (in >> word && word != "$end") {
            }
        } else if (word == "$scope") {
            std::string kind, name, end;
            if (!(in >> kind >> name >> end) || end != "$end") {
                dump->error = "bad $scope " + name;
                return;
            }
        } else if (word == "$upscope") {
            if (!(in >> word) || word != "$end") {
                dump->error = "bad $upscope";
                return;
            }
        } else if (word == "$var") {
            std::string type, width, id, name, end;
            if (!(in >> type >> width >> id >> name >> end) || end != "$end" || width != "1" ||
                (type != "wire" && type != "string")) {
                dump->error = "bad $var " + type + " " + width + " " + id + " " + name + " " + end;
                return;
            }
            if (dump->idOf.count(name) != 0 || ids.count(id) != 0) {
                dump->error = "declared twice: " + name + " " + id;
                return;
            }
            ids[id] = true;
            dump->idOf[name] = id;
            dump->typeOf[name] = type;
        } else if (word == "$enddefinitions") {
            if (!(in >> word) || word != "$end") {
                dump->error = "bad $enddefinitions";
            }
            return;
        } else {
            dump->error = "unknown header word " + word;
            return;
        }
    }
    dump->error = "no $enddefinitions";
}

Dump ReadDump(const std::string& text) {
    Dump dump;
    std::istringstream in(text);
    ReadHeader(in, &dump);
    uint64_t time = 0;
    for (std::string line; dump.error.empty() && std::getline(in, line);) {
        if (line.empty() || line[0] == '$') {
            continue;
        }
        if (line[0] == '#') {
            time = std::stoull(line.substr(1));
        } else if (line[0] == '0' || line[0] == '1') {
            dump.changes.push_back({time, line.substr(1), line.substr(0, 1)});
        } else if (line[0] == 's' && line.find(' ') != std::string::npos) {
            const size_t space = line.rfind(' ');
            dump.changes.push_back({time, line.substr(space + 1), line.substr(1, space - 1)});
        } else {
            dump.error = "bad value change " + line;
        }
    }
    return dump;
}

// The values the wire named `name` took, with their times.
std::vector<std::pair<uint64_t, std::string>> ChangesOf(const Dump& dump, const std::string& name) {
    std::vector<std::pair<uint64_t, std::string>> found;
    const auto id = dump.idOf.find(name);
    for (const Change& c : dump.changes) {
        if (id != dump.idOf.end() && c.id == id->second) {
            found.emplace_back(c.time, c.value);
        }
    }
    return found;
}

// The board's pin map names the wires: a line wired to a signal by its GPIO
// key carries the signal's name, every other line keeps its bus name. Each
// line is raised alone, then turned to an input, and only its wire moves.
TEST(BridgeVcd, NamesTheLinesAfterTheBoardsPinMap) {
    BoardConfig config;
    std::string error;
    ASSERT_TRUE(
        ParseBoardConfig("FTDI_FT2232.GPIO_L0 = TRSTn, ACTIVE_LOW\n"
                         "FTDI_FT2232.GPIO_L1 = SRSTn, ACTIVE_LOW\n"
                         "FTDI_FT2232.GPIO_H0 = EMU_PIN_0\n"
                         "FTDI_FT2232.GPIO_H1 = 1\n"  // tied high
                         "FTDI_FT2232.APIO_H2 = JTAG_ISOLATE\n"
                         "FTDI_FT2232.GPIO_H7 = CLOCK_FAIL_DETECT\n",
                         &config, &error))
        << error;
    std::ostringstream out;
    VcdWriter vcd(out, PinFunctionNames(config));
    struct Case {
        unsigned bit;
        const char* name;
    } cases[] = {
        {0, "TCK"},
        {2, "TDO"},
        {3, "TMS"},
        {4, "TRSTn"},
        {5, "SRSTn"},
        {6, "ADBUS6"},
        {8, "EMU_PIN_0"},
        {9, "ACBUS1"},   // tied: no function to name
        {10, "ACBUS2"},  // wired only while the alternate lines are selected
        {15, "CLOCK_FAIL_DETECT"},
    };
    vcd.Sample(0, 0, 0xFFFF);
    uint64_t t = 0;
    for (const Case& c : cases) {
        const auto line = static_cast<uint16_t>(1u << c.bit);
        vcd.Sample(t + 10, line, 0xFFFF);
        vcd.Sample(t + 20, 0, 0xFFFF);
        vcd.Sample(t + 30, 0, static_cast<uint16_t>(~line));
        vcd.Sample(t + 40, 0, 0xFFFF);
        t += 40;
    }
    const Dump dump = ReadDump(out.str());
    ASSERT_EQ(dump.error, "") << out.str();
    t = 0;
    for (const Case& c : cases) {
        using Changes = std::vector<std::pair<uint64_t, std::string>>;
        EXPECT_EQ(dump.typeOf.count(c.name), 1u) << c.name;
        Changes level = ChangesOf(dump, c.name);
        Changes driven = ChangesOf(dump, std::string(c.name) + "_OUT");
        EXPECT_EQ(level, (Changes{{0, "0"}, {t + 10, "1"}, {t + 20, "0"}})) << c.name;
        EXPECT_EQ(driven, (Changes{{0, "1"}, {t + 30, "0"}, {t + 40, "1"}})) << c.name;
        t += 40;
    }
    for (const char* bus : {"ADBUS4", "ADBUS5", "ACBUS0", "ACBUS7"}) {
        EXPECT_EQ(dump.idOf.count(bus), 0u) << bus << " is named by the pin map";
    }
}

// Whatever names the writer is handed, each wire gets one word of its own.
TEST(BridgeVcd, MakesEachNameOneUniqueWord) {
    std::array<std::string, 16> functions;
    functions[4] = "EMU PIN";
    functions[5] = "TRSTn";
    functions[6] = "TRSTn";
    functions[7] = " \t";
    functions[8] = "TCK";
    std::ostringstream out;
    { VcdWriter vcd(out, functions); }
    const Dump dump = ReadDump(out.str());
    ASSERT_EQ(dump.error, "") << out.str();
    for (const char* name : {"EMU_PIN", "TRSTn", "TRSTn_ADBUS6", "ADBUS7", "TCK", "TCK_ACBUS0"}) {
        EXPECT_EQ(dump.idOf.count(name), 1u) << name << " in\n" << out.str();
    }
}

// The first device's TAP state as a text track: a run through the states
// from Run-Test/Idle by five TMS-high clocks to Test-Logic-Reset and on to
// Shift-DR shows each state from the rising TCK edge that entered it, and
// TRSTn asserted puts the track back to Test-Logic-Reset at once.
TEST(BridgeVcd, TracksTheFirstTapsStateAtTheEdgesThatMoveIt) {
    test::ProbeHarness probe;
    Bridge& bridge = probe.bridge;
    std::ostringstream out;
    VcdWriter vcd(out, PinFunctionNames(bridge.Config()));
    const uint64_t start = bridge.NowNanos();
    bridge.SetLineObserver(vcd.Observer());
    bridge.SetTapObserver(vcd.TapTrack());
    for (const char bit : std::string("011111"
                                      "0100")) {
        probe.Send({0x4B, 0x00, static_cast<uint8_t>(bit == '1' ? 0x01 : 0x00)});
    }
    const uint64_t reset = bridge.NowNanos();
    probe.Send({0x80, 0x2A, 0x7B});  // TRSTn (active low) asserted
    bridge.SetTapObserver(nullptr);
    bridge.SetLineObserver(nullptr);

    const Dump dump = ReadDump(out.str());
    ASSERT_EQ(dump.error, "") << out.str();
    ASSERT_EQ(dump.typeOf.count("tap_state"), 1u) << out.str();
    EXPECT_EQ(dump.typeOf.at("tap_state"), "string");
    std::vector<uint64_t> rises;
    for (const auto& [time, value] : ChangesOf(dump, "TCK")) {
        if (value == "1") {
            rises.push_back(time);
        }
    }
    ASSERT_EQ(rises.size(), 10u);
    using States = std::vector<std::pair<uint64_t, std::string>>;
    const States want = {
        {start, "Test-Logic-Reset"},  {rises[0], "Run-Test-Idle"},    {rises[1], "Select-DR-Scan"},
        {rises[2], "Select-IR-Scan"}, {rises[3], "Test-Logic-Reset"}, {rises[6], "Run-Test-Idle"},
        {rises[7], "Select-DR-Scan"}, {rises[8], "Capture-DR"},       {rises[9], "Shift-DR"},
        {reset, "Test-Logic-Reset"},
    };
    EXPECT_EQ(ChangesOf(dump, "tap_state"), want) << out.str();
}

}  // namespace
}  // namespace lp3::sim
