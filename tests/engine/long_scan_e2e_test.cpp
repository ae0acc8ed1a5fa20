// Scans longer than one transfer, end to end on the virtual probe: a
// configuration register of the middle device takes a 24 Mbit ScanOut and
// gives back a 4 Mbit ScanInOut bit for bit at link delays 0, 7 and 24; a
// fault raised in the middle of a long capture fails it with its own status
// and leaves the words of the pieces not delivered alone; and every bit
// count is taken, around the old one-transfer limit and the piece borders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/lifecycle.h"
#include "engine/scan.h"
#include "sim/bridge.h"
#include "sim/faults.h"
#include "tests/engine/long_chain.h"
#include "tests/support/case_name.h"

namespace lp3 {
namespace {

using test::BitOf;
using test::LongChain;
using test::Random;

constexpr uint32_t kLongBits = 24u * 1024 * 1024;
constexpr uint32_t kCaptureBits = 4u * 1024 * 1024;
constexpr uint32_t kSentinel = 0xDEADBEEF;

class LongScan : public testing::TestWithParam<uint32_t> {};

TEST_P(LongScan, TwentyFourMegabitsGoIntoTheRegisterBitForBit) {
    LongChain chain(kLongBits, GetParam());
    ASSERT_TRUE(chain.ok);
    ASSERT_EQ(chain.SelectConfig(), JSC_OK);
    const auto data = Random(kLongBits / 32, 24 + GetParam());
    const JSC_ScanRoute route = chain.Route(2);
    const JSC_ScanRequest request = test::OneRepetition(kLongBits, data.data());
    ASSERT_EQ(ScanOut(chain.handle, &route, &request), JSC_OK);
    EXPECT_EQ(chain.handle->block->tapState, JSC_TAP_RUN_TEST_IDLE);
    const sim::LongRegister& reg = chain.Register();
    ASSERT_EQ(reg.Length(), kLongBits);
    uint64_t wrong = 0;
    uint64_t firstWrong = kLongBits;
    for (uint32_t i = 0; i < kLongBits; ++i) {
        if (reg.Bit(i) != BitOf(data, i)) {
            firstWrong = std::min<uint64_t>(firstWrong, i);
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first at bit " << firstWrong;
}

TEST_P(LongScan, FourMegabitsComeBackBitForBit) {
    LongChain chain(kCaptureBits, GetParam());
    ASSERT_TRUE(chain.ok);
    ASSERT_EQ(chain.SelectConfig(), JSC_OK);
    const auto first = Random(kCaptureBits / 32, 4 + GetParam());
    const auto second = Random(kCaptureBits / 32, 40 + GetParam());
    const JSC_ScanRoute route = chain.Route(2);
    const JSC_ScanRequest out = test::OneRepetition(kCaptureBits, first.data());
    ASSERT_EQ(ScanOut(chain.handle, &route, &out), JSC_OK);
    // The register gives back what it holds while it takes the next value.
    std::vector<uint32_t> in(kCaptureBits / 32 + 1, kSentinel);
    const JSC_ScanRequest inOut = test::OneRepetition(kCaptureBits, second.data(), in.data());
    ASSERT_EQ(ScanInOut(chain.handle, &route, &inOut), JSC_OK);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), in.begin()));
    EXPECT_EQ(in.back(), kSentinel);
    for (uint32_t i = 0; i < kCaptureBits; i += 4099) {
        ASSERT_EQ(chain.Register().Bit(i), BitOf(second, i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(LinkDelays, LongScan, testing::Values(0u, 7u, 24u), test::DelayName);

// A cable cut in the middle of a long capture fails it with the cable's
// status. What reached the words is a prefix of the capture from pieces
// checked before the fault; the words after it are untouched.
TEST(LongScanFault, ACableCutMidScanFailsTheCaptureWithItsStatus) {
    for (uint32_t delay : {0u, 7u}) {
        SCOPED_TRACE(delay);
        LongChain chain(kCaptureBits, delay);
        ASSERT_TRUE(chain.ok);
        ASSERT_EQ(chain.SelectConfig(), JSC_OK);
        const auto first = Random(kCaptureBits / 32, 9);
        const JSC_ScanRoute route = chain.Route(2);
        const JSC_ScanRequest out = test::OneRepetition(kCaptureBits, first.data());
        ASSERT_EQ(ScanOut(chain.handle, &route, &out), JSC_OK);
        std::vector<uint32_t> in(kCaptureBits / 32, kSentinel);
        // Half way through the data.
        chain.probe.Bridge().ScheduleFault(sim::Fault::kCableDisconnect, kCaptureBits / 2);
        const JSC_ScanRequest inOut = test::OneRepetition(kCaptureBits, first.data(), in.data());
        EXPECT_EQ(ScanInOut(chain.handle, &route, &inOut), JSC_ERR_CABLE_DISCONNECTED);
        // A prefix of whole bytes holds the capture, the pieces checked
        // before the fault; the word it ends in may keep its higher bytes,
        // and every later word is untouched.
        const auto* got = reinterpret_cast<const uint8_t*>(in.data());
        const auto* sent = reinterpret_cast<const uint8_t*>(first.data());
        const auto* sentinel = reinterpret_cast<const uint8_t*>(&kSentinel);
        size_t prefix = 0;
        while (prefix < in.size() * 4 && got[prefix] == sent[prefix]) {
            ++prefix;
        }
        EXPECT_GT(prefix, 0u) << "pieces before the fault were delivered";
        EXPECT_LT(prefix * 8, uint64_t{kCaptureBits} / 2 + 8 * uint64_t{kQueueBytes});
        for (size_t i = prefix; i < in.size() * 4; ++i) {
            ASSERT_EQ(got[i], sentinel[i % 4]) << "byte " << i;
        }
    }
}

// Every bit count is taken, and the capture is right: through the three
// bypass bits of the chain the capture is three zeros and then the data.
TEST(LongScanAcceptance, EveryBitCountIsTakenAroundTheOldLimitAndThePieceBorders) {
    LongChain chain(0, 3);
    ASSERT_TRUE(chain.ok);
    ASSERT_EQ(chain.SelectBypass(), JSC_OK);
    const uint32_t piece = kQueueBytes * 8;
    const uint32_t counts[] = {1,      8,         piece - 200, piece - 24,    piece - 1,
                               piece,  piece + 1, 507449,      507450,        507453,
                               507456, 507457,    2 * piece,   2 * piece + 7, 3 * piece + 13};
    JSC_ScanRoute route = chain.Route(2);
    route.ambleMode = 1;
    for (uint32_t bits : counts) {
        SCOPED_TRACE(bits);
        const auto data = Random(bits / 32 + 1, bits);
        std::vector<uint32_t> in(bits / 32 + 2, kSentinel);
        const JSC_ScanRequest request = test::OneRepetition(bits, data.data(), in.data());
        ASSERT_EQ(ScanInOut(chain.handle, &route, &request), JSC_OK);
        for (uint32_t i = 0; i < bits; ++i) {
            const bool expected = i >= 3 && BitOf(data, i - 3);
            if (BitOf(in, i) != expected) {
                FAIL() << "bit " << i;
            }
        }
        EXPECT_EQ(in.back(), kSentinel);
        ASSERT_EQ(ScanOut(chain.handle, &route, &request), JSC_OK);
    }
}

}  // namespace
}  // namespace lp3
