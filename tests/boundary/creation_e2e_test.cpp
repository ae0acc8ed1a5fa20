// Handle creation on the virtual probe: how long it takes against a bridge
// that refuses its set-up, what it leaves on the bus, and a second handle
// that names the bridge another block holds in other words.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "engine/scan.h"
#include "engine/scan_path.h"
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

// How often each device handle was closed.
std::map<FT_HANDLE, int> ClosesPerHandle(const sim::World& world) {
    std::map<FT_HANDLE, int> closes;
    for (const sim::CallRecord& r : world.Log()) {
        if (r.call == Call::Close && r.hasHandle) {
            ++closes[r.handle];
        }
    }
    return closes;
}

// Port settings that differ from the first handle's, so that they name
// another probe block, but that find the same bridge: the bridge that block
// holds is not opened, reset or closed for the second one, whose creation
// is refused; the first handle goes on scanning as before.
TEST(CreationOnVirtualProbe, ABridgeAnotherBlockHoldsIsRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        const char* secondPort;  // the second host's port lines
    };
    const Case cases[] = {
        {"another port number, no serial",
         "TALV.POD_DRVR = linkport3.dll\nTALV.POD_PORT = 20002\n"},
        {"a serial on the second only",
         "TALV.POD_DRVR = linkport3.dll\nTALV.POD_PORT = 20001\nTALV.POD_SERIAL = FT5123\n"},
        {"the driver file name in capitals",
         "TALV.POD_DRVR = LINKPORT3.DLL\nTALV.POD_PORT = 20001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProbe probe("TALV.POD_PORT = 20001\n");
        const uint32_t entries = ShareEntryCount();
        JSC_Handle* first = probe.CreateHandle();
        ASSERT_NE(first, nullptr);
        uint8_t flag = 0;
        ASSERT_EQ(Connect(first, &flag), JSC_OK);
        ASSERT_TRUE(IdcodesRight(first));

        TestHost otherHost;
        ASSERT_TRUE(otherHost.LoadBoard(SimBoardText() + c.secondPort));
        JSC_HandleParams params = probe.Params();
        params.hostInterface = otherHost.Interface();
        params.hostContext = otherHost.Context();
        const size_t mark = probe.world.Log().size();
        JSC_Handle* second = nullptr;
        EXPECT_EQ(CreateHandleOn(&second, &params, &probe.platform), JSC_ERR_PROBE_NOT_FOUND);
        EXPECT_EQ(second, nullptr);
        for (const Call untouched : {Call::OpenEx, Call::ResetDevice, Call::SetBitMode, Call::Write,
                                     Call::CyclePort, Call::Close}) {
            EXPECT_EQ(CallsSince(probe.world, untouched, mark), 0u) << sim::CallName(untouched);
        }
        if (second != nullptr) {
            EXPECT_EQ(DeleteHandle(&second), JSC_OK);
        }
        EXPECT_EQ(ShareEntryCount(), entries + 1);

        // The first handle's bridge is as it left it.
        EXPECT_TRUE(IdcodesRight(first));
        ASSERT_EQ(Disconnect(first, &flag), JSC_OK);
        ASSERT_EQ(probe.DeleteHandle(first), JSC_OK);
        EXPECT_EQ(ShareEntryCount(), entries);
        for (const auto& [handle, closes] : ClosesPerHandle(probe.world)) {
            EXPECT_EQ(closes, 1) << handle;
        }
        EXPECT_EQ(probe.world.ChannelOf(probe.Device()).openId, 0u);
    }
}

// The set-up window starts when the opening does: a host that takes its time
// answering the settings does not cost the probe its open.
TEST(CreationOnVirtualProbe, ASlowHostDoesNotShortenTheSetUpWindow) {
    SimProbe probe;
    probe.host.onCall = [&probe](HostOp, const std::string&) {
        probe.world.Advance(100'000'000);  // 0.1 s per answer
    };
    const uint64_t start = probe.world.NowNanos();
    int32_t status = JSC_ERR_INCOMPLETE;
    JSC_Handle* h = probe.CreateHandle(0, &status);
    probe.host.onCall = nullptr;
    ASSERT_GT(probe.world.NowNanos() - start, 5 * kSecond) << "the host was not slow";
    EXPECT_EQ(status, JSC_OK);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(probe.DeleteHandle(h), JSC_OK);
}

}  // namespace
}  // namespace lp3::test
