// Faults in the middle of a capture, through either backend, and the
// recovery the component documents for each: a probe condition (cable cut,
// target lost, power lost) fails the capture it lands in with its own
// status and stores nothing; the failure refinement, or for a power loss a
// new bring-up, and a reset of the TAPs give good scans again. A bridge
// unplugged inside a scan fails that scan and every later one on the
// handle, also once it is back; a fresh handle after the replug scans
// right again. No failed scan touches the caller's words.
#include <algorithm>
#include <memory>

#include "tests/backends/fixture.h"

namespace lp3::backends {
namespace {

constexpr uint32_t kSentinel = 0xDEADBEEFu;
// A capture of one piece: its answer fits one reply.
constexpr uint32_t kDataBits = 64 * 1024;

class Faults : public BackendTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override { UseBoard(DelayBoard(GetParam())); }

    // Every device in BYPASS, then kDataBits through them: the capture is
    // the data, one zero per device ahead of it.
    int32_t SelectBypass(Host& host) {
        const std::vector<uint32_t> ones(WordsFor(IrTotal(chain_)), 0xFFFFFFFFu);
        return host.ScanOut(JSC_REGISTER_INSTRUCTION, IrTotal(chain_), ones.data());
    }
    std::vector<uint32_t> ThroughBypass(const std::vector<uint32_t>& data) const {
        const size_t n = chain_.devices.size();
        std::vector<uint32_t> want(data.size(), 0);
        for (uint64_t i = n; i < kDataBits; ++i) {
            if (BitOf(data, i - n)) {
                want[i / 32] |= 1u << (i % 32);
            }
        }
        return want;
    }
    // A good capture through the chain: the status, and the words right.
    void ExpectGoodCapture(Host& host, uint32_t seed) {
        ASSERT_EQ(host.MoveTo(JSC_TAP_TEST_LOGIC_RESET), JSC_OK);
        ASSERT_EQ(SelectBypass(host), JSC_OK);
        const std::vector<uint32_t> data = RandomWords(WordsFor(kDataBits), seed);
        std::vector<uint32_t> in(data.size(), kSentinel);
        ASSERT_EQ(host.ScanInOut(JSC_REGISTER_DATA, kDataBits, data.data(), in.data()), JSC_OK);
        EXPECT_EQ(FirstDifference(in, ThroughBypass(data), kDataBits), kDataBits);
    }
    static bool Untouched(const std::vector<uint32_t>& words) {
        return std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == kSentinel; });
    }
};

// What an exchange that met a bridge gone from the bus answers: a failed
// queue count or wrong answer, a failed read, a failed write.
bool IsOutOfStepCause(int32_t status) {
    return status == JSC_ERR_BAD_REPLY || status == JSC_ERR_READ_FAILED ||
           status == JSC_ERR_WRITE_FAILED;
}

enum class Recovery : uint8_t {
    kRefine,     // RefineFailure once the condition is gone, then reset the TAPs
    kReconnect,  // the power-loss indicator stays: a new bring-up clears it
};

struct Condition {
    const char* name;
    ProbeFault fault;
    int32_t status;
    Recovery recovery;
};

constexpr Condition kConditions[] = {
    {"cable cut", ProbeFault::kCableDisconnect, JSC_ERR_CABLE_DISCONNECTED, Recovery::kRefine},
    {"target lost", ProbeFault::kTargetAbsent, JSC_ERR_NO_TARGET, Recovery::kRefine},
    {"power lost", ProbeFault::kPowerLoss, JSC_ERR_POWER_LOSS, Recovery::kReconnect},
};

TEST_P(Faults, AProbeConditionInTheDataFailsTheCaptureAndIsRecovered) {
    for (const Condition& condition : kConditions) {
        SCOPED_TRACE(condition.name);
        Host host(*shipped_);
        ASSERT_EQ(host.Open(), JSC_OK) << host.failure().step << " " << host.failure().status;
        ASSERT_EQ(SelectBypass(host), JSC_OK);
        const auto fault = static_cast<unsigned>(condition.fault);
        // Half way through the data: the move into Shift-DR takes a few
        // clocks only.
        ASSERT_EQ(shipped_->face.scheduleFault(0, fault, kDataBits / 2), 0);
        const std::vector<uint32_t> data = RandomWords(WordsFor(kDataBits), 7);
        std::vector<uint32_t> in(data.size(), kSentinel);
        EXPECT_EQ(host.ScanInOut(JSC_REGISTER_DATA, kDataBits, data.data(), in.data()),
                  condition.status);
        EXPECT_TRUE(Untouched(in)) << "a failed capture stored words";
        const auto refine = host.Slot<JSC_RefineFailureFn>(JSC_SLOT_REFINE_FAILURE);
        EXPECT_EQ(refine(host.handle(), JSC_ERR_BAD_REPLY), condition.status);

        ASSERT_EQ(shipped_->face.clearFault(0, fault), 0);
        if (condition.recovery == Recovery::kReconnect) {
            EXPECT_EQ(refine(host.handle(), JSC_ERR_BAD_REPLY), condition.status)
                << "the indicator holds";
            uint8_t last = 0;
            ASSERT_EQ(host.Slot<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(host.handle(), &last),
                      JSC_OK);
            uint8_t first = 0;
            ASSERT_EQ(host.Slot<JSC_ConnectFn>(JSC_SLOT_CONNECT)(host.handle(), &first), JSC_OK);
            EXPECT_EQ(first, 1);
        } else {
            // Nothing explains the failure any more: it comes back as it was.
            EXPECT_EQ(refine(host.handle(), condition.status), condition.status);
        }
        uint32_t inputs = 0xFFFFFFFFu;
        EXPECT_EQ(
            host.Slot<JSC_ReadFaultInputsFn>(JSC_SLOT_READ_FAULT_INPUTS)(host.handle(), &inputs),
            JSC_OK);
        EXPECT_EQ(inputs, 0u);
        ExpectGoodCapture(host, 8);
    }
}

// Where the bridge leaves the bus, in bytes written from the start of the
// capture (its stream is some 8 KiB of data and a few dozen bytes more).
struct Unplug {
    const char* name;
    unsigned long long afterBytes;  // 0: before the capture
};

constexpr Unplug kUnplugs[] = {
    {"before the capture", 0},
    {"after its first byte", 1},
    {"in the middle of its data", kDataBits / 16},
    {"near the end of its data", kDataBits / 8 - 16},
};

TEST_P(Faults, AnUnplugInsideACaptureFailsItAndAFreshHandleRecovers) {
    for (const Unplug& unplug : kUnplugs) {
        SCOPED_TRACE(unplug.name);
        auto host = std::make_unique<Host>(*shipped_);
        ASSERT_EQ(host->Open(), JSC_OK) << host->failure().step << " " << host->failure().status;
        ASSERT_EQ(SelectBypass(*host), JSC_OK);
        if (unplug.afterBytes == 0) {
            ASSERT_EQ(shipped_->face.setPresent(0, 0), 0);
        } else {
            ASSERT_EQ(shipped_->face.unplugAfterBytes(0, unplug.afterBytes), 0);
        }
        const std::vector<uint32_t> data = RandomWords(WordsFor(kDataBits), 9);
        std::vector<uint32_t> in(data.size(), kSentinel);
        EXPECT_TRUE(IsOutOfStepCause(
            host->ScanInOut(JSC_REGISTER_DATA, kDataBits, data.data(), in.data())));
        EXPECT_TRUE(Untouched(in)) << "a failed capture stored words";

        // Back on the bus, the old handle's bridge is gone: the probe stays
        // out of step and nothing is delivered through it.
        ASSERT_EQ(shipped_->face.setPresent(0, 1), 0);
        EXPECT_EQ(host->ScanInOut(JSC_REGISTER_DATA, kDataBits, data.data(), in.data()),
                  JSC_ERR_PROBE_OUT_OF_STEP);
        EXPECT_TRUE(Untouched(in)) << "a capture through the unplugged bridge stored words";
        const auto refine = host->Slot<JSC_RefineFailureFn>(JSC_SLOT_REFINE_FAILURE);
        EXPECT_NE(refine(host->handle(), JSC_ERR_WRITE_FAILED), JSC_OK);
        // The shutdown cannot reach the bridge either; whatever it answers,
        // the handle is deleted.
        uint8_t last = 0;
        static_cast<void>(host->Slot<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(host->handle(), &last));
        host->session().connected = false;
        EXPECT_EQ(host->Close(), JSC_OK);
        host.reset();

        Host fresh(*shipped_);
        ASSERT_EQ(fresh.Open(), JSC_OK) << fresh.failure().step << " " << fresh.failure().status;
        ExpectGoodCapture(fresh, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, Faults, ::testing::Values(0u, 5u, JSC_LINK_DELAY_MAX), DelayName);

}  // namespace
}  // namespace lp3::backends
