// Connect and disconnect through the shipped component on either backend:
// the first connect brings the probe up, a second handle on the same board
// shares it, the last disconnect lets it go, and a probe closed by its last
// handle opens again through the backend.
#include "tests/backends/fixture.h"

namespace lp3::backends {
namespace {

class Connect : public BackendTest {
protected:
    void SetUp() override { UseBoard(DelayBoard(0)); }
};

TEST_F(Connect, SharesTheProbeAndBringsItUpOnce) {
    Host first(*shipped_);
    ASSERT_EQ(first.Open(), JSC_OK) << first.failure().step;
    uint32_t state = JSC_TAP_UNKNOWN;
    ASSERT_EQ(first.Slot<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(first.handle(), &state),
              JSC_OK);
    EXPECT_NE(state, JSC_TAP_UNKNOWN);
    uint32_t faults = 0xFFFFFFFFu;
    EXPECT_EQ(
        first.Slot<JSC_ReadFaultInputsFn>(JSC_SLOT_READ_FAULT_INPUTS)(first.handle(), &faults),
        JSC_OK);
    EXPECT_EQ(faults, 0u);

    // The same port settings: the same probe block, no second bring-up.
    JSC_HandleParams params{};
    params.hostSelector = 1;
    params.hostInterface = &first.session().host;
    tool::HostContext context;
    context.board = &shipped_->board;
    params.hostContext = &context;
    JSC_Handle* second = nullptr;
    ASSERT_EQ(shipped_->component.createHandle(&second, &params), JSC_OK);
    uint8_t firstConnect = 1;
    ASSERT_EQ(first.Slot<JSC_ConnectFn>(JSC_SLOT_CONNECT)(second, &firstConnect), JSC_OK);
    EXPECT_EQ(firstConnect, 0);
    uint8_t lastDisconnect = 1;
    EXPECT_EQ(first.Slot<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(second, &lastDisconnect), JSC_OK);
    EXPECT_EQ(lastDisconnect, 0);
    EXPECT_EQ(shipped_->component.deleteHandle(&second), JSC_OK);

    uint8_t last = 0;
    ASSERT_EQ(first.Slot<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(first.handle(), &last), JSC_OK);
    first.session().connected = false;
    EXPECT_EQ(last, 1);
    EXPECT_EQ(first.Close(), JSC_OK);
}

// Closing the last handle closes the bridge; the next handle opens it
// again and finds the chain where it was.
TEST_F(Connect, OpensTheProbeAgainAfterItsLastHandle) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Host host(*shipped_);
        ASSERT_EQ(host.Open(), JSC_OK) << host.failure().step << " " << host.failure().status;
        ASSERT_EQ(host.MoveTo(JSC_TAP_TEST_LOGIC_RESET), JSC_OK);
        const tool::Bits want = IdcodeCapture(chain_, 32);
        const std::vector<uint32_t> ones(WordsFor(want.size()), 0xFFFFFFFFu);
        std::vector<uint32_t> in(ones.size(), 0);
        ASSERT_EQ(host.ScanInOut(JSC_REGISTER_DATA, static_cast<uint32_t>(want.size()), ones.data(),
                                 in.data()),
                  JSC_OK);
        EXPECT_EQ(tool::HexFromBits(tool::BitsFromWords(in, static_cast<uint32_t>(want.size()))),
                  tool::HexFromBits(want));
        EXPECT_EQ(host.Close(), JSC_OK);
    }
}

// The link delay the component was told is the one it reports.
TEST_F(Connect, ReportsTheBoardsLinkDelay) {
    Host host(*shipped_);
    ASSERT_EQ(host.Open(), JSC_OK);
    uint32_t low = 1;
    uint32_t high = 0;
    uint32_t current = 99;
    ASSERT_EQ(host.Slot<JSC_GetLinkDelayRangeFn>(JSC_SLOT_GET_LINK_DELAY_RANGE)(host.handle(), &low,
                                                                                &high, &current),
              JSC_OK);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, JSC_LINK_DELAY_MAX);
    EXPECT_EQ(current, chain_.componentDelay);
}

}  // namespace
}  // namespace lp3::backends
