// Scans at every link delay the component takes (0 to 24), one generated
// board per delay with the cable's delay and the component's setting alike:
// the IDCODEs after reset, the instruction registers' capture, data through
// the chain in BYPASS, and each device's own data register reached through
// the preamble and postamble, every capture checked bit for bit against
// what the board says.
#include "tests/backends/fixture.h"

namespace lp3::backends {
namespace {

class LinkDelay : public BackendTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override { UseBoard(DelayBoard(GetParam())); }

    // A capture of out (one byte per bit) into Run-Test/Idle, as hex.
    std::string Capture(Host& host, uint32_t reg, const tool::Bits& out, bool ambles = false) {
        const std::vector<uint32_t> words = tool::WordsFromBits(out);
        std::vector<uint32_t> in(words.size(), 0xDEADBEEFu);
        const auto bits = static_cast<uint32_t>(out.size());
        const int32_t status = host.ScanInOut(reg, bits, words.data(), in.data(), ambles);
        EXPECT_EQ(status, JSC_OK);
        return status == JSC_OK ? tool::HexFromBits(tool::BitsFromWords(in, bits)) : "failed";
    }

    static tool::Bits RandomBits(uint32_t count, uint32_t seed) {
        return tool::BitsFromWords(RandomWords(WordsFor(count), seed), count);
    }
};

TEST_P(LinkDelay, CapturesBitForBitAsTheBoardSays) {
    ASSERT_EQ(chain_.cableDelay, GetParam());
    ASSERT_EQ(chain_.componentDelay, GetParam());
    Host host(*shipped_);
    ASSERT_EQ(host.Open(), JSC_OK) << host.failure().step << " " << host.failure().status;
    const size_t n = chain_.devices.size();

    ASSERT_EQ(host.MoveTo(JSC_TAP_TEST_LOGIC_RESET), JSC_OK);
    const tool::Bits idcodes = IdcodeCapture(chain_, 32);
    EXPECT_EQ(Capture(host, JSC_REGISTER_DATA, tool::Repeat(1, idcodes.size())),
              tool::HexFromBits(idcodes))
        << "IDCODEs after reset";

    // Ones into every instruction register: all in BYPASS from here.
    const tool::Bits instructions = InstructionCapture(chain_, 16);
    EXPECT_EQ(Capture(host, JSC_REGISTER_INSTRUCTION, tool::Repeat(1, instructions.size())),
              tool::HexFromBits(instructions))
        << "instruction capture";

    // An odd length, so the last sample sits inside a byte.
    const tool::Bits data = RandomBits(301, GetParam());
    tool::Bits through = tool::Repeat(0, n);
    through.insert(through.end(), data.begin(), data.end() - static_cast<long>(n));
    EXPECT_EQ(Capture(host, JSC_REGISTER_DATA, data), tool::HexFromBits(through))
        << "data through the chain in BYPASS";

    for (size_t d = 0; d < n; ++d) {
        SCOPED_TRACE(testing::Message() << "device " << d);
        const BoardDevice& device = chain_.devices[d];
        ASSERT_EQ(host.SetAmbles(IrBitsAfter(chain_, d), IrBitsBefore(chain_, d),
                                 static_cast<uint32_t>(n - 1 - d), static_cast<uint32_t>(d)),
                  JSC_OK);
        const uint32_t op[1] = {GeneralInstruction(device)};
        ASSERT_EQ(host.ScanOut(JSC_REGISTER_INSTRUCTION, device.irBits, op, true), JSC_OK);
        const tool::Bits first =
            RandomBits(device.drBits, GetParam() * 8 + static_cast<uint32_t>(d));
        const tool::Bits second = RandomBits(device.drBits, GetParam() * 8 + 100);
        const std::vector<uint32_t> firstWords = tool::WordsFromBits(first);
        ASSERT_EQ(host.ScanOut(JSC_REGISTER_DATA, device.drBits, firstWords.data(), true), JSC_OK);
        // The register gives back what its last update took in.
        EXPECT_EQ(Capture(host, JSC_REGISTER_DATA, second, true), tool::HexFromBits(first));
        EXPECT_EQ(Capture(host, JSC_REGISTER_DATA, first, true), tool::HexFromBits(second));
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, LinkDelay, ::testing::Range(0u, JSC_LINK_DELAY_MAX + 1),
                         DelayName);

}  // namespace
}  // namespace lp3::backends
