// The tool's pure pieces: bit and hex conversions, reading a chain from
// captured bits, IDCODE fields, the ambles that address one device,
// frequencies, board files and host values.
#include <gtest/gtest.h>

#include "protocol/clock.h"
#include "tools/bits.h"
#include "tools/board_file.h"
#include "tools/chain_decode.h"
#include "tools/chain_position.h"
#include "tools/frequency.h"
#include "tools/host_abi.h"

namespace lp3::tool {
namespace {

Bits FromString(const std::string& text) {  // "1011": bit 0 first
    Bits bits;
    for (char c : text) {
        bits.push_back(c == '1' ? 1 : 0);
    }
    return bits;
}

TEST(Hex, RoundTripsAndRefusesBitsBeyondTheCount) {
    struct Case {
        const char* hex;
        uint32_t bits;
        bool ok;
        const char* back;
    } cases[] = {
        {"1F", 5, true, "1F"},
        {"0x2101", 17, true, "02101"},
        {"a5", 8, true, "A5"},
        {"3F", 5, false, ""},
        {"dead_beef", 32, true, "DEADBEEF"},
        {"0", 1, true, "0"},
        {"", 4, false, ""},
        {"12g", 12, false, ""},
        {"00000001", 1, true, "1"},
    };
    for (const Case& c : cases) {
        Bits bits;
        EXPECT_EQ(BitsFromHex(c.hex, c.bits, &bits), c.ok) << c.hex;
        if (c.ok) {
            EXPECT_EQ(HexFromBits(bits), c.back) << c.hex;
        }
    }
}

TEST(Hex, WordsKeepBitOrderAcrossWordBoundaries) {
    Bits bits(40, 0);
    bits[0] = 1;
    bits[31] = 1;
    bits[32] = 1;
    bits[39] = 1;
    const std::vector<uint32_t> words = WordsFromBits(bits);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], 0x80000001u);
    EXPECT_EQ(words[1], 0x81u);
    EXPECT_EQ(BitsFromWords(words, 40), bits);
}

// The capture of the IR probe pattern for registers that capture `registers`.
Bits IrCapture(const std::string& registers, uint32_t run) {
    Bits capture = FromString(registers);
    Append(&capture, IrProbePattern(run));
    capture.resize(3 * run);
    return capture;
}

TEST(ChainDecode, MeasuresTheInstructionChainOrSaysWhyNot) {
    const uint32_t run = 32;
    struct Case {
        Bits capture;
        bool ok;
        uint32_t total;
    } cases[] = {
        {IrCapture("10000000"
                   "10000"
                   "1000",
                   run),
         true, 17},
        {IrCapture("10", run), true, 2},
        {IrCapture("", run), true, 0},                            // TDO wired straight to TDI
        {Bits(3 * run, 1), false, 0},                             // TDO stuck high
        {Bits(3 * run, 0), false, 0},                             // TDO stuck low
        {IrCapture("0100", run), false, 0},                       // not ...01
        {IrCapture("10" + std::string(30, '0'), run), false, 0},  // as long as the probe
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint32_t total = 99;
        std::string problem;
        EXPECT_EQ(MeasureIrLength(cases[i].capture, run, &total, &problem), cases[i].ok) << i;
        if (cases[i].ok) {
            EXPECT_EQ(total, cases[i].total) << i;
        } else {
            EXPECT_FALSE(problem.empty()) << i;
        }
    }
}

TEST(ChainDecode, CountsBypassRegisters) {
    uint32_t devices = 0;
    std::string problem;
    EXPECT_TRUE(CountBypassDevices(FromString("0001111111"), &devices, &problem));
    EXPECT_EQ(devices, 3u);
    EXPECT_TRUE(CountBypassDevices(FromString("1111"), &devices, &problem));
    EXPECT_EQ(devices, 0u);
    EXPECT_FALSE(CountBypassDevices(FromString("0000"), &devices, &problem));
    EXPECT_FALSE(CountBypassDevices(FromString("0011011"), &devices, &problem));
}

TEST(ChainDecode, ReadsIdcodesAndBypassBitsInTurn) {
    Bits capture;
    Append(&capture, BitsFromWords({0x4BA00477u}, 32));
    capture.push_back(0);  // a device without IDCODE
    Append(&capture, BitsFromWords({0x0362D093u}, 32));
    Append(&capture, Repeat(1, 32));
    std::vector<std::optional<uint32_t>> ids;
    std::string problem;
    ASSERT_TRUE(ReadIdcodes(capture, 3, &ids, &problem));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 0x4BA00477u);
    EXPECT_FALSE(ids[1].has_value());
    EXPECT_EQ(ids[2], 0x0362D093u);
    capture.resize(40);
    EXPECT_FALSE(ReadIdcodes(capture, 3, &ids, &problem));
}

TEST(ChainDecode, SplitsInstructionRegistersOnlyWhereTheCaptureDecides) {
    using Lengths = std::vector<std::optional<uint32_t>>;
    const auto none = std::nullopt;
    struct Case {
        const char* capture;
        uint32_t devices;
        Lengths lengths;
    } cases[] = {
        {"10000000"
         "10000"
         "1000",
         3,
         {8, 5, 4}},
        {"10"
         "10"
         "10",
         3,
         {2, 2, 2}},
        // "1010": one register of 4 with a design bit, or two of 2.
        {"1010"
         "100",
         2,
         {none, none}},
        {"1010"
         "100",
         3,
         {2, 2, 3}},
        {"1000", 1, {4}},
        {"1000", 3, {none, none, none}},  // three registers cannot fit
    };
    for (const Case& c : cases) {
        const Bits bits = FromString(c.capture);
        EXPECT_EQ(SplitIrLengths(bits, static_cast<uint32_t>(bits.size()), c.devices), c.lengths)
            << c.capture << " / " << c.devices;
    }
}

TEST(ChainDecode, DecodesIdcodeFields) {
    struct Case {
        uint32_t idcode;
        uint32_t version, part, manufacturer, bank, code;
        bool valid;
    } cases[] = {
        {0x4BA00477u, 0x4, 0xBA00, 0x23B, 5, 0x3B, true},
        {0x0362D093u, 0x0, 0x362D, 0x049, 1, 0x49, true},
        {0xFFFFFFFFu, 0xF, 0xFFFF, 0x7FF, 16, 0x7F, false},
        {0x4BA00476u, 0x4, 0xBA00, 0x23B, 5, 0x3B, false},
    };
    for (const Case& c : cases) {
        const IdcodeFields f = DecodeIdcode(c.idcode);
        EXPECT_EQ(f.version, c.version) << std::hex << c.idcode;
        EXPECT_EQ(f.part, c.part) << std::hex << c.idcode;
        EXPECT_EQ(f.manufacturer, c.manufacturer) << std::hex << c.idcode;
        EXPECT_EQ(f.bank, c.bank) << std::hex << c.idcode;
        EXPECT_EQ(f.code, c.code) << std::hex << c.idcode;
        EXPECT_EQ(f.valid, c.valid) << std::hex << c.idcode;
    }
}

// A report of devices, nearest TDI first: an IR length of 0 stands for one
// the report cannot tell, an IDCODE of 0 for none.
ChainReport ReportOf(std::initializer_list<std::pair<uint32_t, uint32_t>> devices) {
    ChainReport report;
    for (const auto& [ir, idcode] : devices) {
        ChainDevice device;
        if (ir != 0) {
            device.irLength = ir;
        }
        if (idcode != 0) {
            device.idcode = idcode;
        }
        report.devices.push_back(device);
    }
    return report;
}

TEST(ChainPosition, SumsTheOtherDevicesRegistersOnEitherSide) {
    // The example board: IR 4 with IDCODE, IR 5 without, IR 8 with IDCODE.
    const ChainReport example = ReportOf({{4, 0x4BA00477u}, {5, 0}, {8, 0x0362D093u}});
    const ChainReport unsplit = ReportOf({{0, 0x4BA00477u}, {5, 0}, {0, 0x0362D093u}});
    using R = ChainRegister;
    using A = AmbleResult;
    struct Case {
        const ChainReport* report;
        ChainRegister which;
        size_t target;
        AmbleResult result;
        uint32_t pre, post;  // pre: the devices after the target, nearer TDO
        size_t unknown;
    } cases[] = {
        {&example, R::kInstruction, 0, A::kOk, 5 + 8, 0, 0},
        {&example, R::kInstruction, 1, A::kOk, 8, 4, 0},
        {&example, R::kInstruction, 2, A::kOk, 0, 4 + 5, 0},
        {&example, R::kDataAfterReset, 0, A::kOk, 1 + 32, 0, 0},
        {&example, R::kDataAfterReset, 1, A::kOk, 32, 32, 0},
        {&example, R::kDataAfterReset, 2, A::kOk, 0, 32 + 1, 0},
        {&example, R::kDataBypass, 0, A::kOk, 2, 0, 0},
        {&example, R::kDataBypass, 1, A::kOk, 1, 1, 0},
        {&example, R::kDataBypass, 2, A::kOk, 0, 2, 0},
        {&example, R::kInstruction, 3, A::kNoSuchDevice, 0, 0, 0},
        {&example, R::kDataBypass, 3, A::kNoSuchDevice, 0, 0, 0},
        // Every other device's length is needed, the target's own is not.
        {&unsplit, R::kInstruction, 0, A::kUnknownLength, 0, 0, 2},
        {&unsplit, R::kInstruction, 1, A::kUnknownLength, 0, 0, 0},
        {&unsplit, R::kInstruction, 2, A::kUnknownLength, 0, 0, 0},
        {&unsplit, R::kDataAfterReset, 1, A::kOk, 32, 32, 0},
        {&unsplit, R::kDataBypass, 0, A::kOk, 2, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Ambles ambles{99, 99};
        size_t unknown = 99;
        EXPECT_EQ(AmblesAround(LengthsOf(*c.report, c.which), c.target, &ambles, &unknown),
                  c.result)
            << i;
        if (c.result == A::kOk) {
            EXPECT_EQ(ambles.pre, c.pre) << i;
            EXPECT_EQ(ambles.post, c.post) << i;
        }
        if (c.result == A::kUnknownLength) {
            EXPECT_EQ(unknown, c.unknown) << i;
        }
    }
}

TEST(ChainPosition, ALoneDeviceHasNoAmblesAndAnEmptyChainNoDevice) {
    Ambles ambles{99, 99};
    size_t unknown = 0;
    const RegisterLengths alone = LengthsOf(ReportOf({{0, 0}}), ChainRegister::kInstruction);
    ASSERT_EQ(AmblesAround(alone, 0, &ambles, &unknown), AmbleResult::kOk);
    EXPECT_EQ(ambles.pre, 0u);
    EXPECT_EQ(ambles.post, 0u);
    EXPECT_EQ(AmblesAround({}, 0, &ambles, &unknown), AmbleResult::kNoSuchDevice);
}

// The packed value handed over never makes the bridge run faster than asked.
TEST(Frequency, PacksAtOrBelowTheRequest) {
    struct Case {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"1MHz", 0x0000},           {"30MHz", 0x0438}, {"10.375", 0x0313}, {"500kHz", 0xFF00},
        {"91.552734375Hz", 0xF220}, {"2", 0x0100},     {"7.49", 0x0237},  // 7.4375: 7.5 would run
                                                                          // 30/4
        {"1.04MHz", 0x0003},  // 1.046875 runs 30/29, 1.034 MHz
        {"63.9", 0x0600},     // either runs 30 MHz
        {"48 MHz", 0x0520},
    };
    for (const Case& c : cases) {
        double hertz = 0;
        uint32_t packed = 0;
        ASSERT_TRUE(ParseFrequencyText(c.text, &hertz)) << c.text;
        ASSERT_TRUE(PackClockAtOrBelow(hertz, &packed)) << c.text;
        EXPECT_EQ(packed, c.packed) << c.text;
    }
    double hertz = 0;
    EXPECT_FALSE(ParseFrequencyText("fast", &hertz));
    EXPECT_FALSE(ParseFrequencyText("-1MHz", &hertz));
    EXPECT_FALSE(ParseFrequencyText("10 GHz", &hertz));
    EXPECT_DOUBLE_EQ(FrequencyHertz(0x0313), 10.375e6);
}

// The clock the bridge runs for a request: the fastest base / (1 + d) at or
// below it over both bases, the slowest setting below that; printed in the
// unit that reads best.
TEST(Frequency, RunsTheFastestSettingAtOrBelowTheRequest) {
    struct Case {
        const char* text;
        double running;
        const char* printed;
    } cases[] = {
        {"30MHz", 30e6, "30 MHz"},
        {"60MHz", 30e6, "30 MHz"},          // above every base: undivided
        {"7MHz", 6e6, "6 MHz"},             // 30/5 and 6/1 tie
        {"7.5MHz", 7.5e6, "7.5 MHz"},       // exactly 30/4
        {"5.5MHz", 5e6, "5 MHz"},           // 30/6 beats 6/2
        {"1kHz", 30e6 / 30248, "992 Hz"},   // the packed request is 991.82 Hz
        {"460Hz", 30e6 / 65536, "458 Hz"},  // the 30 MHz base's slowest
        {"92Hz", 6e6 / 65536, "91.6 Hz"},   // below the slowest: the slowest
        {"1Hz", 6e6 / 65536, "91.6 Hz"},
    };
    for (const Case& c : cases) {
        double hertz = 0;
        uint32_t packed = 0;
        ASSERT_TRUE(ParseFrequencyText(c.text, &hertz)) << c.text;
        ASSERT_TRUE(PackClockAtOrBelow(hertz, &packed)) << c.text;
        EXPECT_DOUBLE_EQ(ClockHertzAtOrBelow(packed), c.running) << c.text;
        EXPECT_EQ(FormatHertz(ClockHertzAtOrBelow(packed)), c.printed) << c.text;
    }
}

TEST(BoardFile, ReadsKeysValuesAndComments) {
    Board board;
    std::string error;
    ASSERT_TRUE(
        ParseBoardText("# a probe\n\n  TALV.POD_PORT = 1  # the port\r\n"
                       "FTDI_FT2232.GPIO_L0 = TRSTn, ACTIVE_LOW\nEMPTY =\n",
                       &board, &error))
        << error;
    ASSERT_EQ(board.entries.size(), 3u);
    const BoardEntry* port = FindBoardEntry(board, "talv.pod_port");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->value, "1");
    EXPECT_EQ(port->line, 3);
    EXPECT_EQ(FindBoardEntry(board, "FTDI_FT2232.GPIO_L0")->value, "TRSTn, ACTIVE_LOW");
    EXPECT_EQ(FindBoardEntry(board, "EMPTY")->value, "");
}

TEST(BoardFile, RefusesMalformedLinesNamingThem) {
    for (const char* text : {"A = 1\nno equals sign\n", "A = 1\n = 2\n", "A = 1\na = 2\n"}) {
        Board board;
        std::string error;
        EXPECT_FALSE(ParseBoardText(text, &board, &error)) << text;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(HostValues, ConvertTextsAsAsked) {
    uint32_t u = 0;
    int32_t i = 0;
    uint8_t b = 9;
    EXPECT_TRUE(ParseU32Text(" 0x6010 ", &u));
    EXPECT_EQ(u, 0x6010u);
    EXPECT_TRUE(ParseU32Text("4294967295", &u));
    EXPECT_FALSE(ParseU32Text("4294967296", &u));
    EXPECT_FALSE(ParseU32Text("-1", &u));
    EXPECT_FALSE(ParseU32Text("12abc", &u));
    EXPECT_TRUE(ParseI32Text("-3", &i));
    EXPECT_EQ(i, -3);
    EXPECT_FALSE(ParseI32Text("2147483648", &i));
    EXPECT_TRUE(ParseBoolText("Yes", &b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(ParseBoolText("off", &b));
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(ParseBoolText("maybe", &b));
}

// The host table as the component calls it.
class HostTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            ParseBoardText("TALV.POD_PORT = 0x10\nORBEX.OKSTALL = maybe\n", &board_, &error));
        context_.board = &board_;
        FillHostInterface(&table_);
    }
    template <typename Fn>
    Fn Slot(int slot) {
        return reinterpret_cast<Fn>(table_.entry[slot]);
    }
    uint64_t Find(const char* key, uint8_t* present) {
        uint64_t property = 0;
        EXPECT_EQ(Slot<JSC_FindPropertyFn>(JSC_HOST_FIND_PROPERTY)(
                      &context_, 2, key, std::char_traits<char>::length(key), &property, present),
                  JSC_OK);
        return property;
    }
    Board board_;
    HostContext context_;
    JSC_HostPropertyInterface table_{};
};

TEST_F(HostTable, EveryEntryIsFilledAndTheScopesDiffer) {
    for (JSC_HostEntry entry : table_.entry) {
        EXPECT_NE(entry, nullptr);
    }
    uint32_t base = 0;
    uint32_t config = 0;
    uint8_t exists = 0;
    EXPECT_EQ(Slot<JSC_QueryBaseScopeFn>(JSC_HOST_QUERY_BASE_SCOPE)(&context_, &base), JSC_OK);
    EXPECT_EQ(
        Slot<JSC_QueryConfigScopeFn>(JSC_HOST_QUERY_CONFIG_SCOPE)(&context_, &config, &exists),
        JSC_OK);
    EXPECT_NE(base, config);
    EXPECT_EQ(exists, 1);
}

TEST_F(HostTable, FindsKeysInAnyCaseAndAnswersAbsentKeysWithEmptyValues) {
    uint8_t present = 0;
    const uint64_t port = Find("talv.pod_port", &present);
    EXPECT_EQ(present, 1);
    uint32_t value = 0;
    EXPECT_EQ(Slot<JSC_GetPropertyU32Fn>(JSC_HOST_GET_PROPERTY_U32)(&context_, port, &value),
              JSC_OK);
    EXPECT_EQ(value, 0x10u);
    EXPECT_EQ(context_.lastKey, "talv.pod_port");

    const uint64_t absent = Find("TALV.RMT_HOST", &present);
    EXPECT_EQ(present, 0);
    uint64_t length = 7;
    const char* text = nullptr;
    EXPECT_EQ(
        Slot<JSC_GetPropertyTextFn>(JSC_HOST_GET_PROPERTY_TEXT)(&context_, absent, &length, &text),
        JSC_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0u);
    value = 5;
    EXPECT_EQ(Slot<JSC_GetPropertyU32Fn>(JSC_HOST_GET_PROPERTY_U32)(&context_, absent, &value),
              JSC_OK);
    EXPECT_EQ(value, 0u);
}

TEST_F(HostTable, AValueThatIsNotAsAskedFailsAndIsNoted) {
    uint8_t present = 0;
    const uint64_t stall = Find("ORBEX.OKSTALL", &present);
    uint8_t flag = 0;
    EXPECT_EQ(Slot<JSC_GetPropertyBoolFn>(JSC_HOST_GET_PROPERTY_BOOL)(&context_, stall, &flag),
              JSC_ERR_BAD_SETTING);
    EXPECT_EQ(context_.failedKey, "ORBEX.OKSTALL");
    uint8_t none = 0;
    uint32_t device = 0;
    Slot<JSC_FindChainDeviceFn>(JSC_HOST_FIND_CHAIN_DEVICE)(&context_, 1, &device, &none);
    EXPECT_EQ(none, 1);
}

}  // namespace
}  // namespace lp3::tool
