// A cable cut or a lost target at every part of a read that puts back what
// it read: the read, the pause between, and the write-back. No such scan
// may answer JSC_OK unless the register holds its value again and the
// caller's words hold what it held; a failed one leaves the words alone or
// holding what was read; and the next capture, once the cable is back, is
// either right or a failure. Registers of 1000 bits (one transfer, with and
// without a link delay) and of 600,001 bits (in pieces), 15 cut positions
// spread over each scan's clocks; as ScanInRestore and deferred, delivered
// by the synchronisation behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/deferred.h"
#include "engine/pins.h"
#include "sim/bridge.h"
#include "tests/engine/long_chain.h"
#include "tests/robust/scenario.h"

namespace lp3::test {
namespace {

struct RestoreCase {
    const char* name;
    uint32_t bits;
    uint32_t delay;
};
const RestoreCase kCases[] = {
    {"1000 bits", 1000, 0},
    {"1000 bits, link delay 3", 1000, 3},
    {"600,001 bits in pieces", 600001, 0},
};

struct Cut {
    const char* name;
    sim::Fault fault;
    int32_t status;
};
const Cut kCuts[] = {
    {"cable cut", sim::Fault::kCableDisconnect, JSC_ERR_CABLE_DISCONNECTED},
    {"target lost", sim::Fault::kTargetAbsent, JSC_ERR_NO_TARGET},
};

constexpr uint32_t kPositions = 15;
// Each device's instruction register captures 0...01: 4, 5 and 8 bits.
constexpr uint32_t kIrBits = 17;
constexpr uint32_t kIrCapture = 0x1u | 0x1u << 8 | 0x1u << 13;

size_t Words(uint32_t bits) {
    return (bits + 31) / 32;
}

uint64_t WrongBits(LongChain& chain, const std::vector<uint32_t>& value, uint32_t bits) {
    uint64_t wrong = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        wrong += chain.Register().Bit(i) != BitOf(value, i) ? 1 : 0;
    }
    return wrong;
}

// Every byte of the words holds the sentinel's or the value's.
bool UntouchedOrValue(const std::vector<uint32_t>& words, const std::vector<uint32_t>& value) {
    const auto* got = reinterpret_cast<const uint8_t*>(words.data());
    const auto* want = reinterpret_cast<const uint8_t*>(value.data());
    const auto* sentinel = reinterpret_cast<const uint8_t*>(&kSentinel);
    for (size_t i = 0; i < words.size() * 4; ++i) {
        if (got[i] != want[i] && got[i] != sentinel[i % 4]) {
            return false;
        }
    }
    return true;
}

// The chain with the register selected and loaded with a seeded value.
bool Loaded(LongChain& chain, const std::vector<uint32_t>& value, uint32_t bits) {
    if (!chain.ok || chain.SelectConfig() != JSC_OK) {
        return false;
    }
    const JSC_ScanRoute route = chain.Route(2);
    const JSC_ScanRequest out = OneRepetition(bits, value.data());
    return ScanOut(chain.handle, &route, &out) == JSC_OK;
}

// The read and restore as ScanInRestore, or deferred and delivered by the
// synchronisation behind it.
int32_t Restore(LongChain& chain, std::vector<uint32_t>& words, uint32_t bits, bool deferred) {
    const JSC_ScanRoute route = chain.Route(2);
    const JSC_ScanRequest request = OneRepetition(bits, nullptr, words.data());
    if (!deferred) {
        return ScanInRestore(chain.handle, &route, &request);
    }
    const int32_t queued = DeferScanInRestore(chain.handle, &route, &request);
    uint32_t delivered = 0;
    const int32_t status = SyncDeferred(chain.handle, &delivered);
    if (queued != JSC_OK && status != queued) {
        ADD_FAILURE() << "the sync answered " << status << " where " << queued << " was kept";
    }
    if ((status == JSC_OK) != (delivered == 1)) {
        ADD_FAILURE() << "the sync answered " << status << " with " << delivered << " delivered";
    }
    return status;
}

// TCK cycles of one clean restore, once the bridge has run all of it.
uint64_t RestoreCycles(const RestoreCase& c, const std::vector<uint32_t>& value, bool deferred) {
    LongChain chain(c.bits, c.delay);
    if (!Loaded(chain, value, c.bits)) {
        return 0;
    }
    std::vector<uint32_t> words(Words(c.bits), kSentinel);
    const uint64_t before = chain.probe.Bridge().TckCycles();
    uint32_t faults = 0;
    if (Restore(chain, words, c.bits, deferred) != JSC_OK || words != value ||
        ReadFaultInputs(chain.handle, &faults) != JSC_OK) {
        return 0;
    }
    return chain.probe.Bridge().TckCycles() - before;
}

struct Figures {
    uint32_t okWhileWrong = 0;
    uint64_t mostWrongBits = 0;
    uint32_t failed = 0;
    uint32_t nextWrongWithOk = 0;
};

class WriteBackSweep : public ::testing::TestWithParam<bool> {};

TEST_P(WriteBackSweep, NoReadAndRestoreAnswersZeroWhileTheRegisterIsWrong) {
    const bool deferred = GetParam();
    for (const RestoreCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> value = Random(Words(c.bits), c.bits);
        // Bits beyond the count are what the chain gives after them.
        value.back() &= c.bits % 32 == 0 ? ~0u : (1u << (c.bits % 32)) - 1;
        const uint64_t total = RestoreCycles(c, value, deferred);
        ASSERT_GT(total, 2u * c.bits) << "the clean restore failed";
        for (const Cut& cut : kCuts) {
            SCOPED_TRACE(cut.name);
            Figures f;
            for (uint32_t k = 0; k < kPositions; ++k) {
                const uint64_t at = 1 + k * (total - 1) / (kPositions - 1);
                SCOPED_TRACE(testing::Message() << "cut at cycle " << at << " of " << total);
                LongChain chain(c.bits, c.delay);
                ASSERT_TRUE(Loaded(chain, value, c.bits));
                chain.probe.Bridge().ScheduleFault(cut.fault, at);
                std::vector<uint32_t> words(Words(c.bits), kSentinel);
                const int32_t status = Restore(chain, words, c.bits, deferred);
                uint32_t faults = 0;
                static_cast<void>(ReadFaultInputs(chain.handle, &faults));
                chain.probe.Bridge().ClearFault(cut.fault);
                const uint64_t wrong = WrongBits(chain, value, c.bits);
                if (status == JSC_OK && (wrong > 0 || words != value)) {
                    ++f.okWhileWrong;
                    f.mostWrongBits = std::max(f.mostWrongBits, wrong);
                }
                if (status != JSC_OK) {
                    ++f.failed;
                    EXPECT_EQ(status, cut.status);
                    EXPECT_TRUE(UntouchedOrValue(words, value));
                    // Deferred, a restore that fits one transfer is
                    // delivered only once its write-back is checked.
                    if (deferred && c.bits < 8 * kQueueBytes) {
                        EXPECT_EQ(words, std::vector<uint32_t>(Words(c.bits), kSentinel));
                    }
                }
                // The cable is back: the next capture is right or fails.
                JSC_ScanRoute ir = chain.Route(1);
                ir.ambleMode = JSC_AMBLE_NONE;
                const uint32_t ones[1] = {0x1FFFF};
                uint32_t in[1] = {kSentinel};
                const JSC_ScanRequest request = OneRepetition(kIrBits, ones, in);
                if (ScanInOut(chain.handle, &ir, &request) == JSC_OK &&
                    (in[0] & 0x1FFFFu) != kIrCapture) {
                    ++f.nextWrongWithOk;
                }
            }
            std::printf(
                "write-back sweep%s, %s, %s: %u of %u cut positions answered 0 while "
                "wrong (at most %llu bits wrong), %u failed, %u next captures wrong "
                "with 0\n",
                deferred ? " (deferred)" : "", c.name, cut.name, f.okWhileWrong, kPositions,
                static_cast<unsigned long long>(f.mostWrongBits), f.failed, f.nextWrongWithOk);
            EXPECT_EQ(f.okWhileWrong, 0u);
            EXPECT_EQ(f.nextWrongWithOk, 0u);
            EXPECT_GT(f.failed, kPositions / 2) << "the cuts rarely made the scan fail";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Restores, WriteBackSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Deferred" : "AtOnce";
                         });

}  // namespace
}  // namespace lp3::test
