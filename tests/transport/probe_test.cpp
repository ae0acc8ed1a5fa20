#include "transport/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "boundary/share.h"
#include "tests/support/scripted_driver.h"
#include "tests/support/virtual_time.h"

namespace lp3 {
namespace {

using test::ScriptedDriver;
using test::VirtualTime;

constexpr uint32_t kVid = 0x1234;
constexpr uint32_t kPid = 0x5678;
constexpr uint32_t kWanted = kVid << 16 | kPid;
const auto kHeld = reinterpret_cast<FT_HANDLE>(0x2000);
const auto kOpened = reinterpret_cast<FT_HANDLE>(0x1000);  // what OpenEx gives

FT_DEVICE_LIST_INFO_NODE Node(uint32_t id, const char* serial, const char* description,
                              FT_HANDLE held = nullptr) {
    FT_DEVICE_LIST_INFO_NODE node{};
    node.ID = id;
    std::strncpy(node.SerialNumber, serial, sizeof node.SerialNumber - 1);
    std::strncpy(node.Description, description, sizeof node.Description - 1);
    node.ftHandle = held;
    return node;
}

// The device the block's bridge holds; nullptr when none.
const void* DeviceOf(const ProbeBlock* block) {
    return block->bridge ? block->bridge->Device() : nullptr;
}

// A handle on a fresh block whose platform hands out one prepared
// ScriptedDriver and runs on virtual time.
class ProbeOpening : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = static_cast<JSC_Handle*>(std::calloc(1, sizeof(JSC_Handle)));
        block_ = new ProbeBlock();
        ASSERT_TRUE(handle_ != nullptr && block_ != nullptr);
        InitProbeBlock(block_);
        handle_->block = block_;
        time_.stepNanos = 10000;
        platform_ = Platform{&Factory, this, time_.Source()};
        handle_->platform = &platform_;
        handle_->pinMap.usbVid = kVid;
        handle_->pinMap.usbPid = kPid;
        Prepare();
    }
    void TearDown() override {
        delete next_;
        ForgetHeldDevices(block_);
        delete block_;
        std::free(handle_);
    }

    // The driver the next OpenProbe will get.
    ScriptedDriver* Prepare() {
        delete next_;
        next_ = new ScriptedDriver();
        next_->onCall = [this](const std::string& name) { callTimes_[name] = time_.Micros(); };
        return next_;
    }
    // A probe that answers the synchronisation bytes.
    static void Answering(ScriptedDriver* d) {
        d->responder = [](const std::vector<uint8_t>&, std::deque<uint8_t>& queue) {
            queue.push_back(0xFA);
            queue.push_back(0x87);
        };
    }
    void SetSerial(const char* serial) {
        std::strncpy(handle_->port.podSerial, serial, sizeof handle_->port.podSerial - 1);
    }
    ScriptedDriver* Driver() { return static_cast<ScriptedDriver*>(block_->bridge.get()); }
    size_t Calls(const char* name) {
        const auto& calls = Driver()->calls;
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
    }

    static BridgePtr Factory(void* context, const TimeSource& time, const char* moduleName,
                             const char* libraryDirectory) {
        auto* self = static_cast<ProbeOpening*>(context);
        self->moduleName_ = moduleName;
        self->libraryDirectory_ = libraryDirectory;
        ScriptedDriver* d = self->next_;
        self->next_ = nullptr;
        if (d != nullptr) {
            d->time = time;
        }
        return BridgePtr(d);
    }

    JSC_Handle* handle_ = nullptr;
    ProbeBlock* block_ = nullptr;
    VirtualTime time_;
    Platform platform_{};
    ScriptedDriver* next_ = nullptr;
    std::string moduleName_;
    std::string libraryDirectory_;
    std::map<std::string, uint64_t> callTimes_;  // virtual µs of each call's last use
};

TEST_F(ProbeOpening, NoDeviceFailsAfterOneEnumerationWithoutPause) {
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_PROBE_NOT_FOUND);
    EXPECT_EQ(Calls("CreateDeviceInfoList"), 1u);
    EXPECT_LT(time_.Micros(), 1000u);
    EXPECT_FALSE(ProbeOpen(block_));
    EXPECT_NE(block_->bridge, nullptr);  // kept until the next open or close
    EXPECT_EQ(moduleName_, "linkport3.dll");
    EXPECT_EQ(libraryDirectory_, "..\\bin\\");
}

TEST_F(ProbeOpening, TakesTheFirstMatchingChannelAOpenedByTheRightKey) {
    struct Case {
        const char* name;
        const char* serial;
        uint32_t vid, pid;
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
        int32_t status;
        std::string openedBy;  // empty: no OpenEx
        uint32_t flags;
        FT_HANDLE device;
    };
    const Case cases[] = {
        {"serial picks its channel A",
         "FT77",
         kVid,
         kPid,
         {Node(kWanted, "FT77B", "Probe"), Node(kWanted, "XFT77A", "Probe"),
          Node(kWanted, "FT77A", "Probe")},
         JSC_OK,
         "FT77A",
         FT_OPEN_BY_SERIAL_NUMBER,
         kOpened},
        {"serial with no channel A",
         "FT77",
         kVid,
         kPid,
         {Node(kWanted, "FT77B", "Probe"), Node(kWanted, "FT77", "Probe")},
         JSC_ERR_PROBE_NOT_FOUND,
         "",
         0,
         nullptr},
        {"no serial takes the first A node by description",
         "",
         kVid,
         kPid,
         {Node(kWanted, "S1B", "first"), Node(0x11112222, "S2A", "other"),
          Node(kWanted, "S3A", "Probe B"), Node(kWanted, "S4A", "Probe C")},
         JSC_OK,
         "Probe B",
         FT_OPEN_BY_DESCRIPTION,
         kOpened},
        {"maker's identifier with the mark in lower case",
         "",
         kVid,
         kPid,
         {Node(0x04036010, "V1A", "my vynlite probe")},
         JSC_OK,
         "my vynlite probe",
         FT_OPEN_BY_DESCRIPTION,
         kOpened},
        {"maker's second identifier",
         "",
         kVid,
         kPid,
         {Node(0x04036011, "V1A", "VYNLITE")},
         JSC_OK,
         "VYNLITE",
         FT_OPEN_BY_DESCRIPTION,
         kOpened},
        {"maker's identifier without the mark",
         "",
         kVid,
         kPid,
         {Node(0x04036010, "V1A", "plain bridge")},
         JSC_ERR_PROBE_NOT_FOUND,
         "",
         0,
         nullptr},
        {"maker's identifier configured",
         "",
         0x0403,
         0x6010,
         {Node(0x04036010, "V1A", "plain bridge")},
         JSC_OK,
         "plain bridge",
         FT_OPEN_BY_DESCRIPTION,
         kOpened},
        {"the mark on another product",
         "",
         kVid,
         kPid,
         {Node(0x04036014, "V1A", "VYNLITE")},
         JSC_ERR_PROBE_NOT_FOUND,
         "",
         0,
         nullptr},
        {"a device this process holds is taken as it is",
         "",
         kVid,
         kPid,
         {Node(kWanted, "S1A", "Probe", kHeld)},
         JSC_OK,
         "",
         0,
         kHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block_->bridge.reset();
        std::memset(handle_->port.podSerial, 0, sizeof handle_->port.podSerial);
        SetSerial(c.serial);
        handle_->pinMap.usbVid = c.vid;
        handle_->pinMap.usbPid = c.pid;
        ScriptedDriver* d = Prepare();
        d->devices = c.nodes;
        Answering(d);
        EXPECT_EQ(OpenProbe(handle_), c.status);
        EXPECT_EQ(DeviceOf(block_), c.device);
        EXPECT_EQ(Calls("OpenEx"), c.openedBy.empty() ? 0u : 1u);
        EXPECT_EQ(Driver()->openExArg, c.openedBy);
        EXPECT_EQ(Driver()->openExFlags, c.flags);
    }
}

TEST_F(ProbeOpening, FailedOpenExIsNotFound) {
    next_->devices = {Node(kWanted, "S1A", "Probe")};
    next_->failCall = "OpenEx";
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_PROBE_NOT_FOUND);
    EXPECT_FALSE(ProbeOpen(block_));
    EXPECT_EQ(Calls("ResetDevice"), 0u);
}

TEST_F(ProbeOpening, SetsUpTheBridgeDrainsStaleBytesAndAcceptsASilentProbe) {
    next_->devices = {Node(kWanted, "S1A", "Probe")};
    next_->Reply({1, 2, 3});  // left over from an earlier session
    ASSERT_EQ(OpenProbe(handle_), JSC_OK);
    const std::vector<std::string> setUp = {"CreateDeviceInfoList",
                                            "GetDeviceInfoList",
                                            "OpenEx",
                                            "ResetDevice",
                                            "GetDeviceInfo",
                                            "SetUSBParameters",
                                            "SetChars",
                                            "SetTimeouts",
                                            "SetLatencyTimer",
                                            "SetFlowControl",
                                            "GetQueueStatus",
                                            "Read",
                                            "SetBitMode",
                                            "SetBitMode",
                                            "Write"};
    const auto& calls = Driver()->calls;
    ASSERT_GT(calls.size(), setUp.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + setUp.size()), setUp);
    ASSERT_EQ(Driver()->writes.size(), 1u);
    // The high-speed bridge's clock base for the block's 6 MHz, then the
    // synchronisation.
    EXPECT_EQ(Driver()->writes[0], (std::vector<uint8_t>{0x8B, 0x00, 0x00, 0x00, 0x00, 0x87}));
    EXPECT_TRUE(Driver()->receiveQueue.empty());
    // The mode settles about 0.48 s; silence is accepted after one second.
    EXPECT_GE(callTimes_["Write"] - callTimes_["SetBitMode"], 476000u);
    EXPECT_GE(time_.Micros() - callTimes_["Write"], 999000u);
    EXPECT_LT(time_.Micros() - callTimes_["Write"], 1010000u);
    EXPECT_EQ(block_->deviceClass, 6u);
}

// The open resets the bit mode before it enters MPSSE, and enters it with
// every line an input: nothing is driven until the pin set-up says which
// lines are outputs. The USB transfer sizes are a multiple of 64 bytes,
// as the vendor's library requires, and at its 64 KiB maximum.
TEST_F(ProbeOpening, ResetsTheBitModeThenEntersMpsseWithEveryLineAnInput) {
    next_->devices = {Node(kWanted, "S1A", "Probe")};
    ASSERT_EQ(OpenProbe(handle_), JSC_OK);
    const auto& calls = Driver()->calls;
    const auto& args = Driver()->callArgs;
    ASSERT_EQ(calls.size(), args.size());
    const auto at = [&calls](const char* name) {
        return static_cast<size_t>(std::find(calls.begin(), calls.end(), name) - calls.begin());
    };
    const size_t usb = at("SetUSBParameters");
    const size_t flow = at("SetFlowControl");
    const size_t mode = at("SetBitMode");
    const size_t write = at("Write");
    ASSERT_LT(usb, calls.size());
    EXPECT_EQ(args[usb], (std::vector<uint32_t>{65536, 65536}));
    EXPECT_EQ(args[usb][0] % 64, 0u);
    EXPECT_EQ(args[usb][1] % 64, 0u);
    // Flow control, the look for stale bytes, then the two mode calls, then
    // the synchronisation.
    ASSERT_LT(flow, mode);
    ASSERT_EQ(write, mode + 2);
    EXPECT_EQ(calls[mode + 1], "SetBitMode");
    EXPECT_EQ(args[mode], (std::vector<uint32_t>{0x00, FT_BITMODE_RESET}));
    EXPECT_EQ(args[mode + 1], (std::vector<uint32_t>{0x00, FT_BITMODE_MPSSE}));
}

TEST_F(ProbeOpening, DeviceTypeGivesTheBridgeClass) {
    const std::pair<uint32_t, uint32_t> cases[] = {{6, 6}, {7, 6}, {5, 4}, {8, 4}};
    for (const auto& [type, deviceClass] : cases) {
        block_->bridge.reset();
        ScriptedDriver* d = Prepare();
        d->devices = {Node(kWanted, "S1A", "Probe")};
        d->deviceType = type;
        Answering(d);
        ASSERT_EQ(OpenProbe(handle_), JSC_OK);
        EXPECT_EQ(block_->deviceClass, deviceClass) << type;
    }
}

TEST_F(ProbeOpening, AnUnreadableAnswerCyclesThePortAndTriesAgain) {
    next_->devices = {Node(kWanted, "S1A", "Probe")};
    Answering(next_);
    next_->shortRead = 1;
    block_->tapState = JSC_TAP_RUN_TEST_IDLE;
    ASSERT_EQ(OpenProbe(handle_), JSC_OK);
    EXPECT_EQ(Calls("CyclePort"), 1u);
    EXPECT_EQ(Calls("Close"), 1u);
    EXPECT_EQ(Calls("CreateDeviceInfoList"), 2u);
    EXPECT_GE(callTimes_["CreateDeviceInfoList"] - callTimes_["Close"], 2859000u);
    EXPECT_EQ(block_->tapState, JSC_TAP_UNKNOWN);
    EXPECT_EQ(DeviceOf(block_), kOpened);
}

TEST_F(ProbeOpening, ADeviceThatDoesNotComeBackIsNotFound) {
    ScriptedDriver* d = next_;
    d->devices = {Node(kWanted, "S1A", "Probe")};
    Answering(d);
    d->failCall = "Read";
    d->onCall = [d](const std::string& name) {
        if (name == "CyclePort") {
            d->devices.clear();
        }
    };
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_PROBE_NOT_FOUND);
    EXPECT_EQ(Calls("CreateDeviceInfoList"), 2u);
    EXPECT_FALSE(ProbeOpen(block_));
}

TEST_F(ProbeOpening, FailedSetUpsGiveUpWithinTheSetUpWindow) {
    next_->devices = {Node(kWanted, "S1A", "Probe")};
    next_->failCall = "SetBitMode";
    block_->tapState = JSC_TAP_SHIFT_DR;
    const uint64_t start = time_.Micros();
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_PROBE_SETUP_FAILED);
    EXPECT_LT(time_.Micros() - start, uint64_t{kSetUpWindowMicros});
    // One retry after the pause; a second would start past the window.
    EXPECT_EQ(Calls("CreateDeviceInfoList"), 2u);
    EXPECT_EQ(Calls("CyclePort"), 2u);
    EXPECT_EQ(Calls("Close"), 2u);
    EXPECT_EQ(Calls("Write"), 0u);
    EXPECT_FALSE(ProbeOpen(block_));
    EXPECT_EQ(block_->tapState, JSC_TAP_UNKNOWN);
    EXPECT_NE(block_->bridge, nullptr);
}

TEST_F(ProbeOpening, NoDriverObjectIsNoDriver) {
    delete next_;
    next_ = nullptr;
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_NO_DRIVER);
    EXPECT_EQ(block_->bridge, nullptr);
    EXPECT_FALSE(ProbeOpen(block_));
}

TEST_F(ProbeOpening, ADriverLeftByAFailedOpenIsDestroyedByTheNext) {
    bool firstGone = false;
    next_->destroyed = &firstGone;
    ASSERT_EQ(OpenProbe(handle_), JSC_ERR_PROBE_NOT_FOUND);
    EXPECT_FALSE(firstGone);
    ScriptedDriver* second = Prepare();
    second->devices = {Node(kWanted, "S1A", "Probe")};
    ASSERT_EQ(OpenProbe(handle_), JSC_OK);
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(block_->bridge.get(), second);
}

TEST_F(ProbeOpening, AnOpenProbeIsNotOpenedTwice) {
    next_->devices = {Node(kWanted, "S1A", "Probe")};
    ASSERT_EQ(OpenProbe(handle_), JSC_OK);
    Bridge* driver = block_->bridge.get();
    Prepare();
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(block_->bridge.get(), driver);
    EXPECT_EQ(DeviceOf(block_), kOpened);
    handle_->block = nullptr;
    EXPECT_EQ(OpenProbe(handle_), JSC_ERR_BAD_ARGUMENT);
    handle_->block = block_;
}

TEST_F(ProbeOpening, CloseClearsDeviceAndDriverEvenWhenCloseFails) {
    for (const bool closeFails : {false, true}) {
        SCOPED_TRACE(closeFails);
        bool gone = false;
        ScriptedDriver* d = Prepare();
        d->devices = {Node(kWanted, "S1A", "Probe")};
        d->destroyed = &gone;
        ASSERT_EQ(OpenProbe(handle_), JSC_OK);
        if (closeFails) {
            d->failCall = "Close";
        }
        block_->queue.length = 12;
        EXPECT_EQ(CloseProbe(handle_), closeFails ? JSC_ERR_CLOSE_FAILED : JSC_OK);
        EXPECT_TRUE(gone);
        EXPECT_EQ(block_->bridge, nullptr);
        EXPECT_FALSE(ProbeOpen(block_));
        EXPECT_EQ(block_->queue.length, 0u);
    }
    EXPECT_EQ(CloseProbe(handle_), JSC_ERR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lp3
