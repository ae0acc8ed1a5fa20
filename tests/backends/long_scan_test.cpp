// Scans of a few megabits, longer than any one transfer, through either
// backend: a ScanOut programs the middle device's configuration register,
// a ScanInOut reads it back bit for bit while writing the next contents,
// and a second one reads those; the component delivers the pieces into the
// caller's words and nothing past them.
#include <algorithm>

#include "tests/backends/fixture.h"

namespace lp3::backends {
namespace {

constexpr size_t kTarget = 1;
constexpr uint32_t kSentinel = 0xDEADBEEFu;

class LongScan : public BackendTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override { UseBoard(DelayBoard(GetParam())); }
};

TEST_P(LongScan, ProgramsAndReadsBackTheConfigurationRegister) {
    const BoardDevice& device = chain_.devices.at(kTarget);
    const uint32_t bits = device.configBits;
    ASSERT_GE(bits, 1u << 20) << "the board's configuration register is not a long one";
    Host host(*shipped_);
    ASSERT_EQ(host.Open(), JSC_OK) << host.failure().step << " " << host.failure().status;
    const auto n = static_cast<uint32_t>(chain_.devices.size());
    ASSERT_EQ(host.SetAmbles(IrBitsAfter(chain_, kTarget), IrBitsBefore(chain_, kTarget),
                             n - 1 - static_cast<uint32_t>(kTarget), kTarget),
              JSC_OK);
    const uint32_t op[1] = {device.configOp};
    ASSERT_EQ(host.ScanOut(JSC_REGISTER_INSTRUCTION, device.irBits, op, true), JSC_OK);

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

INSTANTIATE_TEST_SUITE_P(Boards, LongScan, ::testing::Values(0u, 7u, JSC_LINK_DELAY_MAX),
                         DelayName);

}  // namespace
}  // namespace lp3::backends
