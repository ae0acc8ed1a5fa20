// Commands reach the bridge in the order the host issued them: an operation
// that writes to the bridge at once must not overtake streams another call
// staged before it.
#include <gtest/gtest.h>

#include <cstdint>

#include "boundary/lifecycle.h"
#include "engine/operations.h"
#include "engine/scan.h"
#include "tests/robust/scenario.h"
#include "tests/support/routes.h"

namespace lp3::test {
namespace {

constexpr uint32_t kSwjSelectKey = 0x80008000;

// The data registers from the tracked state without a reset of our own.
int32_t CaptureFromHere(JSC_Handle* h, uint32_t words[3]) {
    static const uint32_t zeros[3] = {0, 0, 0};
    const JSC_ScanRoute route = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(65, zeros, words);
    return ScanInOut(h, &route, &request);
}

TEST(CommandOrder, AStagedMoveReachesTheBridgeBeforeTheSwjSelection) {
    SimProbe probe;
    JSC_Handle* h = probe.CreateHandle();
    ASSERT_NE(h, nullptr);
    uint8_t flag = 0;
    ASSERT_EQ(Connect(h, &flag), JSC_OK);
    // A staged move away, then the selection, which leaves every TAP in
    // Test-Logic-Reset with its IDCODE selected.
    JSC_ScanRoute away = MoveRoute(JSC_TAP_PAUSE_DR);
    away.entryKind = JSC_PATH_DIRECT;
    away.scanRegister = JSC_REGISTER_DATA;
    away.flushMode = JSC_FLUSH_STAGE;
    ASSERT_EQ(MoveTapState(h, &away, 0, 1), JSC_OK);
    uint16_t enable = 1;
    ASSERT_EQ(SelectJtagOnSwj(h, 0, 0, kSwjSelectKey, 0, &enable), JSC_OK);

    uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
    uint32_t want[3] = {};
    ExpectedIdcodeWords(want);
    ASSERT_EQ(CaptureFromHere(h, got), JSC_OK);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got[2] & 1u, want[2] & 1u);
    ASSERT_EQ(Disconnect(h, &flag), JSC_OK);
}

}  // namespace
}  // namespace lp3::test
