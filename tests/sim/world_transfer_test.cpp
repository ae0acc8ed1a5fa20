// Faults that land inside a transfer: probe conditions raised at a TCK
// cycle through the bus, and a device pulled off the bus after some bytes of
// a write or at a cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board_config.h"
#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/world.h"

namespace lp3::sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kIdcode = 0x4BA00477;

// The fully wired board (one device, IR 4, IDCODE) open in MPSSE mode with
// TCK low, TDI and TMS high, both resets released; the bus does not model
// the USB link, so answers wait at once.
class TransferTest : public ::testing::Test {
protected:
    TransferTest() {
        std::string error;
        EXPECT_TRUE(AddBoard(world, "SIM.SERIAL = FT0077\n" + FullyWiredBoardText(), &error))
            << error;
        h = Open();
        Send({0x80, 0x3A, 0x7B, 0x82, 0x03, 0x1F});
    }
    FT_HANDLE Open() {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(world.OpenEx(const_cast<char*>("FT0077A"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
                  FT_OK);
        EXPECT_EQ(world.SetBitMode(handle, 0xFF, FT_BITMODE_MPSSE), FT_OK);
        return handle;
    }
    FT_STATUS Write(const Bytes& bytes, uint32_t* put) {
        return world.Write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), put);
    }
    void Send(const Bytes& bytes) {
        uint32_t put = 0;
        EXPECT_EQ(Write(bytes, &put), FT_OK);
    }
    Bytes ReadAll() {
        Bytes bytes(64);
        uint32_t got = 0;
        EXPECT_EQ(world.Read(h, bytes.data(), 64, &got), FT_OK);
        bytes.resize(got);
        return bytes;
    }
    // Test-Logic-Reset, then Shift-DR with IDCODE selected.
    void ToShiftDr() {
        Send({0x4B, 0x04, 0x1F, 0x4B, 0x03, 0x02});
        ReadAll();
    }
    uint32_t Listed() {
        uint32_t n = 0;
        EXPECT_EQ(world.CreateDeviceInfoList(&n), FT_OK);
        return n;
    }
    sim::Bridge& Probe() { return world.Bridge(0); }

    World world;
    FT_HANDLE h = nullptr;
};

uint32_t Word(const Bytes& bytes) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) {
        word |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return word;
}

// 32 TCK cycles shifting TDI 0 and reading TDO, then send-immediate.
const Bytes kReadWord = {0x39, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x87};

TEST_F(TransferTest, ProbeFaultsScheduledOnTheBusLandAtTheirCycle) {
    struct Case {
        Fault fault;
        uint32_t capture;
        bool reachable;
    };
    // Eight cycles in: the first byte of the IDCODE is out; a cut-off
    // target leaves TDO to the probe's pull-up.
    const Case cases[] = {
        {Fault::kCableDisconnect, 0xFFFFFF77, false}, {Fault::kTargetAbsent, 0xFFFFFF77, false},
        {Fault::kPowerLoss, kIdcode, true},           {Fault::kClockFail, kIdcode, true},
        {Fault::kNoReturnClock, kIdcode, true},  // adaptive clocking is off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        ToShiftDr();
        world.ScheduleFault(0, c.fault, 8);
        EXPECT_FALSE(Probe().FaultActive(c.fault));
        Send(kReadWord);
        EXPECT_TRUE(Probe().FaultActive(c.fault));
        EXPECT_EQ(Word(ReadAll()), c.capture);
        EXPECT_EQ(Probe().TargetReachable(), c.reachable);
        if (c.fault == Fault::kPowerLoss) {
            EXPECT_TRUE(Probe().PowerLossIndicator());
        }
        world.ClearFault(0, c.fault);
        EXPECT_FALSE(Probe().FaultActive(c.fault));
    }
    // Raised at once through the bus as well.
    world.RaiseFault(0, Fault::kTargetAbsent);
    EXPECT_FALSE(Probe().TargetReachable());
}

TEST_F(TransferTest, AReturnClockLostInsideACommandStallsItAtThatCycle) {
    Send({0x96});  // adaptive clocking
    ToShiftDr();
    const uint64_t start = Probe().TckCycles();
    world.ScheduleFault(0, Fault::kNoReturnClock, 12);
    Send(kReadWord);
    EXPECT_TRUE(Probe().Stalled());
    EXPECT_EQ(Probe().TckCycles(), start + 12);
    // The chip queues each answer byte as it completes: only the first is.
    EXPECT_EQ(ReadAll(), (Bytes{0x77}));

    // The clock comes back: the command goes on from where it stopped.
    world.ClearFault(0, Fault::kNoReturnClock);
    EXPECT_FALSE(Probe().Stalled());
    EXPECT_EQ(Probe().TckCycles(), start + 32);
    EXPECT_EQ(ReadAll(), (Bytes{0x04, 0xA0, 0x4B}));
}

TEST_F(TransferTest, ABitModeChangeDropsACommandStalledHalfWay) {
    Send({0x96});
    ToShiftDr();
    world.ScheduleFault(0, Fault::kNoReturnClock, 12);
    Send(kReadWord);
    ASSERT_TRUE(Probe().Stalled());
    EXPECT_EQ(ReadAll(), (Bytes{0x77}));  // the byte done before the stall
    ASSERT_EQ(world.SetBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    world.ClearFault(0, Fault::kNoReturnClock);
    const uint64_t cycles = Probe().TckCycles();
    Send({0x80, 0x3A, 0x7B, 0x82, 0x03, 0x1F, 0x81, 0x87});
    EXPECT_EQ(Probe().TckCycles(), cycles);  // the rest of the cut command never runs
    EXPECT_EQ(ReadAll().size(), 1u);
}

TEST_F(TransferTest, ADeviceUnpluggedAfterSomeBytesOfAWriteTookOnlyThose) {
    world.UnplugAfterBytes(0, 3);
    // Low byte: every line low and an output but TDO; high byte: all
    // outputs. The device leaves after the first command.
    uint32_t put = 0xDEAD;
    EXPECT_EQ(Write({0x80, 0x00, 0xFB, 0x82, 0xFF, 0xFF}, &put), FT_IO_ERROR);
    EXPECT_EQ(put, 0xDEADu);
    EXPECT_EQ(Probe().LineDirections(), 0x1FFB);
    EXPECT_EQ(Listed(), 0u);
    uint32_t n = 0;
    EXPECT_EQ(world.GetQueueStatus(h, &n), FT_IO_ERROR);
    EXPECT_EQ(world.Close(h), FT_OK);

    world.SetPresent(0, true);
    EXPECT_EQ(Listed(), 2u);
    EXPECT_FALSE(Probe().InMpsse());  // back from reset
}

TEST_F(TransferTest, AWriteThatEndsJustAsTheDeviceLeavesGoesThrough) {
    world.UnplugAfterBytes(0, 6);
    uint32_t put = 0;
    EXPECT_EQ(Write({0x80, 0x00, 0xFB, 0x82, 0xFF, 0xFF}, &put), FT_OK);
    EXPECT_EQ(put, 6u);
    EXPECT_EQ(Probe().LineDirections(), 0xFFFB);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(world.SetLatencyTimer(h, 1), FT_IO_ERROR);
}

TEST_F(TransferTest, ADeviceUnpluggedAtACycleStopsThereAndAnswersNothing) {
    ToShiftDr();
    const uint64_t start = Probe().TckCycles();
    world.UnplugAtCycle(0, 40);
    // 72 cycles of capture and a pin read.
    Bytes scan = {0x39, 0x08, 0x00};
    scan.resize(3 + 9, 0x00);
    scan.push_back(0x81);
    scan.push_back(0x87);
    uint32_t put = 0xDEAD;
    EXPECT_EQ(Write(scan, &put), FT_IO_ERROR);
    EXPECT_EQ(put, 0xDEADu);
    EXPECT_EQ(Probe().TckCycles(), start + 40);
    EXPECT_EQ(Listed(), 0u);

    world.SetPresent(0, true);
    h = Open();
    uint32_t n = 99;
    ASSERT_EQ(world.GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Probe().TckCycles(), start + 40);  // nothing of it ran later
}

}  // namespace
}  // namespace lp3::sim
