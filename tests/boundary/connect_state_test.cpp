#include <gtest/gtest.h>

#include "boundary/bringup.h"
#include "boundary/lifecycle.h"
#include "tests/support/bare_probe.h"
#include "transport/probe.h"

namespace lp3 {
namespace {

// A created handle counted in a block of `open` handles, `connected` of
// which are connected; nothing here needs the probe to answer.
class ConnectState : public ::testing::Test {
protected:
    void Counts(uint32_t open, uint32_t connected) {
        probe_.handle()->counted = 1;
        probe_.block()->openCount = open;
        probe_.block()->connectCount = connected;
    }
    JSC_Handle* h() { return probe_.handle(); }
    ProbeBlock* b() { return probe_.block(); }

    test::BareProbe probe_;
};

TEST_F(ConnectState, RefusedConnectsChangeNoCount) {
    struct Case {
        const char* what;
        uint8_t created;
        uint8_t connected;
        uint8_t counted;
        uint32_t open;
        uint32_t connects;
        int32_t status;
    };
    const Case cases[] = {
        {"not created", 0, 0, 1, 2, 0, JSC_ERR_WRONG_STATE},
        {"already connected", 1, 1, 1, 2, 1, JSC_ERR_WRONG_STATE},
        {"creation never completed", 1, 0, 0, 2, 0, JSC_ERR_WRONG_STATE},
        {"every created handle connected", 1, 0, 1, 2, 2, JSC_ERR_WRONG_STATE},
    };
    for (const Case& c : cases) {
        Counts(c.open, c.connects);
        h()->created = c.created;
        h()->connected = c.connected;
        h()->counted = c.counted;
        uint8_t first = 7;
        EXPECT_EQ(Connect(h(), &first), c.status) << c.what;
        EXPECT_EQ(first, 1) << c.what;
        EXPECT_EQ(h()->connected, c.connected) << c.what;
        EXPECT_EQ(b()->connectCount, c.connects) << c.what;
        EXPECT_EQ(h()->block, b()) << c.what;
    }
    EXPECT_TRUE(probe_.driver()->writes.empty());
    uint8_t first = 0;
    EXPECT_EQ(Connect(nullptr, &first), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Connect(h(), nullptr), JSC_ERR_BAD_ARGUMENT);
}

TEST_F(ConnectState, ALaterConnectAndAnEarlierDisconnectOnlyCount) {
    Counts(2, 1);  // another handle brought the probe up
    uint8_t flag = 7;
    ASSERT_EQ(Connect(h(), &flag), JSC_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(h()->connected, 1);
    EXPECT_EQ(b()->connectCount, 2u);

    flag = 7;
    ASSERT_EQ(Disconnect(h(), &flag), JSC_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(h()->connected, 0);
    EXPECT_EQ(b()->connectCount, 1u);
    EXPECT_TRUE(probe_.driver()->writes.empty());
}

TEST_F(ConnectState, ConnectOnAProbeClosedUnderTheHandleIsRefused) {
    Counts(2, 0);
    probe_.CloseUnderHandle();
    uint8_t first = 0;
    EXPECT_EQ(Connect(h(), &first), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(h()->connected, 0);
    EXPECT_EQ(b()->connectCount, 0u);
    // The handle keeps its block, so that its deletion still counts.
    EXPECT_EQ(h()->block, b());
}

TEST_F(ConnectState, AbsentTargetAbandonsTheProbeAndTheHandlesCounts) {
    // No STATUS_1 wiring: the presence check reads 0.
    Counts(2, 0);
    bool destroyed = false;
    probe_.driver()->destroyed = &destroyed;
    uint8_t first = 0;
    EXPECT_EQ(Connect(h(), &first), JSC_ERR_NO_TARGET);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(ProbeOpen(b()));
    EXPECT_EQ(h()->block, nullptr);
    EXPECT_EQ(h()->connected, 0);
    EXPECT_EQ(h()->counted, 0);
    // Only the other handle is still counted, and nothing is connected.
    EXPECT_EQ(b()->openCount, 1u);
    EXPECT_EQ(b()->connectCount, 0u);
    EXPECT_EQ(Connect(h(), &first), JSC_ERR_WRONG_STATE);
}

TEST_F(ConnectState, RefusedDisconnects) {
    uint8_t last = 7;
    Counts(1, 1);
    EXPECT_EQ(Disconnect(h(), &last), JSC_ERR_WRONG_STATE);  // not connected
    EXPECT_EQ(last, 1);
    EXPECT_EQ(b()->connectCount, 1u);

    // Counts that do not hold this connected handle: refused, and the
    // handle is no longer connected.
    Counts(1, 0);
    h()->connected = 1;
    EXPECT_EQ(Disconnect(h(), &last), JSC_ERR_WRONG_STATE);
    EXPECT_EQ(h()->connected, 0);
    EXPECT_EQ(b()->connectCount, 0u);

    EXPECT_EQ(Disconnect(nullptr, &last), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Disconnect(h(), nullptr), JSC_ERR_BAD_ARGUMENT);
}

TEST(Bypass, StopsOnlyOnALowRunOfOnes) {
    struct Case {
        uint32_t w;
        bool stops;
    };
    const Case cases[] = {
        {0x00000001, true},  {0x00000003, true},  {0x0000000F, true},  {0x7FFFFFFF, true},
        {0x00000000, false}, {0xFFFFFFFF, false}, {0x0000000B, false}, {0x0000000E, false},
        {0x80000001, false}, {0x00000005, false}, {0x8000000F, false}, {0x3FFFFFFE, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLowOnesRun(c.w), c.stops) << std::hex << c.w;
    }
}

}  // namespace
}  // namespace lp3
