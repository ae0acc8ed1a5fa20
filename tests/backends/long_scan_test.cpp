// Scans of a few megabits, longer than any one transfer, through either
// backend: a ScanOut programs the middle device's configuration register,
// a ScanInOut reads it back bit for bit while writing the next contents,
// and a second one reads those; the component delivers the pieces into the
// caller's words and nothing past them.
#include <algorithm>
#include <memory>

#include "tests/backends/fixture.h"

namespace lp3::backends {
namespace {

constexpr size_t kTarget = 1;
constexpr uint32_t kSentinel = 0xDEADBEEFu;

class LongScan : public BackendTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override { UseBoard(DelayBoard(GetParam())); }

    // The ambles around the middle device and its configuration
    // instruction; every other device in BYPASS.
    int32_t SelectConfiguration(Host& host) {
        const BoardDevice& device = chain_.devices.at(kTarget);
        const auto n = static_cast<uint32_t>(chain_.devices.size());
        const int32_t status =
            host.SetAmbles(IrBitsAfter(chain_, kTarget), IrBitsBefore(chain_, kTarget),
                           n - 1 - static_cast<uint32_t>(kTarget), kTarget);
        if (status != JSC_OK) {
            return status;
        }
        const uint32_t op[1] = {device.configOp};
        return host.ScanOut(JSC_REGISTER_INSTRUCTION, device.irBits, op, true);
    }
};

TEST_P(LongScan, ProgramsAndReadsBackTheConfigurationRegister) {
    const BoardDevice& device = chain_.devices.at(kTarget);
    const uint32_t bits = device.configBits;
    ASSERT_GE(bits, 1u << 20) << "the board's configuration register is not a long one";
    Host host(*shipped_);
    ASSERT_EQ(host.Open(), JSC_OK) << host.failure().step << " " << host.failure().status;
    ASSERT_EQ(SelectConfiguration(host), JSC_OK);

    const std::vector<uint32_t> first = RandomWords(WordsFor(bits), 10 + GetParam());
    const std::vector<uint32_t> second = RandomWords(WordsFor(bits), 20 + GetParam());
    ASSERT_EQ(host.ScanOut(JSC_REGISTER_DATA, bits, first.data(), true), JSC_OK);

    // One word more than the scan fills: it stays as it was.
    std::vector<uint32_t> in(WordsFor(bits) + 1, kSentinel);
    ASSERT_EQ(host.ScanInOut(JSC_REGISTER_DATA, bits, second.data(), in.data(), true), JSC_OK);
    EXPECT_EQ(FirstDifference(in, first, bits), bits) << "first wrong bit of the read-back";
    EXPECT_EQ(in.back(), kSentinel);

    std::fill(in.begin(), in.end(), kSentinel);
    ASSERT_EQ(host.ScanInOut(JSC_REGISTER_DATA, bits, first.data(), in.data(), true), JSC_OK);
    EXPECT_EQ(FirstDifference(in, second, bits), bits) << "first wrong bit of the second read";
    EXPECT_EQ(in.back(), kSentinel);
}

// The bridge leaves the bus half way through a long capture: the capture
// fails, the pieces delivered before are right and nothing after them is
// touched; a fresh handle after the replug reads the chain again.
TEST_P(LongScan, AnUnplugHalfWayDeliversNoWrongWord) {
    const BoardDevice& device = chain_.devices.at(kTarget);
    const uint32_t bits = device.configBits;
    auto host = std::make_unique<Host>(*shipped_);
    ASSERT_EQ(host->Open(), JSC_OK) << host->failure().step << " " << host->failure().status;
    ASSERT_EQ(SelectConfiguration(*host), JSC_OK);
    const std::vector<uint32_t> first = RandomWords(WordsFor(bits), 30 + GetParam());
    ASSERT_EQ(host->ScanOut(JSC_REGISTER_DATA, bits, first.data(), true), JSC_OK);

    // Half the bytes of the capture's out data.
    ASSERT_EQ(shipped_->face.unplugAfterBytes(0, bits / 16), 0);
    std::vector<uint32_t> in(WordsFor(bits), kSentinel);
    EXPECT_NE(host->ScanInOut(JSC_REGISTER_DATA, bits, first.data(), in.data(), true), JSC_OK);
    // Pieces may end inside a word: bit for bit, a run delivered right,
    // then the words as they were.
    const uint64_t right = FirstDifference(in, first, bits);
    EXPECT_LT(right, uint64_t{bits} / 2 + 1) << "bits delivered past the unplug";
    const std::vector<uint32_t> untouched(in.size(), kSentinel);
    uint64_t touched = right;
    while (touched < bits && BitOf(in, touched) == BitOf(untouched, touched)) {
        ++touched;
    }
    EXPECT_EQ(touched, bits) << "bit " << touched << " is neither delivered right nor left alone";

    ASSERT_EQ(shipped_->face.setPresent(0, 1), 0);
    uint8_t last = 0;
    static_cast<void>(host->Slot<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(host->handle(), &last));
    host->session().connected = false;
    EXPECT_EQ(host->Close(), JSC_OK);
    host.reset();
    Host fresh(*shipped_);
    ASSERT_EQ(fresh.Open(), JSC_OK) << fresh.failure().step << " " << fresh.failure().status;
    ASSERT_EQ(fresh.MoveTo(JSC_TAP_TEST_LOGIC_RESET), JSC_OK);
    const tool::Bits want = IdcodeCapture(chain_, 32);
    const std::vector<uint32_t> ones(WordsFor(want.size()), 0xFFFFFFFFu);
    std::vector<uint32_t> ids(ones.size(), 0);
    ASSERT_EQ(fresh.ScanInOut(JSC_REGISTER_DATA, static_cast<uint32_t>(want.size()), ones.data(),
                              ids.data()),
              JSC_OK);
    EXPECT_EQ(tool::HexFromBits(tool::BitsFromWords(ids, static_cast<uint32_t>(want.size()))),
              tool::HexFromBits(want));
}

INSTANTIATE_TEST_SUITE_P(Boards, LongScan, ::testing::Values(0u, 7u, JSC_LINK_DELAY_MAX),
                         DelayName);

}  // namespace
}  // namespace lp3::backends
