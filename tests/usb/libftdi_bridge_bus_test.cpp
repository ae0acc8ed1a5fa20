// The component's libftdi1 bridge and command queue through the real
// libftdi1 over the virtual USB bus, judged by the bus's own counts of bulk
// transfers: in step, one exchange is one bulk OUT and one bulk IN that
// carries the answer, with no empty read that waits out the latency timer.
// Runs with LD_LIBRARY_PATH on the bus's folder, so that libftdi's libusb
// is the virtual bus; the board is the example one (LP3_USB_TEST_BOARD).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "queue/command_queue.h"
#include "transport/libftdi_bridge.h"

namespace lp3 {
namespace {

struct Counts {
    unsigned long long out = 0;
    unsigned long long outBytes = 0;
    unsigned long long in = 0;
    unsigned long long inPayload = 0;
    unsigned long long emptyIn = 0;
};

class BridgeOverVirtualBus : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LP3SIM_BOARD", LP3_USB_TEST_BOARD, 1);  // read at the bus's first call
        bridge_ = std::make_unique<LibftdiBridge>(SystemTime());
        if (!bridge_->Load()) {
            GTEST_SKIP() << "libftdi1 is not installed";
        }
        void* usb = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(usb, nullptr);
        counts_ = reinterpret_cast<int (*)(unsigned long long*)>(dlsym(usb, "lp3usb_BulkCounts"));
        reset_ = reinterpret_cast<int (*)()>(dlsym(usb, "lp3usb_ResetBulkCounts"));
        ASSERT_TRUE(counts_ != nullptr && reset_ != nullptr)
            << "libftdi loaded a libusb that is not the virtual bus: set LD_LIBRARY_PATH";
        BridgeListing listing{};
        uint32_t listed = 0;
        ASSERT_EQ(bridge_->ListDevices(std::span<BridgeListing>(&listing, 1), &listed),
                  BridgeStatus::kOk);
        ASSERT_EQ(listed, 1u);
        ASSERT_EQ(bridge_->Open(listing, OpenBy::kSerial, listing.serial), BridgeStatus::kOk);
        ASSERT_EQ(bridge_->Reset(), BridgeStatus::kOk);
        ASSERT_EQ(bridge_->Configure(), BridgeStatus::kOk);
        ASSERT_EQ(bridge_->SetMode(BridgeMode::kReset), BridgeStatus::kOk);
        ASSERT_EQ(bridge_->SetMode(BridgeMode::kMpsse), BridgeStatus::kOk);
        ClearQueue(q_);
        // TCK, TDI, TMS driven; TDI looped back to TDO inside the bridge, so
        // every capture answers the bytes sent.
        Append({0x80, 0x08, 0x0B, 0x84});
    }
    void TearDown() override {
        if (bridge_ && bridge_->Device() != nullptr) {
            (void)bridge_->Close();
        }
    }

    void Append(std::initializer_list<uint8_t> bytes) {
        uint8_t* at = QueueReserve(q_, static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(at, nullptr);
        std::copy(bytes.begin(), bytes.end(), at);
    }
    // Stages a capture of `data` that the queue is told answers `expected`
    // bytes; false when it does not fit.
    bool Stage(const std::vector<uint8_t>& data, uint32_t expected) {
        const auto n = static_cast<uint32_t>(data.size());
        uint8_t* at = QueueReserve(q_, n + 4);
        if (at == nullptr) {
            return false;
        }
        at[0] = 0x39;
        at[1] = static_cast<uint8_t>(n - 1);
        at[2] = static_cast<uint8_t>((n - 1) >> 8);
        std::copy(data.begin(), data.end(), at + 3);
        at[n + 3] = 0x87;
        QueueExpect(q_, kExpectBytes, expected);
        return true;
    }
    int32_t Capture(const std::vector<uint8_t>& data, uint32_t expected, uint32_t limit = 1000000) {
        if (!Stage(data, expected)) {
            return JSC_ERR_BAD_ARGUMENT;
        }
        return ExchangeQueue(q_, *bridge_, SystemTime(), limit);
    }
    std::vector<uint8_t> Reply() const { return {q_.reply, q_.reply + q_.replyLen}; }
    Counts Taken() const {
        unsigned long long c[5] = {};
        EXPECT_EQ(counts_(c), 0);
        return Counts{c[0], c[1], c[2], c[3], c[4]};
    }

    std::unique_ptr<LibftdiBridge> bridge_;
    std::unique_ptr<CommandQueue> owned_ = std::make_unique<CommandQueue>();
    CommandQueue& q_ = *owned_;
    int (*counts_)(unsigned long long*) = nullptr;
    int (*reset_)() = nullptr;
};

TEST_F(BridgeOverVirtualBus, InStepEachCaptureIsOneBulkOutAndOneBulkIn) {
    // The first exchange since the open looks for stale bytes: one read.
    ASSERT_EQ(Capture({0x5A}, 1), JSC_OK);
    ASSERT_EQ(reset_(), 0);
    constexpr unsigned kCaptures = 25;
    // Up to a whole packet's answer (510 bytes) and one across packets.
    const uint32_t sizes[] = {1, 4, 64, 510, 1500};
    for (unsigned i = 0; i < kCaptures; ++i) {
        std::vector<uint8_t> data(sizes[i % 5]);
        for (size_t k = 0; k < data.size(); ++k) {
            data[k] = static_cast<uint8_t>(i * 7 + k);
        }
        ASSERT_EQ(Capture(data, static_cast<uint32_t>(data.size())), JSC_OK) << i;
        ASSERT_EQ(Reply(), data) << i;
    }
    const Counts c = Taken();
    EXPECT_EQ(c.out, kCaptures);
    EXPECT_EQ(c.emptyIn, 0u);
    // The 1500-byte answers come in three packets; the bus may hand them
    // over in one transfer or the first ones early, never more reads than
    // packets.
    EXPECT_GE(c.in, kCaptures);
    EXPECT_LE(c.in, kCaptures + 2 * (kCaptures / 5));
}

// A scan in pieces reads each piece's answer while the next one's is on its
// way: that read too asks for no more than its own bytes.
TEST_F(BridgeOverVirtualBus, AnAnswerReadWithTheNextInFlightCostsNoEmptyRead) {
    ASSERT_EQ(Capture({0x01}, 1), JSC_OK);
    ASSERT_EQ(reset_(), 0);
    constexpr unsigned kPieces = 6;
    auto piece = [](unsigned p) {
        std::vector<uint8_t> data(700);
        for (size_t k = 0; k < data.size(); ++k) {
            data[k] = static_cast<uint8_t>(p * 31 + k);
        }
        return data;
    };
    auto send = [&](unsigned p) {
        const std::vector<uint8_t> data = piece(p);
        ASSERT_TRUE(Stage(data, static_cast<uint32_t>(data.size())));
        ASSERT_EQ(WriteQueue(q_, *bridge_, 1000000), JSC_OK) << p;
    };
    send(0);
    for (unsigned p = 0; p < kPieces; ++p) {
        if (p + 1 < kPieces) {
            send(p + 1);
        }
        ASSERT_EQ(ReceiveFlight(q_, *bridge_, SystemTime()), JSC_OK) << p;
        ASSERT_EQ(Reply(), piece(p)) << p;
    }
    const Counts c = Taken();
    EXPECT_EQ(c.out, kPieces);
    EXPECT_EQ(c.emptyIn, 0u);
}

TEST_F(BridgeOverVirtualBus, AfterAnAnswerLongerThanAnnouncedTheNextCaptureIsRight) {
    ASSERT_EQ(Capture({0x01}, 1), JSC_OK);
    // Four bytes come where two were announced: the surplus libftdi took off
    // the bus with the answer fails the exchange, and is read away.
    EXPECT_EQ(Capture({0x11, 0x22, 0x33, 0x44}, 2), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(Capture({0x99, 0x88}, 2), JSC_OK);
    EXPECT_EQ(Reply(), (std::vector<uint8_t>{0x99, 0x88}));
    // Back in step: no more looks for stale bytes.
    ASSERT_EQ(reset_(), 0);
    EXPECT_EQ(Capture({0x77}, 1), JSC_OK);
    EXPECT_EQ(Reply(), (std::vector<uint8_t>{0x77}));
    const Counts c = Taken();
    EXPECT_EQ(c.out, 1u);
    EXPECT_EQ(c.in, 1u);
    EXPECT_EQ(c.emptyIn, 0u);
}

TEST_F(BridgeOverVirtualBus, AfterAShortAnswerTheNextCaptureIsRight) {
    ASSERT_EQ(Capture({0x01}, 1), JSC_OK);
    // Two bytes where four were announced: the wait ends at its limit.
    EXPECT_EQ(Capture({0x11, 0x22}, 4, 3000), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(Capture({0x99, 0x88, 0x77}, 3), JSC_OK);
    EXPECT_EQ(Reply(), (std::vector<uint8_t>{0x99, 0x88, 0x77}));
}

}  // namespace
}  // namespace lp3
