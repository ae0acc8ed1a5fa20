#include "tests/support/scripted_driver.h"

#include <algorithm>
#include <cstring>

namespace lp3::test {

ScriptedDriver::~ScriptedDriver() {
    if (destroyed != nullptr) {
        *destroyed = true;
    }
}

std::vector<uint8_t> ScriptedDriver::AllWritten() const {
    std::vector<uint8_t> all;
    for (const auto& w : writes) {
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}

void ScriptedDriver::Reply(std::initializer_list<uint8_t> bytes) {
    receiveQueue.insert(receiveQueue.end(), bytes.begin(), bytes.end());
}

bool ScriptedDriver::Enter(const char* name, std::initializer_list<uint32_t> args) {
    calls.emplace_back(name);
    callArgs.emplace_back(args);
    if (onCall) {
        onCall(calls.back());
    }
    if (!failCall.empty() && failCall == name) {
        if (failOnce) {
            failCall.clear();
        }
        return false;
    }
    return true;
}

namespace {

BridgeStatus Answer(bool ok) {
    return ok ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

}  // namespace

BridgeStatus ScriptedDriver::CountDevices(uint32_t* count) {
    const bool ok = Enter("CreateDeviceInfoList");
    if (ok) {
        *count = static_cast<uint32_t>(devices.size());
    }
    return Answer(ok);
}

BridgeStatus ScriptedDriver::ListDevices(std::span<BridgeListing> listings, uint32_t* listed) {
    *listed = 0;
    if (!Enter("GetDeviceInfoList")) {
        return BridgeStatus::kFailed;
    }
    const size_t n = std::min(listings.size(), devices.size());
    for (size_t i = 0; i < n; ++i) {
        const FT_DEVICE_LIST_INFO_NODE& node = devices[i];
        BridgeListing listing{};
        listing.id = node.ID;
        std::memcpy(listing.serial, node.SerialNumber,
                    strnlen(node.SerialNumber, sizeof node.SerialNumber));
        std::memcpy(listing.description, node.Description,
                    strnlen(node.Description, sizeof node.Description));
        listing.held = node.ftHandle;
        listings[i] = listing;
    }
    *listed = static_cast<uint32_t>(n);
    return BridgeStatus::kOk;
}

BridgeStatus ScriptedDriver::Open(const BridgeListing& listing, OpenBy by, const char* key) {
    device_ = nullptr;
    if (listing.held != nullptr) {
        device_ = listing.held;
        return BridgeStatus::kOk;
    }
    openExArg = key != nullptr ? key : "";
    openExFlags = by == OpenBy::kSerial ? FT_OPEN_BY_SERIAL_NUMBER : FT_OPEN_BY_DESCRIPTION;
    if (!Enter("OpenEx")) {
        return BridgeStatus::kFailed;
    }
    device_ = reinterpret_cast<const void*>(0x1000);
    return BridgeStatus::kOk;
}

BridgeStatus ScriptedDriver::Close() {
    device_ = nullptr;
    return Answer(Enter("Close"));
}

void ScriptedDriver::CyclePort() {
    (void)Enter("CyclePort");
}

BridgeStatus ScriptedDriver::Reset() {
    return Answer(Enter("ResetDevice"));
}

BridgeStatus ScriptedDriver::IsHighSpeed(bool* highSpeed) {
    const bool ok = Enter("GetDeviceInfo");
    *highSpeed = ok && (deviceType == FT_DEVICE_2232H || deviceType == FT_DEVICE_4232H);
    return Answer(ok);
}

BridgeStatus ScriptedDriver::HasHighByte(bool* present) {
    // No vendor call: the D2XX bridge answers from what GetDeviceInfo gave.
    *present = deviceType != FT_DEVICE_4232H;
    return BridgeStatus::kOk;
}

BridgeStatus ScriptedDriver::Configure() {
    const bool ok = Enter("SetUSBParameters", {65536, 65536}) && Enter("SetChars") &&
                    Enter("SetTimeouts") && Enter("SetLatencyTimer") && Enter("SetFlowControl");
    return Answer(ok);
}

BridgeStatus ScriptedDriver::SetMode(BridgeMode mode) {
    return Answer(mode == BridgeMode::kMpsse ? Enter("SetBitMode", {0x00, FT_BITMODE_MPSSE})
                                             : Enter("SetBitMode", {0x00, FT_BITMODE_RESET}));
}

BridgeStatus ScriptedDriver::Write(std::span<const uint8_t> bytes, uint32_t* put) {
    *put = 0;
    if (!Enter("Write")) {
        return BridgeStatus::kFailed;
    }
    size_t n = bytes.size();
    if (shortWrite >= 0) {
        n = std::min<size_t>(n, static_cast<size_t>(shortWrite));
        shortWrite = -1;
    }
    writes.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    *put = static_cast<uint32_t>(n);
    if (responder) {
        responder(writes.back(), receiveQueue);
    }
    return Answer(n == bytes.size());
}

BridgeStatus ScriptedDriver::Waiting(uint32_t* count) {
    const bool ok = Enter("GetQueueStatus");
    if (ok) {
        *count = static_cast<uint32_t>(receiveQueue.size());
    }
    return Answer(ok);
}

BridgeStatus ScriptedDriver::Read(std::span<uint8_t> into, uint32_t* got) {
    *got = 0;
    if (!Enter("Read")) {
        return BridgeStatus::kFailed;
    }
    size_t n = std::min(into.size(), receiveQueue.size());
    if (shortRead >= 0) {
        n = std::min<size_t>(n, static_cast<size_t>(shortRead));
        shortRead = -1;
    }
    for (size_t i = 0; i < n; ++i) {
        into[i] = receiveQueue.front();
        receiveQueue.pop_front();
    }
    *got = static_cast<uint32_t>(n);
    return Answer(n == into.size());
}

BridgeStatus ScriptedDriver::Receive(std::span<uint8_t> into, uint32_t limitMicros) {
    return ReceiveByPolling(*this, time, into, limitMicros);
}

}  // namespace lp3::test
