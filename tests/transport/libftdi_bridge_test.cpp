// The libftdi bridge over a stand-in for libftdi1 and libusb that records
// every call: what each member asks of the library, and what it makes of
// the library's answers.
#include "transport/libftdi_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/virtual_time.h"

namespace lp3 {
namespace {

TEST(LibftdiBridge, LoadFailsWithoutACompleteLibrary) {
    LibftdiBridge missing(SystemTime(), "/nonexistent/libftdi1.so.2");
    EXPECT_FALSE(missing.Load());
    uint32_t count = 7;
    EXPECT_EQ(missing.CountDevices(&count), BridgeStatus::kFailed);
    EXPECT_EQ(missing.Device(), nullptr);
#ifdef LP3SIM_LIBRARY_PATH
    // A library that loads but has none of libftdi1's entry points.
    LibftdiBridge wrong(SystemTime(), LP3SIM_LIBRARY_PATH);
    EXPECT_FALSE(wrong.Load());
    EXPECT_EQ(CreateLibftdiBridge(SystemTime(), LP3SIM_LIBRARY_PATH), nullptr);
#endif
}

#ifdef LP3_FAKE_LIBFTDI_PATH

}  // namespace
}  // namespace lp3

#include <dlfcn.h>

namespace lp3 {
namespace {

// The stand-in's control calls.
struct FakeControl {
    void (*reset)();
    void (*addDevice)(uint16_t, uint16_t, uint16_t, const char*, const char*, uint8_t, uint8_t);
    void (*fail)(const char*, int);
    const char* (*log)();
    void (*clearLog)();
    void (*arrive)(const uint8_t*, int);
    void (*arriveLater)(int, const uint8_t*, int);
    void (*setPieces)(int, int);
    int (*liveContexts)();
    int (*reads)();
    void (*timeouts)(int*, int*);
};

template <typename Fn>
void BindControl(void* library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
    ASSERT_NE(*fn, nullptr) << name;
}

class LibftdiOverFake : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = dlopen(LP3_FAKE_LIBFTDI_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        BindControl(library_, "fake_Reset", &fake_.reset);
        BindControl(library_, "fake_AddDevice", &fake_.addDevice);
        BindControl(library_, "fake_Fail", &fake_.fail);
        BindControl(library_, "fake_Log", &fake_.log);
        BindControl(library_, "fake_ClearLog", &fake_.clearLog);
        BindControl(library_, "fake_Arrive", &fake_.arrive);
        BindControl(library_, "fake_ArriveLater", &fake_.arriveLater);
        BindControl(library_, "fake_SetPieces", &fake_.setPieces);
        BindControl(library_, "fake_LiveContexts", &fake_.liveContexts);
        BindControl(library_, "fake_Reads", &fake_.reads);
        BindControl(library_, "fake_Timeouts", &fake_.timeouts);
        fake_.reset();
        // A stock dual bridge, a probe with its own product id, a quad
        // bridge, a single-channel bridge and a device of another maker.
        fake_.addDevice(0x0403, 0x6010, 0x0700, "FT9XYZ", "Dual RS232-HS", 1, 4);
        fake_.addDevice(0x0403, 0x5C1E, 0x0700, "VY0001", "VYNLITE PROBE", 1, 5);
        fake_.addDevice(0x1234, 0x5678, 0x0700, "OTHER1", "Not a bridge", 1, 6);
        fake_.addDevice(0x0403, 0x6011, 0x0800, "FTQUAD", "Quad RS232-HS", 2, 2);
        fake_.addDevice(0x0403, 0x6014, 0x0900, "FT232H", "Single RS232-HS", 2, 3);
        time_.stepNanos = 100000;
        contextsBefore_ = fake_.liveContexts();
    }

    void TearDown() override {
        for (LibftdiBridge* bridge : {&bridge_, &other_}) {
            if (bridge->Device() != nullptr) {
                (void)bridge->Close();
            }
        }
        EXPECT_EQ(fake_.liveContexts(), contextsBefore_) << "a context was not freed";
        fake_.reset();
    }

    std::vector<BridgeListing> List(LibftdiBridge& bridge) {
        uint32_t count = 0;
        EXPECT_EQ(bridge.CountDevices(&count), BridgeStatus::kOk);
        std::vector<BridgeListing> listings(count);
        uint32_t listed = 0;
        EXPECT_EQ(bridge.ListDevices(listings, &listed), BridgeStatus::kOk);
        listings.resize(listed);
        return listings;
    }

    // Opens the listing with that serial, by serial.
    void OpenSerial(LibftdiBridge& bridge, const std::string& serial) {
        for (const BridgeListing& listing : List(bridge)) {
            if (serial == listing.serial) {
                ASSERT_EQ(bridge.Open(listing, OpenBy::kSerial, listing.serial), BridgeStatus::kOk);
                return;
            }
        }
        FAIL() << serial << " is not listed";
    }

    std::string Log() const { return fake_.log(); }

    void Arrive(const std::vector<uint8_t>& bytes) {
        fake_.arrive(bytes.data(), static_cast<int>(bytes.size()));
    }

    void* library_ = nullptr;
    FakeControl fake_{};
    test::VirtualTime time_;
    LibftdiBridge bridge_{time_.Source(), LP3_FAKE_LIBFTDI_PATH};
    LibftdiBridge other_{time_.Source(), LP3_FAKE_LIBFTDI_PATH};
    int contextsBefore_ = 0;

    void SetUpBridge() {
        ASSERT_TRUE(bridge_.Load());
        OpenSerial(bridge_, "FT9XYZA");
        fake_.clearLog();
    }
};

TEST_F(LibftdiOverFake, ListsEachChannelOfTheMakersDevicesAsTheVendorsLibraryDoes) {
    ASSERT_TRUE(bridge_.Load());
    struct Expected {
        uint32_t id;
        const char* serial;
        const char* description;
    };
    const Expected expected[] = {
        {0x04036010, "FT9XYZA", "Dual RS232-HS A"}, {0x04036010, "FT9XYZB", "Dual RS232-HS B"},
        {0x04035C1E, "VY0001A", "VYNLITE PROBE A"}, {0x04035C1E, "VY0001B", "VYNLITE PROBE B"},
        {0x04036011, "FTQUADA", "Quad RS232-HS A"}, {0x04036011, "FTQUADB", "Quad RS232-HS B"},
        {0x04036011, "FTQUADC", "Quad RS232-HS C"}, {0x04036011, "FTQUADD", "Quad RS232-HS D"},
        {0x04036014, "FT232H", "Single RS232-HS"},
    };
    const std::vector<BridgeListing> listings = List(bridge_);
    ASSERT_EQ(listings.size(), std::size(expected));
    for (size_t i = 0; i < listings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listings[i].id, expected[i].id);
        EXPECT_STREQ(listings[i].serial, expected[i].serial);
        EXPECT_STREQ(listings[i].description, expected[i].description);
        EXPECT_EQ(listings[i].held, nullptr);
    }
    // Listing opens nothing.
    EXPECT_EQ(Log().find("ftdi_usb_open_dev"), std::string::npos) << Log();
}

TEST_F(LibftdiOverFake, ListsNoMoreThanTheRoomGivenAndCutsLongTextsForTheirSuffix) {
    fake_.addDevice(0x0403, 0x6010, 0x0700, "SIXTEENCHARSLONG",
                    "a description of exactly sixty-four characters, no more, no less", 3, 1);
    ASSERT_TRUE(bridge_.Load());
    std::vector<BridgeListing> three(3);
    uint32_t listed = 99;
    ASSERT_EQ(bridge_.ListDevices(three, &listed), BridgeStatus::kOk);
    EXPECT_EQ(listed, 3u);
    const std::vector<BridgeListing> all = List(bridge_);
    ASSERT_EQ(all.size(), 11u);
    EXPECT_STREQ(all[9].serial, "SIXTEENCHARSLONA");
    EXPECT_STREQ(all[9].description,
                 "a description of exactly sixty-four characters, no more, no le A");
}

TEST_F(LibftdiOverFake, AFailedLookAtTheBusIsAFailure) {
    ASSERT_TRUE(bridge_.Load());
    fake_.fail("libusb_get_device_list", -1);
    uint32_t count = 5;
    EXPECT_EQ(bridge_.CountDevices(&count), BridgeStatus::kFailed);
    fake_.fail("libusb_get_device_list", 0);
    fake_.fail("ftdi_new", 1);
    EXPECT_EQ(bridge_.CountDevices(&count), BridgeStatus::kFailed);
}

TEST_F(LibftdiOverFake, OpensTheNamedChannelOfTheDeviceBySerialOrDescription) {
    ASSERT_TRUE(bridge_.Load());
    const std::vector<BridgeListing> listings = List(bridge_);
    struct Case {
        OpenBy by;
        const char* key;
        const char* opened;
    };
    const Case cases[] = {
        {OpenBy::kSerial, "FT9XYZA",
         "ftdi_set_interface 1\nftdi_usb_open_dev FT9XYZ on interface 1\n"},
        {OpenBy::kSerial, "FTQUADC",
         "ftdi_set_interface 3\nftdi_usb_open_dev FTQUAD on interface 3\n"},
        {OpenBy::kDescription, "VYNLITE PROBE A",
         "ftdi_set_interface 1\nftdi_usb_open_dev VY0001 on interface 1\n"},
        {OpenBy::kDescription, "Dual RS232-HS B",
         "ftdi_set_interface 2\nftdi_usb_open_dev FT9XYZ on interface 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fake_.clearLog();
        ASSERT_EQ(bridge_.Open(listings[0], c.by, c.key), BridgeStatus::kOk);
        EXPECT_NE(bridge_.Device(), nullptr);
        EXPECT_EQ(Log(), c.opened);
        EXPECT_EQ(bridge_.Close(), BridgeStatus::kOk);
        EXPECT_EQ(bridge_.Device(), nullptr);
    }
}

TEST_F(LibftdiOverFake, AKeyNoChannelCarriesOrARefusedOpenOpensNothing) {
    ASSERT_TRUE(bridge_.Load());
    const BridgeListing listing = List(bridge_)[0];
    // The serial without its channel letter, a serial by description, and
    // a description without its channel.
    EXPECT_EQ(bridge_.Open(listing, OpenBy::kSerial, "FT9XYZ"), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.Open(listing, OpenBy::kDescription, "FT9XYZA"), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.Open(listing, OpenBy::kDescription, "Dual RS232-HS"), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.Open(listing, OpenBy::kSerial, nullptr), BridgeStatus::kFailed);
    fake_.fail("ftdi_usb_open_dev", -5);
    EXPECT_EQ(bridge_.Open(listing, OpenBy::kSerial, "FT9XYZA"), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.Device(), nullptr);
    // TearDown checks that every context these made was freed.
}

TEST_F(LibftdiOverFake, AChannelThisProcessHoldsIsListedHeldAndTakenAsItIs) {
    ASSERT_TRUE(bridge_.Load());
    OpenSerial(bridge_, "FT9XYZA");
    auto taker = std::make_unique<LibftdiBridge>(time_.Source(), LP3_FAKE_LIBFTDI_PATH);
    ASSERT_TRUE(taker->Load());
    const std::vector<BridgeListing> listings = List(*taker);
    ASSERT_GE(listings.size(), 2u);
    EXPECT_EQ(listings[0].held, bridge_.Device());
    EXPECT_EQ(listings[1].held, nullptr) << "channel B is free";
    fake_.clearLog();
    ASSERT_EQ(taker->Open(listings[0], OpenBy::kSerial, "FT9XYZA"), BridgeStatus::kOk);
    EXPECT_EQ(taker->Device(), bridge_.Device());
    EXPECT_EQ(Log(), "") << "nothing was opened again";
    // Destroying a bridge lets its device go without closing it.
    taker.reset();
    EXPECT_EQ(Log(), "");
    // Not opened a second time by key either.
    ASSERT_TRUE(other_.Load());
    BridgeListing unheld = listings[0];
    unheld.held = nullptr;
    EXPECT_EQ(other_.Open(unheld, OpenBy::kSerial, "FT9XYZA"), BridgeStatus::kFailed);
    // Once closed, it is free again, and a stale held value is refused.
    const void* gone = bridge_.Device();
    ASSERT_EQ(bridge_.Close(), BridgeStatus::kOk);
    EXPECT_EQ(List(other_)[0].held, nullptr);
    BridgeListing stale = listings[0];
    stale.held = gone;
    EXPECT_EQ(other_.Open(stale, OpenBy::kSerial, "FT9XYZA"), BridgeStatus::kFailed);
    EXPECT_EQ(other_.Device(), nullptr);
}

TEST_F(LibftdiOverFake, SetUpStepsMakeTheLibraryCallsTheyMapTo) {
    SetUpBridge();
    bool highSpeed = false;
    ASSERT_EQ(bridge_.Reset(), BridgeStatus::kOk);
    ASSERT_EQ(bridge_.IsHighSpeed(&highSpeed), BridgeStatus::kOk);
    EXPECT_TRUE(highSpeed);
    ASSERT_EQ(bridge_.Configure(), BridgeStatus::kOk);
    ASSERT_EQ(bridge_.SetMode(BridgeMode::kMpsse), BridgeStatus::kOk);
    ASSERT_EQ(bridge_.SetMode(BridgeMode::kReset), BridgeStatus::kOk);
    EXPECT_EQ(Log(),
              "ftdi_usb_reset FT9XYZ/1\n"
              "ftdi_tcioflush FT9XYZ/1\n"
              "ftdi_read_data_set_chunksize FT9XYZ/1 65536\n"
              "ftdi_write_data_set_chunksize FT9XYZ/1 65536\n"
              "ftdi_set_event_char FT9XYZ/1 0 0\n"
              "ftdi_set_error_char FT9XYZ/1 0 0\n"
              "ftdi_set_latency_timer FT9XYZ/1 1\n"
              "ftdi_setflowctrl FT9XYZ/1 256\n"
              "ftdi_set_bitmode FT9XYZ/1 0 2\n"
              "ftdi_set_bitmode FT9XYZ/1 0 0\n");
    int readMs = 0;
    int writeMs = 0;
    fake_.timeouts(&readMs, &writeMs);
    EXPECT_EQ(writeMs, 5000);
    EXPECT_GT(readMs, 0);
    EXPECT_LE(readMs, 50) << "reads only collect what has arrived";
}

TEST_F(LibftdiOverFake, OnlyTheHighSpeedDualAndQuadBridgesAreHighSpeed) {
    ASSERT_TRUE(bridge_.Load());
    const std::pair<const char*, bool> cases[] = {
        {"FT9XYZB", true}, {"FTQUADD", true}, {"FT232H", false}};
    for (const auto& [serial, expected] : cases) {
        SCOPED_TRACE(serial);
        OpenSerial(bridge_, serial);
        bool highSpeed = !expected;
        ASSERT_EQ(bridge_.IsHighSpeed(&highSpeed), BridgeStatus::kOk);
        EXPECT_EQ(highSpeed, expected);
        // Only the quad bridge's channels lack the high byte.
        const bool quad = std::string(serial) == "FTQUADD";
        bool highByte = quad;
        ASSERT_EQ(bridge_.HasHighByte(&highByte), BridgeStatus::kOk);
        EXPECT_EQ(highByte, !quad);
        ASSERT_EQ(bridge_.Close(), BridgeStatus::kOk);
    }
}

TEST_F(LibftdiOverFake, ARefusedSetUpStepIsAFailure) {
    const char* steps[] = {"ftdi_usb_reset",
                           "ftdi_tcioflush",
                           "ftdi_read_data_set_chunksize",
                           "ftdi_write_data_set_chunksize",
                           "ftdi_set_event_char",
                           "ftdi_set_error_char",
                           "ftdi_set_latency_timer",
                           "ftdi_setflowctrl",
                           "ftdi_set_bitmode"};
    SetUpBridge();
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        fake_.fail(step, -1);
        const bool ok = bridge_.Reset() == BridgeStatus::kOk &&
                        bridge_.Configure() == BridgeStatus::kOk &&
                        bridge_.SetMode(BridgeMode::kMpsse) == BridgeStatus::kOk;
        EXPECT_FALSE(ok);
        fake_.fail(step, 0);
    }
}

TEST_F(LibftdiOverFake, WritesUntilEveryByteWentAndFailsOnARefusal) {
    SetUpBridge();
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    fake_.setPieces(0, 4);
    uint32_t put = 0;
    ASSERT_EQ(bridge_.Write(bytes, &put), BridgeStatus::kOk);
    EXPECT_EQ(put, 10u);
    EXPECT_EQ(Log(),
              "ftdi_write_data FT9XYZ/1 10: 01 02 03 04\n"
              "ftdi_write_data FT9XYZ/1 6: 05 06 07 08\n"
              "ftdi_write_data FT9XYZ/1 2: 09 0a\n");
    // A write that moves nothing, or fails, ends the write as a failure.
    struct Refusal {
        const char* name;
        int piece;
        int status;
    };
    for (const Refusal& r : {Refusal{"moves nothing", -1, 0}, Refusal{"fails", 4, -666}}) {
        SCOPED_TRACE(r.name);
        fake_.setPieces(0, r.piece);
        fake_.fail("ftdi_write_data", r.status);
        put = 99;
        EXPECT_EQ(bridge_.Write(bytes, &put), BridgeStatus::kFailed);
        EXPECT_EQ(put, 0u);
    }
}

TEST_F(LibftdiOverFake, WaitingCollectsWhatArrivedAndReadTakesItInOrder) {
    SetUpBridge();
    uint32_t waiting = 99;
    ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    EXPECT_EQ(waiting, 0u);
    Arrive({0xFA, 0xAA, 0x31});
    ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    EXPECT_EQ(waiting, 3u);
    Arrive({0x32, 0x33});
    ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    EXPECT_EQ(waiting, 5u);
    std::vector<uint8_t> two(2);
    uint32_t got = 0;
    ASSERT_EQ(bridge_.Read(two, &got), BridgeStatus::kOk);
    EXPECT_EQ(two, (std::vector<uint8_t>{0xFA, 0xAA}));
    std::vector<uint8_t> rest(3);
    ASSERT_EQ(bridge_.Read(rest, &got), BridgeStatus::kOk);
    EXPECT_EQ(rest, (std::vector<uint8_t>{0x31, 0x32, 0x33}));
    // More than there is: what there was, and a failure.
    Arrive({0x40});
    std::vector<uint8_t> four(4);
    EXPECT_EQ(bridge_.Read(four, &got), BridgeStatus::kFailed);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(four[0], 0x40);
}

// Buffered answers what was already taken off the bus, ours and what
// libftdi holds beyond a count asked, without a read of its own.
TEST_F(LibftdiOverFake, BufferedCountsWhatWasTakenOffTheBusWithoutARead) {
    SetUpBridge();
    Arrive({1, 2, 3, 4});
    uint32_t held = 99;
    ASSERT_EQ(bridge_.Buffered(&held), BridgeStatus::kOk);
    EXPECT_EQ(held, 0u);
    // Two asked: libftdi takes all four off the bus and keeps two.
    std::vector<uint8_t> two(2);
    EXPECT_EQ(bridge_.Receive(two, 1000), BridgeStatus::kTooMany);
    const int reads = fake_.reads();
    ASSERT_EQ(bridge_.Buffered(&held), BridgeStatus::kOk);
    EXPECT_EQ(held, 4u);
    EXPECT_EQ(fake_.reads(), reads);
}

TEST_F(LibftdiOverFake, AReadThatTimesOutFoundNothingAndAFailedReadIsAFailure) {
    SetUpBridge();
    uint32_t waiting = 99;
    fake_.fail("ftdi_read_data", -7);  // libusb's timeout: nothing came
    EXPECT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    EXPECT_EQ(waiting, 0u);
    fake_.fail("ftdi_read_data", -666);  // the device went away
    EXPECT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kFailed);
    std::vector<uint8_t> one(1);
    EXPECT_EQ(bridge_.Receive(one, 1000), BridgeStatus::kNoCount);
}

TEST_F(LibftdiOverFake, ReceiveTakesExactlyTheAnswerAndLeavesAnyOtherCountWaiting) {
    SetUpBridge();
    struct Case {
        const char* name;
        int arriveAfterReads;  // 0: there at once; -1: never
        int count;
        BridgeStatus expected;
    };
    const Case cases[] = {
        {"there at once", 0, 4, BridgeStatus::kOk},
        {"after a few reads", 5, 4, BridgeStatus::kOk},
        {"more than asked", 0, 6, BridgeStatus::kTooMany},
        {"fewer than asked", 0, 3, BridgeStatus::kTimedOut},
        {"nothing", -1, 0, BridgeStatus::kTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
        if (c.arriveAfterReads > 0) {
            fake_.arriveLater(c.arriveAfterReads, bytes.data(), c.count);
        } else if (c.arriveAfterReads == 0) {
            fake_.arrive(bytes.data(), c.count);
        }
        std::vector<uint8_t> into(4, 0xEE);
        const uint64_t before = time_.Micros();
        EXPECT_EQ(bridge_.Receive(into, 2000), c.expected);
        uint32_t waiting = 0;
        ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
        if (c.expected == BridgeStatus::kOk) {
            EXPECT_EQ(into, (std::vector<uint8_t>{1, 2, 3, 4}));
            EXPECT_EQ(waiting, 0u);
        } else {
            // Nothing was taken.
            EXPECT_EQ(into, std::vector<uint8_t>(4, 0xEE));
            EXPECT_EQ(waiting, static_cast<uint32_t>(c.count));
        }
        if (c.expected == BridgeStatus::kTimedOut) {
            EXPECT_GE(time_.Micros() - before, 1000u) << "gave up long before the deadline";
            EXPECT_LT(time_.Micros() - before, 4000u) << "waited well past the deadline";
        }
        std::vector<uint8_t> drain(waiting);
        uint32_t got = 0;
        ASSERT_EQ(bridge_.Read(drain, &got), BridgeStatus::kOk);
    }
}

TEST_F(LibftdiOverFake, AnAnswerAlreadyCollectedCostsNoReadAndNoLookAtTheClock) {
    SetUpBridge();
    Arrive({7, 8});
    uint32_t waiting = 0;
    ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    const int readsBefore = fake_.reads();
    const uint64_t clockBefore = time_.reads;
    std::vector<uint8_t> into(2);
    ASSERT_EQ(bridge_.Receive(into, 1000), BridgeStatus::kOk);
    EXPECT_EQ(fake_.reads(), readsBefore);
    EXPECT_EQ(time_.reads, clockBefore);
    // One that arrives at the first look costs that one read and no clock.
    Arrive({9});
    std::vector<uint8_t> one(1);
    ASSERT_EQ(bridge_.Receive(one, 1000), BridgeStatus::kOk);
    EXPECT_EQ(fake_.reads(), readsBefore + 1);
    EXPECT_EQ(time_.reads, clockBefore);
}

TEST_F(LibftdiOverFake, ResetEmptiesWhatWasCollected) {
    SetUpBridge();
    Arrive({1, 2, 3});
    uint32_t waiting = 0;
    ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    ASSERT_EQ(waiting, 3u);
    ASSERT_EQ(bridge_.Reset(), BridgeStatus::kOk);
    ASSERT_EQ(bridge_.Waiting(&waiting), BridgeStatus::kOk);
    EXPECT_EQ(waiting, 0u);
}

TEST_F(LibftdiOverFake, CyclePortResetsTheUsbDeviceAndCloseFreesTheContext) {
    SetUpBridge();
    bridge_.CyclePort();
    EXPECT_EQ(bridge_.Close(), BridgeStatus::kOk);
    EXPECT_EQ(Log(), "libusb_reset_device FT9XYZ\nftdi_usb_close FT9XYZ/1\n");
    EXPECT_EQ(bridge_.Device(), nullptr);
    // Closed is closed: the members answer failures, nothing is called.
    fake_.clearLog();
    uint32_t count = 0;
    bool highSpeed = true;
    EXPECT_EQ(bridge_.Close(), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.Waiting(&count), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.IsHighSpeed(&highSpeed), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.HasHighByte(&highSpeed), BridgeStatus::kFailed);
    bridge_.CyclePort();
    EXPECT_EQ(Log(), "");
}

TEST_F(LibftdiOverFake, ARefusedCloseStillLetsTheDeviceGo) {
    SetUpBridge();
    fake_.fail("ftdi_usb_close", -1);
    EXPECT_EQ(bridge_.Close(), BridgeStatus::kFailed);
    EXPECT_EQ(bridge_.Device(), nullptr);
    ASSERT_TRUE(other_.Load());
    EXPECT_EQ(List(other_)[0].held, nullptr);
}

#endif

}  // namespace
}  // namespace lp3
