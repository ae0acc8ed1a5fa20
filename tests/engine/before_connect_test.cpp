// Before the first connect has brought the probe up, its lines are still
// the bridge's inputs: scans, moves and pin writes are refused with the
// state status and send nothing, while what only reads the pins, the
// settings or the logs goes on as before. Through the operation table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "boundary/lifecycle.h"
#include "boundary/table.h"
#include "sim/call_log.h"
#include "tests/support/routes.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {
namespace {

// Writes on the bus since a mark in its log.
size_t WritesSince(const sim::World& world, size_t mark) {
    size_t n = 0;
    for (size_t i = mark; i < world.Log().size(); ++i) {
        n += world.Log()[i].call == sim::Call::Write ? 1 : 0;
    }
    return n;
}

template <typename Fn>
Fn SlotOf(const JSC_Interface* table, uint32_t slot) {
    return reinterpret_cast<Fn>(table->slot[slot]);
}

struct GateCase {
    const char* name;
    std::function<int32_t(const JSC_Interface*, JSC_Handle*)> call;
    bool refusedBeforeBringUp;
};

const uint32_t kOut[3] = {0x12345678, 0x9ABCDEF0, 1};

std::vector<GateCase> Cases() {
    static uint32_t in[3];
    static uint32_t buffer[3];
    auto scan = [](uint32_t slot, bool capture) {
        return [slot, capture](const JSC_Interface* t, JSC_Handle* h) {
            const JSC_ScanRoute route = Route(2, JSC_TAP_RUN_TEST_IDLE);
            const JSC_ScanRequest request = OneRepetition(65, kOut, capture ? in : nullptr);
            return SlotOf<JSC_ScanFn>(t, slot)(h, &route, &request);
        };
    };
    return {
        {"ScanConstant", scan(JSC_SLOT_SCAN_CONSTANT, false), true},
        {"ScanOut", scan(JSC_SLOT_SCAN_OUT, false), true},
        {"ScanInOut", scan(JSC_SLOT_SCAN_IN_OUT, true), true},
        {"ScanInRestore",
         [](const JSC_Interface* t, JSC_Handle* h) {
             const JSC_ScanRoute route = Route(2, JSC_TAP_RUN_TEST_IDLE);
             const JSC_ScanRequest request = OneRepetition(65, nullptr, buffer);
             return SlotOf<JSC_ScanFn>(t, JSC_SLOT_SCAN_IN_RESTORE)(h, &route, &request);
         },
         true},
        {"MoveTapState",
         [](const JSC_Interface* t, JSC_Handle* h) {
             const JSC_ScanRoute route = MoveTo(JSC_TAP_TEST_LOGIC_RESET);
             return SlotOf<JSC_MoveTapStateFn>(t, JSC_SLOT_MOVE_TAP_STATE)(h, &route, 0, 1);
         },
         true},
        {"RunTestClocks",
         [](const JSC_Interface* t, JSC_Handle* h) {
             return SlotOf<JSC_RunTestClocksFn>(t, JSC_SLOT_RUN_TEST_CLOCKS)(h, 100);
         },
         true},
        {"DriveTestReset",
         [](const JSC_Interface* t, JSC_Handle* h) {
             return SlotOf<JSC_DriveTestResetFn>(t, JSC_SLOT_DRIVE_TEST_RESET)(h, 1, 0);
         },
         true},
        {"InitialiseScanPath",
         [](const JSC_Interface* t, JSC_Handle* h) {
             const JSC_ScanPathRequest request{1, 1, 0, 1, 1, 0};
             return SlotOf<JSC_InitialiseScanPathFn>(t, JSC_SLOT_INITIALISE_SCAN_PATH)(h, &request);
         },
         true},
        {"ControlProbeFeature system reset",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint8_t available = 0;
             return SlotOf<JSC_ControlProbeFeatureFn>(t, JSC_SLOT_CONTROL_PROBE_FEATURE)(
                 h, 2, 0, &available, 0x11, 0);
         },
         true},
        {"SelectJtagOnSwj",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint16_t enable = 1;
             return SlotOf<JSC_SelectJtagOnSwjFn>(t, JSC_SLOT_SELECT_JTAG_ON_SWJ)(
                 h, 0, 0, 0x80008000u, 0, &enable);
         },
         true},
        // Reading pins, asking what the probe has and the logs stay open.
        {"ReadFaultInputs",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint32_t faults = 0xFF;
             return SlotOf<JSC_ReadFaultInputsFn>(t, JSC_SLOT_READ_FAULT_INPUTS)(h, &faults);
         },
         false},
        {"ControlProbeFeature query",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint8_t available = 0;
             return SlotOf<JSC_ControlProbeFeatureFn>(t, JSC_SLOT_CONTROL_PROBE_FEATURE)(
                 h, 2, 1, &available, 0x11, 0);
         },
         false},
        {"ReadTestResetLevel",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint8_t level = 0;
             return SlotOf<JSC_ReadTestResetLevelFn>(t, JSC_SLOT_READ_TEST_RESET_LEVEL)(h, &level);
         },
         false},
        {"GetScanParameters",
         [](const JSC_Interface* t, JSC_Handle* h) {
             JSC_ScanParameters p{};
             p.amblesSelected = 1;
             return SlotOf<JSC_GetScanParametersFn>(t, JSC_SLOT_GET_SCAN_PARAMETERS)(h, &p);
         },
         false},
        {"GetLinkDelayRange",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint32_t lo = 0, hi = 0, now = 0;
             return SlotOf<JSC_GetLinkDelayRangeFn>(t, JSC_SLOT_GET_LINK_DELAY_RANGE)(h, &lo, &hi,
                                                                                      &now);
         },
         false},
        {"GetTapState",
         [](const JSC_Interface* t, JSC_Handle* h) {
             uint32_t state = 0;
             return SlotOf<JSC_GetTapStateFn>(t, JSC_SLOT_GET_TAP_STATE)(h, &state);
         },
         false},
    };
}

class BeforeConnect : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateInterface(&table_), JSC_OK); }
    void TearDown() override { (void)DeleteInterface(&table_); }

    // Every case on a handle whose probe is in the given condition: refused
    // ones answer -116 and write nothing; the others answer 0.
    void ExpectGate(SimProbe& probe, JSC_Handle* h, bool broughtUp) {
        for (const GateCase& c : Cases()) {
            SCOPED_TRACE(c.name);
            const size_t mark = probe.world.Log().size();
            const int32_t status = c.call(table_, h);
            if (c.refusedBeforeBringUp && !broughtUp) {
                EXPECT_EQ(status, JSC_ERR_WRONG_STATE);
                EXPECT_EQ(WritesSince(probe.world, mark), 0u);
            } else {
                EXPECT_EQ(status, JSC_OK);
            }
        }
    }

    JSC_Interface* table_ = nullptr;
};

TEST_F(BeforeConnect, ScansMovesAndPinWritesWaitForTheBringUp) {
    SimProbe probe;
    JSC_Handle* h = probe.CreateHandle();
    ASSERT_NE(h, nullptr);
    ExpectGate(probe, h, false);
    // The bridge lines stayed inputs: nothing drove them.
    EXPECT_EQ(probe.Bridge().LineDirections(), 0u);

    uint8_t first = 0;
    ASSERT_EQ(Connect(h, &first), JSC_OK);
    ExpectGate(probe, h, true);
    // The probe stays up after the last disconnect, until it is closed.
    uint8_t last = 0;
    ASSERT_EQ(Disconnect(h, &last), JSC_OK);
    ExpectGate(probe, h, true);
}

// The probe is brought up for every handle on it; a handle created on a
// probe that another handle brought up may scan before its own connect.
TEST_F(BeforeConnect, TheProbeNotTheHandleIsBroughtUp) {
    SimProbe probe;
    JSC_Handle* a = probe.CreateHandle();
    JSC_Handle* b = probe.CreateHandle();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ExpectGate(probe, b, false);
    uint8_t first = 0;
    ASSERT_EQ(Connect(a, &first), JSC_OK);
    ExpectGate(probe, b, true);
}

// A probe that was closed and opened again needs a bring-up of its own.
TEST_F(BeforeConnect, AReopenedProbeIsNotUp) {
    SimProbe probe;
    JSC_Handle* h = probe.CreateHandle();
    ASSERT_NE(h, nullptr);
    uint8_t flag = 0;
    ASSERT_EQ(Connect(h, &flag), JSC_OK);
    ASSERT_EQ(Disconnect(h, &flag), JSC_OK);
    ASSERT_EQ(probe.DeleteHandle(h), JSC_OK);
    JSC_Handle* again = probe.CreateHandle();
    ASSERT_NE(again, nullptr);
    ExpectGate(probe, again, false);
}

}  // namespace
}  // namespace lp3::test
