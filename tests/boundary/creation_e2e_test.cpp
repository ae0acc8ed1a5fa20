// Handle creation on the virtual probe: how long it takes against a bridge
// that refuses its set-up, and what it leaves on the bus.
#include <gtest/gtest.h>

#include <cstdint>

#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "tests/boundary/e2e_support.h"

namespace lp3::test {
namespace {

using sim::Call;

constexpr uint64_t kSecond = 1'000'000'000;
// The pause after a failed set-up attempt (3,000,000 units of about
// 0.954 us each, as the counter measures them).
constexpr uint64_t kPauseNanos = 2'850'000'000;

size_t Count(const sim::World& world, Call call) {
    return CallsSince(world, call);
}

// A bridge that refuses its set-up makes creation give up within a few
// seconds of bus time, after one retry that had the whole pause to let the
// cycled bridge come back; nothing stays open or registered.
TEST(CreationOnVirtualProbe, ABridgeThatRefusesItsSetUpIsGivenUpPromptly) {
    struct Case {
        const char* what;
        Call refused;
        uint64_t atMostNanos;
    };
    const Case cases[] = {
        // Refused before the settling pause: two attempts, one pause.
        {"bit mode refused", Call::SetBitMode, 3 * kSecond},
        // Refused after it: each attempt also settles for about 0.48 s.
        {"synchronisation write refused", Call::Write, 4 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProbe probe;
        const uint32_t entries = ShareEntryCount();
        sim::FailCall(probe.world.faults, c.refused, 1, true);
        const uint64_t start = probe.world.NowNanos();
        int32_t status = JSC_OK;
        JSC_Handle* h = probe.CreateHandle(0, &status);
        const uint64_t spent = probe.world.NowNanos() - start;
        EXPECT_EQ(status, JSC_ERR_PROBE_SETUP_FAILED);
        EXPECT_EQ(h, nullptr);
        EXPECT_LE(spent, c.atMostNanos);
        EXPECT_GE(spent, kPauseNanos);
        EXPECT_EQ(Count(probe.world, Call::CyclePort), 2u);
        EXPECT_EQ(Count(probe.world, Call::Close), Count(probe.world, Call::OpenEx));
        EXPECT_EQ(probe.world.ChannelOf(probe.Device()).openId, 0u);
        EXPECT_EQ(ShareEntryCount(), entries);
    }
}

}  // namespace
}  // namespace lp3::test
