// The virtual probe seen as a USB device: descriptors from the board, the
// FTDI vendor requests landing on the World's channel, bulk IN packets with
// two status bytes at the head of each 512 and a transfer ended by the
// first short packet, the latency timer's status-only packet, and a device
// that leaves the bus.
#include "sim/usb_bus.h"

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

constexpr uint64_t kMicro = 1000;
constexpr uint64_t kMilli = 1000000;
constexpr uint8_t kInA = 0x81;
constexpr uint8_t kOutA = 0x02;

// A probe on the bus, opened through the USB face and in MPSSE mode.
struct UsbProbe {
    explicit UsbProbe(const std::string& extraBoard = "") {
        std::string error;
        EXPECT_TRUE(AddBoard(world,
                             "SIM.SERIAL = FT9XYZ\nSIM.DESCRIPTION = Dual RS232-HS\n" +
                                 FullyWiredBoardText() + extraBoard,
                             &error))
            << error;
        EXPECT_EQ(bus.Open(0, &session), kUsbOk);
        EXPECT_EQ(Vendor(kSioSetBitMode, 0x0200 | 0x0B), kUsbOk);
    }
    int Vendor(uint8_t request, uint16_t value, uint16_t index = 1) {
        size_t actual = 0;
        return bus.Control(session, UsbSetup{0x40, request, value, index, 0}, nullptr, &actual);
    }
    Bytes VendorIn(uint8_t request, uint16_t index, uint16_t length, int* status) {
        Bytes out(length);
        size_t actual = 0;
        *status =
            bus.Control(session, UsbSetup{0xC0, request, 0, index, length}, out.data(), &actual);
        out.resize(actual);
        return out;
    }
    void Send(const Bytes& bytes) {
        size_t put = 0;
        EXPECT_EQ(bus.BulkOut(session, kOutA, bytes.data(), bytes.size(), &put), kUsbOk);
        EXPECT_EQ(put, bytes.size());
    }
    // Bad opcodes answer 0xFA and themselves: pairs bytes of known answers.
    Bytes AskBadCommands(size_t pairs) {
        Bytes cmd;
        Bytes answer;
        for (size_t i = 0; i < pairs; ++i) {
            const auto op = static_cast<uint8_t>(0xA0 + i % 16);
            cmd.push_back(op);
            answer.insert(answer.end(), {0xFA, op});
        }
        cmd.push_back(0x87);
        Send(cmd);
        return answer;
    }
    Bytes Read(size_t length, int* status, unsigned timeoutMs = 1000) {
        Bytes out(length);
        size_t actual = 0;
        *status = bus.BulkIn(session, kInA, out.data(), length, timeoutMs, &actual);
        out.resize(actual);
        return out;
    }

    World world;
    UsbBus bus{world};
    uint32_t session = 0;
};

// The answer bytes of an IN transfer, with each packet's status bytes
// checked and stripped.
Bytes Strip(const Bytes& in) {
    Bytes data;
    for (size_t at = 0; at < in.size(); at += 512) {
        EXPECT_GE(in.size() - at, kStatusBytes);
        EXPECT_EQ(in[at], kModemStatus0) << "packet at " << at;
        EXPECT_EQ(in[at + 1], kModemStatus1) << "packet at " << at;
        data.insert(data.end(), in.begin() + static_cast<long>(at + kStatusBytes),
                    in.begin() + static_cast<long>(std::min(in.size(), at + 512)));
    }
    return data;
}

struct FramingCase {
    size_t answerPairs;  // answer bytes: twice this
    size_t length;       // of the IN transfer
    size_t firstActual;  // what the first transfer carries
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << 2 * c.answerPairs << " answer bytes, a read of " << c.length << ", the first carries "
        << c.firstActual;
}

class UsbFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(UsbFraming, StatusBytesHeadEveryPacketAndAShortPacketEndsTheTransfer) {
    const FramingCase c = GetParam();
    UsbProbe probe;
    const Bytes answer = probe.AskBadCommands(c.answerPairs);
    int status = 0;
    Bytes got = probe.Read(c.length, &status);
    EXPECT_EQ(status, kUsbOk);
    EXPECT_EQ(got.size(), c.firstActual);
    // Whatever did not fit comes with the next transfers, in order.
    Bytes data = Strip(got);
    while (data.size() < answer.size()) {
        got = probe.Read(c.length, &status);
        ASSERT_EQ(status, kUsbOk);
        const Bytes more = Strip(got);
        ASSERT_FALSE(more.empty());
        data.insert(data.end(), more.begin(), more.end());
    }
    EXPECT_EQ(data, answer);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, UsbFraming,
    ::testing::Values(FramingCase{10, 512, 22},          // one short packet
                      FramingCase{255, 512, 512},        // exactly full: the transfer is full
                      FramingCase{750, 4096, 1506},      // 510 + 510 + 480: the short one ends it
                      FramingCase{510, 4096, 1024 + 2},  // two full, then the timer's empty one
                      FramingCase{300, 512, 512}),       // more than fits: the rest comes later
    [](const ::testing::TestParamInfo<FramingCase>& c) {
        return "answer" + std::to_string(2 * c.param.answerPairs) + "_read" +
               std::to_string(c.param.length);
    });

TEST(UsbBus, IdleChannelSendsJustTheStatusBytesWhenTheLatencyTimerRunsOut) {
    UsbProbe probe;
    ASSERT_EQ(probe.Vendor(kSioSetLatencyTimer, 4), kUsbOk);
    int status = 0;
    static_cast<void>(probe.Read(512, &status));  // whatever was already due
    const uint64_t before = probe.bus.NowNanos();
    const Bytes got = probe.Read(512, &status);
    EXPECT_EQ(status, kUsbOk);
    EXPECT_EQ(got, (Bytes{kModemStatus0, kModemStatus1}));
    EXPECT_EQ(probe.bus.NowNanos() - before, 4 * kMilli);
}

TEST(UsbBus, AnswerWithoutSendImmediateWaitsForTheChipsTimer) {
    // The link is modelled (200 us to the host): an answer with 0x87 is
    // there in a few hundred microseconds, one without waits for the
    // latency timer.
    UsbProbe probe("SIM.USB_LATENCY_US = 200\n");
    ASSERT_EQ(probe.Vendor(kSioSetLatencyTimer, 8), kUsbOk);
    ASSERT_EQ(probe.Vendor(kSioReset, kSioPurgeToHost), kUsbOk);
    int status = 0;
    probe.Send({0x81, 0x87});
    uint64_t start = probe.bus.NowNanos();
    EXPECT_EQ(Strip(probe.Read(512, &status)).size(), 1u);
    EXPECT_LT(probe.bus.NowNanos() - start, 500 * kMicro);
    probe.Send({0x81});
    start = probe.bus.NowNanos();
    EXPECT_EQ(Strip(probe.Read(512, &status)).size(), 1u);
    const uint64_t waited = probe.bus.NowNanos() - start;
    EXPECT_GT(waited, 1 * kMilli);
    EXPECT_LE(waited, 8 * kMilli + 500 * kMicro);
}

TEST(UsbBus, ATransferTooShortForThePacketOverflows) {
    UsbProbe probe;
    static_cast<void>(probe.AskBadCommands(150));
    int status = 0;
    const Bytes got = probe.Read(100, &status);
    EXPECT_EQ(status, kUsbErrorOverflow);
    EXPECT_EQ(got.size(), 100u);
}

TEST(UsbBus, BrokenFramingDropsTheStatusBytes) {
    UsbProbe probe;
    probe.bus.breakFraming = true;
    const Bytes answer = probe.AskBadCommands(10);
    int status = 0;
    EXPECT_EQ(probe.Read(512, &status), answer);
}

TEST(UsbBus, PurgeTowardsTheHostDropsWaitingAnswers) {
    UsbProbe probe;
    static_cast<void>(probe.AskBadCommands(3));
    ASSERT_EQ(probe.Vendor(kSioReset, kSioPurgeToHost), kUsbOk);
    int status = 0;
    EXPECT_EQ(probe.Read(512, &status), (Bytes{kModemStatus0, kModemStatus1}));
}

TEST(UsbBus, VendorRequestsSetTheChannel) {
    UsbProbe probe;
    const ChannelSettings& s = probe.world.ChannelOf(0, 0).settings;
    EXPECT_EQ(s.bitMode, 2);
    EXPECT_EQ(s.bitMask, 0x0B);
    EXPECT_TRUE(probe.world.Bridge(0).InMpsse());
    ASSERT_EQ(probe.Vendor(kSioSetLatencyTimer, 7), kUsbOk);
    ASSERT_EQ(probe.Vendor(kSioSetEventChar, 0x1AA), kUsbOk);
    ASSERT_EQ(probe.Vendor(kSioSetErrorChar, 0x155), kUsbOk);
    ASSERT_EQ(probe.Vendor(kSioSetFlowCtrl, 0x1311, 0x0101), kUsbOk);
    EXPECT_EQ(s.latencyMs, 7);
    EXPECT_EQ(s.eventChar, 0xAA);
    EXPECT_EQ(s.eventEnable, 1);
    EXPECT_EQ(s.errorChar, 0x55);
    EXPECT_EQ(s.errorEnable, 1);
    EXPECT_EQ(s.flowMode, 0x0100);
    EXPECT_EQ(s.xon, 0x11);
    EXPECT_EQ(s.xoff, 0x13);
    int status = 0;
    EXPECT_EQ(probe.VendorIn(kSioGetLatencyTimer, 1, 1, &status), Bytes{7});
    EXPECT_EQ(probe.VendorIn(kSioPollModemStatus, 1, 2, &status),
              (Bytes{kModemStatus0, kModemStatus1}));
    // Interface B has its own settings.
    ASSERT_EQ(probe.Vendor(kSioSetLatencyTimer, 9, 2), kUsbOk);
    EXPECT_EQ(probe.world.ChannelOf(0, 1).settings.latencyMs, 9);
    EXPECT_EQ(s.latencyMs, 7);
    // A reset of the channel leaves MPSSE.
    ASSERT_EQ(probe.Vendor(kSioReset, kSioResetChannel), kUsbOk);
    EXPECT_FALSE(probe.world.Bridge(0).InMpsse());
}

TEST(UsbBus, RequestsTheChipDoesNotHaveStall) {
    UsbProbe probe;
    size_t actual = 0;
    uint8_t byte = 0;
    struct Case {
        UsbSetup setup;
        const char* what;
    };
    const Case cases[] = {
        {{0xC0, kSioSetBitMode, 0, 1, 1}, "an out request asked as in"},
        {{0x40, kSioGetLatencyTimer, 0, 1, 0}, "an in request sent as out"},
        {{0x40, kSioSetLatencyTimer, 4, 3, 0}, "an interface the chip lacks"},
        {{0x40, 0x55, 0, 1, 0}, "an unknown request"},
        {{0x40, kSioReset, 7, 1, 0}, "an unknown reset"},
        {{0x80, 6, 0x0305, 0x0409, 1}, "a string the device lacks"},
        {{0x20, 0, 0, 0, 0}, "a class request"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probe.bus.Control(probe.session, c.setup, &byte, &actual), kUsbErrorPipe)
            << c.what;
    }
}

TEST(UsbBus, DescriptorsCarryTheBoardsIdentity) {
    UsbProbe probe;
    const UsbIdentity id = probe.bus.Identity(0);
    const Bytes device = DeviceDescriptor(id);
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[8] | device[9] << 8, 0x0403);
    EXPECT_EQ(device[10] | device[11] << 8, 0x6010);
    EXPECT_EQ(device[12] | device[13] << 8, 0x0700);
    // The serial without the channel letter the D2XX face adds.
    auto text = [&](uint8_t index) {
        const Bytes s = StringDescriptor(id, index);
        std::string out;
        for (size_t i = 2; i + 1 < s.size(); i += 2) {
            out += static_cast<char>(s[i]);
        }
        return out;
    };
    EXPECT_EQ(text(kStringSerial), "FT9XYZ");
    EXPECT_EQ(text(kStringProduct), "Dual RS232-HS");
    EXPECT_EQ(text(kStringManufacturer), "FTDI");
    // Two interfaces, each with its bulk IN and OUT of 512 bytes.
    const Bytes config = ConfigDescriptor(id);
    ASSERT_EQ(config.size(), static_cast<size_t>(config[2] | config[3] << 8));
    EXPECT_EQ(config[4], 2);
    Bytes endpoints;
    for (size_t at = 0; at < config.size(); at += config[at]) {
        if (config[at + 1] == kUsbDescriptorEndpoint) {
            endpoints.push_back(config[at + 2]);
            EXPECT_EQ(config[at + 4] | config[at + 5] << 8, 512);
        }
    }
    EXPECT_EQ(endpoints, (Bytes{0x81, 0x02, 0x83, 0x04}));
}

TEST(UsbBus, EepromHoldsTheIdentityAndAValidChecksum) {
    UsbProbe probe;
    auto word = [&](uint16_t address) {
        int status = 0;
        Bytes out(2);
        size_t actual = 0;
        status = probe.bus.Control(probe.session, UsbSetup{0xC0, kSioReadEeprom, 0, address, 2},
                                   out.data(), &actual);
        EXPECT_EQ(status, kUsbOk);
        return static_cast<uint16_t>(out[0] | out[1] << 8);
    };
    EXPECT_EQ(word(1), 0x0403);
    EXPECT_EQ(word(2), 0x6010);
    EXPECT_EQ(word(3), 0x0700);
    EepromImage image{};
    for (uint16_t i = 0; i < kEepromWords; ++i) {
        image[i] = word(i);
    }
    EXPECT_EQ(image.back(), EepromChecksum(image));
    // The serial's pointer leads to its string descriptor.
    const size_t at = image[0x12 / 2] & 0xFF;
    EXPECT_EQ(image[at / 2] & 0xFF, 2u + 2 * 6);  // "FT9XYZ"
}

TEST(UsbBus, UnpluggedDeviceAnswersNoDeviceUntilOpenedAgain) {
    UsbProbe probe;
    probe.world.SetPresent(0, false);
    int status = 0;
    size_t put = 0;
    const uint8_t cmd[] = {0x81, 0x87};
    EXPECT_EQ(probe.bus.BulkOut(probe.session, kOutA, cmd, sizeof cmd, &put), kUsbErrorNoDevice);
    static_cast<void>(probe.Read(512, &status));
    EXPECT_EQ(status, kUsbErrorNoDevice);
    EXPECT_EQ(probe.Vendor(kSioSetLatencyTimer, 2), kUsbErrorNoDevice);
    EXPECT_TRUE(probe.bus.Enumerate().empty());
    uint32_t again = 0;
    EXPECT_EQ(probe.bus.Open(0, &again), kUsbErrorNoDevice);
    probe.world.SetPresent(0, true);
    EXPECT_EQ(probe.bus.Enumerate(), std::vector<size_t>{0});
    EXPECT_EQ(probe.Vendor(kSioSetLatencyTimer, 2), kUsbErrorNoDevice);  // the old handle
    ASSERT_EQ(probe.bus.Open(0, &again), kUsbOk);
    EXPECT_EQ(probe.bus.BulkOut(again, kOutA, cmd, sizeof cmd, &put), kUsbOk);
}

TEST(UsbBus, UnplugInsideAWriteFailsIt) {
    UsbProbe probe;
    probe.world.UnplugAfterBytes(0, 3);
    size_t put = 0;
    const uint8_t cmd[] = {0x81, 0x81, 0x81, 0x81, 0x87};
    EXPECT_EQ(probe.bus.BulkOut(probe.session, kOutA, cmd, sizeof cmd, &put), kUsbErrorNoDevice);
}

TEST(UsbBus, AnInterfaceIsClaimedByOneHandleAtATime) {
    UsbProbe probe;
    uint32_t other = 0;
    ASSERT_EQ(probe.bus.Open(0, &other), kUsbOk);
    EXPECT_EQ(probe.bus.Claim(probe.session, 0), kUsbOk);
    EXPECT_EQ(probe.bus.Claim(other, 0), kUsbErrorBusy);
    EXPECT_EQ(probe.bus.Claim(other, 1), kUsbOk);
    EXPECT_EQ(probe.bus.Claim(other, 2), kUsbErrorNotFound);
    probe.bus.Close(probe.session);
    EXPECT_EQ(probe.bus.Claim(other, 0), kUsbOk);
    // The World still holds both channels for the open handle.
    EXPECT_NE(probe.world.ChannelOf(0, 0).openId, 0u);
    probe.bus.Close(other);
    EXPECT_EQ(probe.world.ChannelOf(0, 0).openId, 0u);
}

}  // namespace
}  // namespace lp3::sim
