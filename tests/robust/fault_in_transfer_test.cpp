// Faults that rise while a capture is on the wire are seen by that capture:
// the fault inputs and the target's presence are sampled before and after
// the data in the same transfer, so a cable cut, a power loss, a clock
// failure or a lost target during the data fails the scan with its own
// status and leaves the caller's words alone. A target lost after connect is
// reported by the failure refinement and the fault-input read as well;
// boards that wire no presence status keep their old behaviour.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "boundary/lifecycle.h"
#include "boundary/table.h"
#include "engine/operations.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "sim/bridge.h"
#include "tests/robust/scenario.h"
#include "tests/support/routes.h"

namespace lp3::test {
namespace {

constexpr uint32_t kIdcodeBits = 65;

struct FaultKind {
    const char* name;
    sim::Fault fault;
    int32_t status;
};
const FaultKind kKinds[] = {
    {"cable disconnect", sim::Fault::kCableDisconnect, JSC_ERR_CABLE_DISCONNECTED},
    {"power loss", sim::Fault::kPowerLoss, JSC_ERR_POWER_LOSS},
    {"clock failure", sim::Fault::kClockFail, JSC_ERR_CLOCK_FAIL},
    {"target lost", sim::Fault::kTargetAbsent, JSC_ERR_NO_TARGET},
};

// Where in the capture's transfer the fault rises, in TCK cycles.
enum class Where : uint8_t {
    kAtOnce,      // before the transfer
    kInTheMove,   // during the staged move ahead of the capture
    kInTheData,   // 40 cycles into the 65 data bits
    kLastCycle,   // on the transfer's last clock, after the data
    kAfterwards,  // in the next transfer
};
const char* NameOf(Where w) {
    switch (w) {
        case Where::kAtOnce:
            return "at once";
        case Where::kInTheMove:
            return "in the move";
        case Where::kInTheData:
            return "in the data";
        case Where::kLastCycle:
            return "on the last clock";
        default:
            return "afterwards";
    }
}

struct Board {
    const char* name;
    const char* text;
    uint32_t delay;
};
const Board kBoards[] = {
    {"no link delay", "", 0},
    {"link delay 3", "ORBEX.LINKDLY = 3\nSIM.LINK_DELAY = 3\n", 3},
};

bool AllSentinel(const uint32_t w[3]) {
    return w[0] == kSentinel && w[1] == kSentinel && w[2] == kSentinel;
}

class ConnectedProbe {
public:
    explicit ConnectedProbe(const std::string& board) : probe(board) {
        handle = probe.CreateHandle();
        uint8_t first = 0;
        connected = handle != nullptr && Connect(handle, &first) == JSC_OK;
        ExpectedIdcodeWords(want);
    }
    // The 65th bit is the last; the bits after it hold later samples.
    bool Right(const uint32_t w[3]) const {
        return w[0] == want[0] && w[1] == want[1] && (w[2] & 1u) == (want[2] & 1u);
    }
    SimProbe probe;
    JSC_Handle* handle = nullptr;
    bool connected = false;
    uint32_t want[3] = {};
};

// TCK cycles of one capture of the identification codes from Run-Test/Idle.
uint64_t CaptureCycles(const Board& board) {
    ConnectedProbe p(board.text);
    if (!p.connected) {
        return 0;
    }
    uint32_t got[3];
    const uint64_t before = p.probe.Bridge().TckCycles();
    if (CaptureIdcodes(p.handle, got) != JSC_OK || !p.Right(got)) {
        return 0;
    }
    return p.probe.Bridge().TckCycles() - before;
}

TEST(FaultInTransfer, FailsTheCaptureItHits) {
    for (const Board& board : kBoards) {
        SCOPED_TRACE(board.name);
        const uint64_t total = CaptureCycles(board);
        ASSERT_GT(total, kIdcodeBits);
        // After the data come the path to Run-Test/Idle (2) and, with a
        // link delay, as many delayed samples.
        const uint64_t dataStart = total - kIdcodeBits - 2 - board.delay;
        for (const FaultKind& kind : kKinds) {
            for (Where where : {Where::kAtOnce, Where::kInTheMove, Where::kInTheData,
                                Where::kLastCycle, Where::kAfterwards}) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << NameOf(where));
                ConnectedProbe p(board.text);
                ASSERT_TRUE(p.connected);
                const uint64_t at = where == Where::kAtOnce      ? 0
                                    : where == Where::kInTheMove ? 1
                                    : where == Where::kInTheData ? dataStart + 40
                                    : where == Where::kLastCycle ? total - 1
                                                                 : total + 1;
                p.probe.Bridge().ScheduleFault(kind.fault, at);
                uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
                const int32_t status = CaptureIdcodes(p.handle, got);
                if (where != Where::kAfterwards) {
                    EXPECT_EQ(status, kind.status);
                    EXPECT_TRUE(AllSentinel(got)) << std::hex << got[0] << " " << got[1];
                    continue;
                }
                // Raised in the next transfer's move: this capture is
                // right, the next one meets the fault in its first sample.
                EXPECT_EQ(status, JSC_OK);
                EXPECT_TRUE(p.Right(got));
                uint32_t next[3] = {kSentinel, kSentinel, kSentinel};
                EXPECT_EQ(CaptureIdcodes(p.handle, next), kind.status);
                EXPECT_TRUE(AllSentinel(next));
            }
        }
    }
}

// The read-and-restore scan captures too: a fault during its read leaves
// the caller's words alone.
TEST(FaultInTransfer, FailsTheReadAndRestoreScanItHits) {
    for (const FaultKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ConnectedProbe p("");
        ASSERT_TRUE(p.connected);
        const JSC_ScanRoute reset = MoveRoute(JSC_TAP_TEST_LOGIC_RESET);
        ASSERT_EQ(MoveTapState(p.handle, &reset, 0, 1), JSC_OK);
        // Into Shift-DR (4), then 40 of the 65 bits.
        p.probe.Bridge().ScheduleFault(kind.fault, 3 + 4 + 40);
        uint32_t words[3] = {kSentinel, kSentinel, kSentinel};
        const JSC_ScanRoute dr = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
        const JSC_ScanRequest request = OneRepetition(kIdcodeBits, nullptr, words);
        EXPECT_EQ(ScanInRestore(p.handle, &dr, &request), kind.status);
        EXPECT_TRUE(AllSentinel(words));
    }
}

// A target lost after connect: captures, the failure refinement and the
// fault-input read all say so; a cable disconnect, which also hides the
// target, keeps its own answer.
TEST(LostTarget, IsReportedByScansRefinementAndFaultRead) {
    JSC_Interface* table = nullptr;
    ASSERT_EQ(CreateInterface(&table), JSC_OK);
    const auto readFaults =
        reinterpret_cast<JSC_ReadFaultInputsFn>(table->slot[JSC_SLOT_READ_FAULT_INPUTS]);
    const auto refine = reinterpret_cast<JSC_RefineFailureFn>(table->slot[JSC_SLOT_REFINE_FAILURE]);
    const auto scanInOut = reinterpret_cast<JSC_ScanFn>(table->slot[JSC_SLOT_SCAN_IN_OUT]);

    ConnectedProbe p("");
    ASSERT_TRUE(p.connected);
    p.probe.Bridge().RaiseFault(sim::Fault::kTargetAbsent);
    const uint32_t zeros[3] = {0, 0, 0};
    uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
    const JSC_ScanRoute dr = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(kIdcodeBits, zeros, got);
    EXPECT_EQ(scanInOut(p.handle, &dr, &request), JSC_ERR_NO_TARGET);
    EXPECT_TRUE(AllSentinel(got));
    EXPECT_EQ(refine(p.handle, JSC_ERR_BAD_REPLY), JSC_ERR_NO_TARGET);
    uint32_t faults = 0xFF;
    EXPECT_EQ(readFaults(p.handle, &faults), JSC_ERR_NO_TARGET);
    EXPECT_EQ(faults, 0u);

    p.probe.Bridge().RaiseFault(sim::Fault::kCableDisconnect);
    EXPECT_EQ(readFaults(p.handle, &faults), JSC_OK);
    EXPECT_EQ(faults, 1u << JSC_FAULT_CABLE_DISCONNECT_SHIFT);
    EXPECT_EQ(refine(p.handle, JSC_ERR_BAD_REPLY), JSC_ERR_CABLE_DISCONNECTED);

    // Back again: everything answers as before.
    p.probe.Bridge().ClearFault(sim::Fault::kCableDisconnect);
    p.probe.Bridge().ClearFault(sim::Fault::kTargetAbsent);
    EXPECT_EQ(readFaults(p.handle, &faults), JSC_OK);
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(refine(p.handle, JSC_ERR_BAD_REPLY), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(CaptureIdcodes(p.handle, got), JSC_OK);
    EXPECT_TRUE(p.Right(got));
    (void)DeleteInterface(&table);
}

// A board whose pin map wires no presence status cannot tell a lost target:
// its captures, refinement and fault read answer as they always did.
TEST(LostTarget, BoardsWithoutAPresenceStatusAnswerAsBefore) {
    ConnectedProbe p("FTDI_FT2232.APIO_H6 = UNUSED\n");
    ASSERT_TRUE(p.connected);
    p.probe.Bridge().RaiseFault(sim::Fault::kTargetAbsent);
    uint32_t got[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(CaptureIdcodes(p.handle, got), JSC_OK);
    uint32_t faults = 0xFF;
    EXPECT_EQ(ReadFaultInputs(p.handle, &faults), JSC_OK);
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(RefineFailure(p.handle, JSC_ERR_BAD_REPLY), JSC_ERR_BAD_REPLY);
}

}  // namespace
}  // namespace lp3::test
