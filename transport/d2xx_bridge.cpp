#include "transport/d2xx_bridge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "transport/bound_libraries.h"

namespace lp3 {

namespace {

// Answered by an operation whose entry point is not bound.
constexpr FT_STATUS kNotBound = 0xFFFFFFFFu;

// The set-up values: USB transfer sizes, no event or error characters, no
// read timeout and a 5 s write timeout, a 1 ms latency timer, RTS/CTS flow
// control, every line of the channel an input when MPSSE starts (the pin
// commands set the directions). The library takes transfer sizes that are
// a multiple of 64 bytes, from 64 bytes to 64 KiB: the largest.
constexpr uint32_t kTransferSize = 65536;
static_assert(kTransferSize % 64 == 0 && kTransferSize <= 65536);
constexpr uint32_t kWriteTimeoutMs = 5000;
constexpr uint8_t kLatencyMs = 1;
constexpr uint16_t kFlowRtsCts = 0x0100;
constexpr uint8_t kAllInputs = 0x00;

[[nodiscard]] BridgeStatus Answer(FT_STATUS status) {
    return status == FT_OK ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

// A vendor entry point called when it is bound, else kNotBound.
template <typename Fn, typename... Args>
[[nodiscard]] FT_STATUS Call(Fn entry, Args... args) {
    return entry != nullptr ? entry(args...) : kNotBound;
}

// A list node as the component sees it: the texts NUL-terminated.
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

template <typename Fn>
[[nodiscard]] bool Bind(LibraryHandle library, const char* name, Fn* entry) {
    *entry = reinterpret_cast<Fn>(FindSymbol(library, name));
    return *entry != nullptr;
}

[[nodiscard]] bool BindAll(LibraryHandle lib, VendorEntries* e) {
    return Bind(lib, "FT_Open", &e->open) && Bind(lib, "FT_OpenEx", &e->openEx) &&
           Bind(lib, "FT_ListDevices", &e->listDevices) && Bind(lib, "FT_Close", &e->close) &&
           Bind(lib, "FT_Read", &e->read) && Bind(lib, "FT_Write", &e->write) &&
           Bind(lib, "FT_SetFlowControl", &e->setFlowControl) &&
           Bind(lib, "FT_ResetDevice", &e->resetDevice) && Bind(lib, "FT_SetChars", &e->setChars) &&
           Bind(lib, "FT_SetTimeouts", &e->setTimeouts) &&
           Bind(lib, "FT_GetQueueStatus", &e->getQueueStatus) &&
           Bind(lib, "FT_SetLatencyTimer", &e->setLatencyTimer) &&
           Bind(lib, "FT_SetBitMode", &e->setBitMode) &&
           Bind(lib, "FT_SetUSBParameters", &e->setUSBParameters) &&
           Bind(lib, "FT_GetDeviceInfo", &e->getDeviceInfo) &&
           Bind(lib, "FT_CreateDeviceInfoList", &e->createDeviceInfoList) &&
           Bind(lib, "FT_GetDeviceInfoList", &e->getDeviceInfoList) &&
           Bind(lib, "FT_CyclePort", &e->cyclePort);
}

// The libraries bound so far (one in the shipped library; tests bind others
// by path).
BoundLibraries<VendorEntries>& ProcessBindings() {
    static BoundLibraries<VendorEntries> bindings;
    return bindings;
}

}  // namespace

bool BindVendorLibrary(const char* libraryName, VendorEntries* entries) {
    if (libraryName == nullptr || entries == nullptr) {
        return false;
    }
    *entries = VendorEntries{};
    const VendorEntries* bound = ProcessBindings().Bind(libraryName, BindAll);
    if (bound == nullptr) {
        return false;
    }
    *entries = *bound;
    return true;
}

D2xxBridge::D2xxBridge(const TimeSource& time, const char* libraryName)
    : time_(time), libraryName_(libraryName) {}

bool D2xxBridge::Load() {
    return BindVendorLibrary(libraryName_, &entries_);
}

BridgeStatus D2xxBridge::CountDevices(uint32_t* count) {
    return Answer(Call(entries_.createDeviceInfoList, count));
}

BridgeStatus D2xxBridge::ListDevices(std::span<BridgeListing> listings, uint32_t* listed) {
    *listed = 0;
    const auto capacity = static_cast<uint32_t>(listings.size());
    std::unique_ptr<FT_DEVICE_LIST_INFO_NODE[]> nodes(new (std::nothrow)
                                                          FT_DEVICE_LIST_INFO_NODE[capacity]);
    if (!nodes) {
        return BridgeStatus::kFailed;
    }
    uint32_t count = capacity;
    if (Call(entries_.getDeviceInfoList, nodes.get(), &count) != FT_OK) {
        return BridgeStatus::kFailed;
    }
    // The list may have shrunk since it was counted; never look past the array.
    count = std::min(count, capacity);
    for (uint32_t i = 0; i < count; ++i) {
        listings[i] = ListingOf(nodes[i]);
    }
    *listed = count;
    return BridgeStatus::kOk;
}

BridgeStatus D2xxBridge::Open(const BridgeListing& listing, OpenBy by, const char* key) {
    device_ = nullptr;
    type_ = kNoType;
    if (listing.held != nullptr) {
        device_ = const_cast<void*>(listing.held);
        return BridgeStatus::kOk;
    }
    const uint32_t flags =
        by == OpenBy::kSerial ? FT_OPEN_BY_SERIAL_NUMBER : FT_OPEN_BY_DESCRIPTION;
    FT_HANDLE opened = nullptr;
    // The vendor declares the key without const; it does not write to it.
    if (Call(entries_.openEx, static_cast<void*>(const_cast<char*>(key)), flags, &opened) !=
            FT_OK ||
        opened == nullptr) {
        return BridgeStatus::kFailed;
    }
    device_ = opened;
    return BridgeStatus::kOk;
}

BridgeStatus D2xxBridge::Close() {
    const FT_STATUS status = Call(entries_.close, device_);
    device_ = nullptr;
    type_ = kNoType;
    return Answer(status);
}

void D2xxBridge::CyclePort() {
    (void)Call(entries_.cyclePort, device_);
}

BridgeStatus D2xxBridge::Reset() {
    return Answer(Call(entries_.resetDevice, device_));
}

BridgeStatus D2xxBridge::IsHighSpeed(bool* highSpeed) {
    uint32_t type = 0;
    const FT_STATUS status =
        Call(entries_.getDeviceInfo, device_, &type, static_cast<uint32_t*>(nullptr),
             static_cast<char*>(nullptr), static_cast<char*>(nullptr), static_cast<void*>(nullptr));
    *highSpeed = type == FT_DEVICE_2232H || type == FT_DEVICE_4232H;
    type_ = status == FT_OK ? type : kNoType;
    return Answer(status);
}

BridgeStatus D2xxBridge::HasHighByte(bool* present) {
    *present = type_ != FT_DEVICE_4232H;
    return type_ != kNoType ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus D2xxBridge::Configure() {
    const FT_HANDLE h = device_;
    const bool ok =
        Call(entries_.setUSBParameters, h, kTransferSize, kTransferSize) == FT_OK &&
        Call(entries_.setChars, h, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0}) == FT_OK &&
        Call(entries_.setTimeouts, h, uint32_t{0}, kWriteTimeoutMs) == FT_OK &&
        Call(entries_.setLatencyTimer, h, kLatencyMs) == FT_OK &&
        Call(entries_.setFlowControl, h, kFlowRtsCts, uint8_t{0}, uint8_t{0}) == FT_OK;
    return ok ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus D2xxBridge::SetMode(BridgeMode mode) {
    if (mode == BridgeMode::kMpsse) {
        return Answer(Call(entries_.setBitMode, device_, kAllInputs, FT_BITMODE_MPSSE));
    }
    return Answer(Call(entries_.setBitMode, device_, kAllInputs, FT_BITMODE_RESET));
}

BridgeStatus D2xxBridge::Write(std::span<const uint8_t> bytes, uint32_t* put) {
    *put = 0;
    const auto count = static_cast<uint32_t>(bytes.size());
    // The vendor declares the buffer without const; it does not write to it.
    const FT_STATUS status =
        Call(entries_.write, device_, static_cast<void*>(const_cast<uint8_t*>(bytes.data())), count,
             put);
    return status == FT_OK && *put == count ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus D2xxBridge::Waiting(uint32_t* count) {
    return Answer(Call(entries_.getQueueStatus, device_, count));
}

BridgeStatus D2xxBridge::Read(std::span<uint8_t> into, uint32_t* got) {
    *got = 0;
    const auto count = static_cast<uint32_t>(into.size());
    const FT_STATUS status =
        Call(entries_.read, device_, static_cast<void*>(into.data()), count, got);
    return status == FT_OK && *got == count ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus D2xxBridge::Receive(std::span<uint8_t> into, uint32_t limitMicros) {
    return ReceiveByPolling(*this, time_, into, limitMicros);
}

BridgePtr CreateD2xxBridge(const TimeSource& time) {
    BridgePtr made(new (std::nothrow) D2xxBridge(time));
    if (!made || !static_cast<D2xxBridge*>(made.get())->Load()) {
        return nullptr;
    }
    return made;
}

}  // namespace lp3
