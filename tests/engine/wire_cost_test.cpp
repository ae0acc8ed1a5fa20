// What a scan costs on the wire: the bytes one scan of N bits writes, with
// no ambles and no idle count, from Run-Test/Idle back to it, stay within
// N/8 + 24 at every link delay the component takes. A capture's bytes
// include its opening pin read; the probe here wires no fault inputs, so no
// closing sample is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "engine/scan.h"
#include "tests/support/bare_probe.h"
#include "tests/support/routes.h"

namespace lp3 {
namespace {

// Bytes written by one scan of `bits` bits at link delay `delay`.
size_t BytesOfOneScan(bool capture, uint32_t bits, uint32_t delay) {
    test::BareProbe probe;
    probe.block()->tapState = JSC_TAP_RUN_TEST_IDLE;
    probe.block()->linkDelayBase = delay;
    probe.driver()->responder = [&probe](const std::vector<uint8_t>&, std::deque<uint8_t>& q) {
        q.insert(q.end(), probe.block()->queue.replyBytes, 0x00);
    };
    std::vector<uint32_t> out(bits / 32 + 1, 0x5A5A5A5A);
    std::vector<uint32_t> in(bits / 32 + 1, 0);
    const JSC_ScanRoute route = test::Route(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = test::OneRepetition(bits, out.data(), in.data());
    const int32_t status = capture ? ScanInOut(probe.handle(), &route, &request)
                                   : ScanOut(probe.handle(), &route, &request);
    EXPECT_EQ(status, JSC_OK);
    size_t bytes = 0;
    for (const auto& w : probe.driver()->writes) {
        bytes += w.size();
    }
    return bytes;
}

TEST(WireCost, AScanOfNBitsWritesAtMostAnEighthOfNPlus24Bytes) {
    const bool print = std::getenv("LP3_PRINT_WIRE") != nullptr;
    for (bool capture : {true, false}) {
        for (uint32_t bits : {1u, 8u, 32u, 1000u, 65536u}) {
            if (print) {
                std::printf("%s N=%u:", capture ? "ScanInOut" : "ScanOut", bits);
            }
            for (uint32_t delay = 0; delay <= JSC_LINK_DELAY_MAX; ++delay) {
                const size_t bytes = BytesOfOneScan(capture, bits, delay);
                EXPECT_LE(bytes, bits / 8 + 24) << (capture ? "ScanInOut" : "ScanOut") << " of "
                                                << bits << " bits, link delay " << delay;
                if (print) {
                    std::printf(" %zu", bytes);
                }
            }
            if (print) {
                std::printf("\n");
            }
        }
    }
}

}  // namespace
}  // namespace lp3
