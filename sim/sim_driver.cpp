#include "sim/sim_driver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sim/time.h"

namespace lp3::sim {

namespace {

[[nodiscard]] BridgeStatus Answer(FT_STATUS status) {
    return status == FT_OK ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeListing ListingOf(const FT_DEVICE_LIST_INFO_NODE& node) {
    BridgeListing listing{};
    listing.id = node.ID;
    std::memcpy(listing.serial, node.SerialNumber,
                strnlen(node.SerialNumber, sizeof node.SerialNumber));
    std::memcpy(listing.description, node.Description,
                strnlen(node.Description, sizeof node.Description));
    listing.held = node.ftHandle;
    return listing;
}

}  // namespace

SimDriver::SimDriver(World& world) : world_(world), time_(WorldTime(world)) {}

BridgeStatus SimDriver::CountDevices(uint32_t* count) {
    return Answer(world_.CreateDeviceInfoList(count));
}

BridgeStatus SimDriver::ListDevices(std::span<BridgeListing> listings, uint32_t* listed) {
    *listed = 0;
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(listings.size());
    auto count = static_cast<uint32_t>(nodes.size());
    if (world_.GetDeviceInfoList(nodes.data(), &count) != FT_OK) {
        return BridgeStatus::kFailed;
    }
    count = std::min(count, static_cast<uint32_t>(nodes.size()));
    for (uint32_t i = 0; i < count; ++i) {
        listings[i] = ListingOf(nodes[i]);
    }
    *listed = count;
    return BridgeStatus::kOk;
}

BridgeStatus SimDriver::Open(const BridgeListing& listing, OpenBy by, const char* key) {
    device_ = nullptr;
    type_ = kNoType;
    if (listing.held != nullptr) {
        device_ = const_cast<void*>(listing.held);
        return BridgeStatus::kOk;
    }
    const uint32_t flags =
        by == OpenBy::kSerial ? FT_OPEN_BY_SERIAL_NUMBER : FT_OPEN_BY_DESCRIPTION;
    FT_HANDLE opened = nullptr;
    if (world_.OpenEx(const_cast<char*>(key), flags, &opened) != FT_OK || opened == nullptr) {
        return BridgeStatus::kFailed;
    }
    device_ = opened;
    return BridgeStatus::kOk;
}

BridgeStatus SimDriver::Close() {
    const FT_STATUS status = world_.Close(device_);
    device_ = nullptr;
    type_ = kNoType;
    return Answer(status);
}

void SimDriver::CyclePort() {
    (void)world_.CyclePort(device_);
}

BridgeStatus SimDriver::Reset() {
    return Answer(world_.ResetDevice(device_));
}

BridgeStatus SimDriver::IsHighSpeed(bool* highSpeed) {
    uint32_t type = 0;
    const FT_STATUS status =
        world_.GetDeviceInfo(device_, &type, nullptr, nullptr, nullptr, nullptr);
    *highSpeed = type == FT_DEVICE_2232H || type == FT_DEVICE_4232H;
    type_ = status == FT_OK ? type : kNoType;
    return Answer(status);
}

BridgeStatus SimDriver::HasHighByte(bool* present) {
    *present = type_ != FT_DEVICE_4232H;
    return type_ != kNoType ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus SimDriver::Configure() {
    const FT_HANDLE h = device_;
    const bool ok =
        world_.SetUSBParameters(h, 65536, 65536) == FT_OK &&
        world_.SetChars(h, 0, 0, 0, 0) == FT_OK && world_.SetTimeouts(h, 0, 5000) == FT_OK &&
        world_.SetLatencyTimer(h, 1) == FT_OK && world_.SetFlowControl(h, 0x0100, 0, 0) == FT_OK;
    return ok ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus SimDriver::SetMode(BridgeMode mode) {
    if (mode == BridgeMode::kMpsse) {
        return Answer(world_.SetBitMode(device_, 0x00, FT_BITMODE_MPSSE));
    }
    return Answer(world_.SetBitMode(device_, 0x00, FT_BITMODE_RESET));
}

BridgeStatus SimDriver::Write(std::span<const uint8_t> bytes, uint32_t* put) {
    *put = 0;
    const auto count = static_cast<uint32_t>(bytes.size());
    const FT_STATUS status = world_.Write(device_, bytes.data(), count, put);
    return status == FT_OK && *put == count ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus SimDriver::Waiting(uint32_t* count) {
    return Answer(world_.GetQueueStatus(device_, count));
}

BridgeStatus SimDriver::Read(std::span<uint8_t> into, uint32_t* got) {
    *got = 0;
    const auto count = static_cast<uint32_t>(into.size());
    const FT_STATUS status = world_.Read(device_, into.data(), count, got);
    return status == FT_OK && *got == count ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus SimDriver::Receive(std::span<uint8_t> into, uint32_t limitMicros) {
    return ReceiveByPolling(*this, time_, into, limitMicros);
}

BridgePtr CreateSimDriver(void* world, const TimeSource& time, const char* /*moduleName*/,
                          const char* /*libraryDirectory*/) {
    if (world == nullptr) {
        return nullptr;
    }
    return BridgePtr(new (std::nothrow) SimDriver(*static_cast<World*>(world), time));
}

Platform SimPlatform(World& world) {
    return Platform{&CreateSimDriver, &world, WorldTime(world)};
}

}  // namespace lp3::sim
