#include "sim/usb_bus.h"

#include <algorithm>
#include <cstring>

#include "sim/bridge.h"
#include "sim/call_log.h"

namespace lp3::sim {

namespace {

constexpr uint64_t kNanosPerMs = 1000000;
// While the chip holds answers whose packet it has not sent yet, the host
// looks again every microframe.
constexpr uint64_t kMicroframeNanos = 125000;

constexpr uint8_t kRequestTypeMask = 0x60;
constexpr uint8_t kStandard = 0x00;
constexpr uint8_t kVendor = 0x40;
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

constexpr uint8_t kGetStatus = 0;
constexpr uint8_t kClearFeature = 1;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kGetConfiguration = 8;
constexpr uint8_t kSetConfiguration = 9;
constexpr uint8_t kSetInterface = 11;

int CopyAnswer(const std::vector<uint8_t>& answer, const UsbSetup& setup, uint8_t* data,
               size_t* actual) {
    if (answer.empty()) {
        return kUsbErrorPipe;  // the device stalls what it does not have
    }
    const size_t n = std::min<size_t>(answer.size(), setup.length);
    if (n != 0) {
        std::memcpy(data, answer.data(), n);
    }
    *actual = n;
    return kUsbOk;
}

bool IsInRequest(uint8_t request) {
    return request == kSioPollModemStatus || request == kSioGetLatencyTimer ||
           request == kSioReadPins || request == kSioReadEeprom;
}

}  // namespace

int UsbStatusOf(FT_STATUS status) {
    switch (status) {
        case FT_OK:
            return kUsbOk;
        case FT_IO_ERROR:
        case FT_INVALID_HANDLE:
        case FT_DEVICE_NOT_FOUND:
            return kUsbErrorNoDevice;
        case FT_DEVICE_NOT_OPENED:
            return kUsbErrorAccess;
        case FT_INVALID_PARAMETER:
            return kUsbErrorInvalidParam;
        case FT_NOT_SUPPORTED:
            return kUsbErrorNotSupported;
        default:
            return kUsbErrorIo;
    }
}

// ---------------------------------------------------------------------------
// Devices and sessions.

std::vector<size_t> UsbBus::Enumerate() {
    // One enumeration of the World's bus, so a cycled device sits out its
    // enumerations here as it does for the D2XX face.
    uint32_t count = 0;
    std::vector<size_t> found;
    if (world_.CreateDeviceInfoList(&count) != FT_OK || count == 0) {
        return found;
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    if (world_.GetDeviceInfoList(nodes.data(), &count) != FT_OK) {
        return found;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t device = (nodes[i].LocId >> 4) - 1;
        if (std::find(found.begin(), found.end(), device) == found.end()) {
            found.push_back(device);
        }
    }
    return found;
}

bool UsbBus::Listed(size_t device) {
    if (device >= world_.DeviceCount()) {
        return false;
    }
    const Device& d = world_.DeviceAt(device);
    return d.spec.present && d.hiddenFor == 0;
}

UsbIdentity UsbBus::Identity(size_t device) {
    const Device& d = world_.DeviceAt(device);
    return IdentityOf(d.spec, d.channels.size());
}

int UsbBus::OpenChannels(size_t device, DeviceState& state) {
    const size_t channels = world_.DeviceAt(device).channels.size();
    state.handles.clear();
    state.channels.assign(channels, UsbChannelState{});
    for (size_t c = 0; c < channels; ++c) {
        const auto location = static_cast<uintptr_t>((device + 1) << 4 | (c + 1));
        FT_HANDLE handle = nullptr;
        const FT_STATUS status =
            world_.OpenEx(reinterpret_cast<void*>(location), FT_OPEN_BY_LOCATION, &handle);
        if (status != FT_OK) {
            CloseChannels(state);
            return UsbStatusOf(status);
        }
        state.handles.push_back(handle);
        state.channels[c].lastPacketNanos = world_.NowNanos();
    }
    return kUsbOk;
}

void UsbBus::CloseChannels(DeviceState& state) {
    for (FT_HANDLE handle : state.handles) {
        static_cast<void>(world_.Close(handle));
    }
    state.handles.clear();
    state.claims.clear();
}

int UsbBus::Open(size_t device, uint32_t* session) {
    if (!Listed(device)) {
        return kUsbErrorNoDevice;
    }
    DeviceState& state = devices_[device];
    bool dropped = state.handles.empty();
    for (size_t c = 0; c < state.handles.size(); ++c) {
        dropped = dropped || world_.ChannelOf(device, c).openId != IdFromHandle(state.handles[c]);
    }
    if (dropped) {
        // The device left the bus since the last open: sessions on the old
        // handles stay dead, this one starts afresh.
        CloseChannels(state);
        ++state.generation;
        state.opens = 0;
        const int status = OpenChannels(device, state);
        if (status != kUsbOk) {
            return status;
        }
    }
    ++state.opens;
    *session = nextSession_++;
    sessions_[*session] = Session{device, state.generation};
    return kUsbOk;
}

void UsbBus::Close(uint32_t session) {
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        return;
    }
    DeviceState& state = devices_[it->second.device];
    const bool current = it->second.generation == state.generation;
    sessions_.erase(it);
    if (!current) {
        return;
    }
    for (auto claim = state.claims.begin(); claim != state.claims.end();) {
        claim = claim->second == session ? state.claims.erase(claim) : std::next(claim);
    }
    if (--state.opens == 0) {
        CloseChannels(state);
    }
}

int UsbBus::Reach(uint32_t session, DeviceState** state, size_t* device) {
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        return kUsbErrorInvalidParam;
    }
    DeviceState& s = devices_[it->second.device];
    if (it->second.generation != s.generation || s.handles.empty()) {
        return kUsbErrorNoDevice;
    }
    for (size_t c = 0; c < s.handles.size(); ++c) {
        if (world_.ChannelOf(it->second.device, c).openId != IdFromHandle(s.handles[c])) {
            return kUsbErrorNoDevice;  // unplugged or cycled under us
        }
    }
    *state = &s;
    *device = it->second.device;
    return kUsbOk;
}

int UsbBus::DeviceOf(uint32_t session, size_t* device) const {
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        return kUsbErrorInvalidParam;
    }
    *device = it->second.device;
    return kUsbOk;
}

int UsbBus::Claim(uint32_t session, int interface) {
    DeviceState* state = nullptr;
    size_t device = 0;
    const int status = Reach(session, &state, &device);
    if (status != kUsbOk) {
        return status;
    }
    if (interface < 0 || static_cast<size_t>(interface) >= state->handles.size()) {
        return kUsbErrorNotFound;
    }
    const auto it = state->claims.find(interface);
    if (it != state->claims.end() && it->second != session) {
        return kUsbErrorBusy;
    }
    state->claims[interface] = session;
    return kUsbOk;
}

int UsbBus::Release(uint32_t session, int interface) {
    DeviceState* state = nullptr;
    size_t device = 0;
    const int status = Reach(session, &state, &device);
    if (status != kUsbOk) {
        return status;
    }
    const auto it = state->claims.find(interface);
    if (it == state->claims.end() || it->second != session) {
        return kUsbErrorNotFound;
    }
    state->claims.erase(it);
    return kUsbOk;
}

int UsbBus::ResetPort(uint32_t session) {
    DeviceState* state = nullptr;
    size_t device = 0;
    int status = Reach(session, &state, &device);
    for (size_t c = 0; status == kUsbOk && c < state->handles.size(); ++c) {
        status = UsbStatusOf(world_.ResetDevice(state->handles[c]));
        state->channels[c].lastPacketNanos = world_.NowNanos();
    }
    return status;
}

// ---------------------------------------------------------------------------
// Control transfers.

int UsbBus::Control(uint32_t session, const UsbSetup& setup, uint8_t* data, size_t* actual) {
    if (actual == nullptr || (data == nullptr && setup.length != 0)) {
        return kUsbErrorInvalidParam;
    }
    *actual = 0;
    DeviceState* state = nullptr;
    size_t device = 0;
    const int status = Reach(session, &state, &device);
    if (status != kUsbOk) {
        return status;
    }
    switch (setup.requestType & kRequestTypeMask) {
        case kStandard:
            return Standard(Identity(device), setup, data, actual);
        case kVendor:
            return Vendor(device, *state, setup, data, actual);
        default:
            return kUsbErrorPipe;
    }
}

int UsbBus::Standard(const UsbIdentity& id, const UsbSetup& setup, uint8_t* data, size_t* actual) {
    const bool in = (setup.requestType & kDirectionIn) != 0;
    const auto low = static_cast<uint8_t>(setup.value & 0xFF);
    if (in && setup.request == kGetDescriptor) {
        switch (setup.value >> 8) {
            case kUsbDescriptorDevice:
                return CopyAnswer(DeviceDescriptor(id), setup, data, actual);
            case kUsbDescriptorConfig:
                return low == 0 ? CopyAnswer(ConfigDescriptor(id), setup, data, actual)
                                : kUsbErrorPipe;
            case kUsbDescriptorString:
                return CopyAnswer(StringDescriptor(id, low), setup, data, actual);
            default:
                return kUsbErrorPipe;
        }
    }
    if (in && setup.request == kGetStatus) {
        return CopyAnswer({0, 0}, setup, data, actual);
    }
    if (in && setup.request == kGetConfiguration) {
        return CopyAnswer({1}, setup, data, actual);
    }
    if (!in && setup.request == kSetConfiguration) {
        return setup.value <= 1 ? kUsbOk : kUsbErrorPipe;
    }
    if (!in && setup.request == kSetInterface) {
        return setup.value == 0 && setup.index < id.interfaces ? kUsbOk : kUsbErrorPipe;
    }
    if (!in && setup.request == kClearFeature) {
        return kUsbOk;
    }
    return kUsbErrorPipe;
}

int UsbBus::Vendor(size_t device, DeviceState& state, const UsbSetup& setup, uint8_t* data,
                   size_t* actual) {
    const bool in = IsInRequest(setup.request);
    if (setup.requestType != (in ? kVendorIn : kVendorOut)) {
        return kUsbErrorPipe;
    }
    if (setup.request == kSioReadEeprom) {
        // wIndex is the word address here, not the interface.
        const EepromImage image = BuildEeprom(Identity(device));
        const uint16_t word = image[setup.index % kEepromWords];
        return CopyAnswer({static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)},
                          setup, data, actual);
    }
    // The low byte of wIndex names the interface from 1; 0 stands for the
    // first. The baud-rate and flow-control requests carry more in the high
    // byte.
    const size_t port = setup.index & 0xFF;
    const size_t channel = port == 0 ? 0 : port - 1;
    if (channel >= state.handles.size()) {
        return kUsbErrorPipe;
    }
    return in ? VendorIn(device, channel, state, setup, data, actual)
              : VendorOut(device, channel, state, setup);
}

int UsbBus::VendorOut(size_t device, size_t channel, DeviceState& state, const UsbSetup& setup) {
    FT_HANDLE handle = state.handles[channel];
    UsbChannelState& mine = state.channels[channel];
    const ChannelSettings& settings = world_.ChannelOf(device, channel).settings;
    const auto low = static_cast<uint8_t>(setup.value & 0xFF);
    const auto high = static_cast<uint8_t>(setup.value >> 8);
    switch (setup.request) {
        case kSioReset:
            if (setup.value == kSioResetChannel) {
                mine.lastPacketNanos = world_.NowNanos();
                return UsbStatusOf(world_.ResetDevice(handle));
            }
            return Purge(device, channel, state, setup.value);
        case kSioSetModemCtrl:
            mine.modemControl = setup.value;
            return kUsbOk;
        case kSioSetFlowCtrl:
            return UsbStatusOf(world_.SetFlowControl(
                handle, static_cast<uint16_t>(setup.index & 0xFF00), low, high));
        case kSioSetBaudRate:
            mine.baudValue = setup.value;
            mine.baudIndex = setup.index;
            return kUsbOk;
        case kSioSetData:
            mine.dataCharacteristics = setup.value;
            return kUsbOk;
        case kSioSetEventChar:
            return UsbStatusOf(
                world_.SetChars(handle, low, high & 1, settings.errorChar, settings.errorEnable));
        case kSioSetErrorChar:
            return UsbStatusOf(
                world_.SetChars(handle, settings.eventChar, settings.eventEnable, low, high & 1));
        case kSioSetLatencyTimer:
            return UsbStatusOf(world_.SetLatencyTimer(handle, low));
        case kSioSetBitMode:
            return UsbStatusOf(world_.SetBitMode(handle, low, high));
        default:
            return kUsbErrorPipe;
    }
}

int UsbBus::VendorIn(size_t device, size_t channel, DeviceState& /*state*/, const UsbSetup& setup,
                     uint8_t* data, size_t* actual) {
    switch (setup.request) {
        case kSioPollModemStatus:
            return CopyAnswer({kModemStatus0, kModemStatus1}, setup, data, actual);
        case kSioGetLatencyTimer:
            return CopyAnswer({world_.ChannelOf(device, channel).settings.latencyMs}, setup, data,
                              actual);
        case kSioReadPins: {
            // The low byte's levels; a channel without hardware reads its
            // lines high, as undriven inputs with the chip's pull-ups.
            auto* bridge =
                channel == 0 ? dynamic_cast<sim::Bridge*>(world_.Model(device)) : nullptr;
            const uint8_t pins =
                bridge != nullptr ? static_cast<uint8_t>(bridge->LineLevels() & 0xFF) : 0xFF;
            return CopyAnswer({pins}, setup, data, actual);
        }
        default:
            return kUsbErrorPipe;
    }
}

int UsbBus::Purge(size_t device, size_t channel, DeviceState& state, uint16_t what) {
    DeviceModel* model = channel == 0 ? world_.Model(device) : nullptr;
    if (what == kSioPurgeFromHost) {
        if (model != nullptr) {
            model->PurgeCommands();
        }
        return kUsbOk;
    }
    if (what == kSioPurgeToHost) {
        if (model != nullptr) {
            model->PurgeAnswers();
        }
        Channel& c = world_.ChannelOf(device, channel);
        c.rx.clear();
        c.inFlight.clear();
        state.channels[channel].lastPacketNanos = world_.NowNanos();
        return kUsbOk;
    }
    return kUsbErrorPipe;
}

// ---------------------------------------------------------------------------
// Bulk transfers.

int UsbBus::BulkOut(uint32_t session, uint8_t endpoint, const uint8_t* data, size_t n,
                    size_t* actual) {
    if (actual == nullptr || (data == nullptr && n != 0)) {
        return kUsbErrorInvalidParam;
    }
    *actual = 0;
    DeviceState* state = nullptr;
    size_t device = 0;
    int status = Reach(session, &state, &device);
    if (status != kUsbOk) {
        return status;
    }
    size_t interface = 0;
    bool in = false;
    if (!EndpointInterface(Identity(device), endpoint, &interface, &in) || in) {
        return kUsbErrorNotFound;
    }
    while (status == kUsbOk && *actual < n) {
        const auto chunk = static_cast<uint32_t>(std::min<size_t>(n - *actual, UINT32_MAX));
        uint32_t put = 0;
        status = UsbStatusOf(world_.Write(state->handles[interface], data + *actual, chunk, &put));
        *actual += status == kUsbOk ? put : 0;
    }
    ++counts.outTransfers;
    counts.outBytes += *actual;
    return status;
}

void UsbBus::CountIn(const InTransfer& transfer) {
    ++counts.inTransfers;
    counts.inPayloadBytes += transfer.payload;
    counts.emptyInTransfers += transfer.payload == 0 ? 1 : 0;
}

bool UsbBus::Idle(size_t device, size_t channel) {
    DeviceModel* model = channel == 0 ? world_.Model(device) : nullptr;
    const bool chipEmpty = model == nullptr || model->RxAvailable() == 0;
    return chipEmpty && world_.ChannelOf(device, channel).inFlight.empty();
}

uint64_t UsbBus::LatencyNanos(size_t device, size_t channel) {
    const uint8_t ms = world_.ChannelOf(device, channel).settings.latencyMs;
    return std::max<uint64_t>(ms, 1) * kNanosPerMs;
}

void UsbBus::PutStatus(uint8_t* at) const {
    at[0] = kModemStatus0;
    at[1] = kModemStatus1;
}

int UsbBus::TakeData(FT_HANDLE handle, size_t waiting, size_t packetData, InTransfer* t,
                     bool* shortPacket) {
    const size_t header = breakFraming ? 0 : kStatusBytes;
    const size_t room = t->length - t->actual;
    size_t want = std::min(waiting, packetData);
    if (room < header + want) {
        // The packet does not fit what the client asked for: it gets what
        // fits and an overflow, as from a babbling device.
        want = room > header ? room - header : 0;
        t->status = kUsbErrorOverflow;
    }
    if (header != 0 && room >= header) {
        PutStatus(t->buffer + t->actual);
    }
    uint32_t got = 0;
    const FT_STATUS status = world_.Read(handle, t->buffer + t->actual + std::min(header, room),
                                         static_cast<uint32_t>(want), &got);
    if (status != FT_OK) {
        return UsbStatusOf(status);
    }
    t->actual += std::min(header, room) + got;
    t->payload += got;
    *shortPacket = t->status != kUsbOk || got < packetData;
    return kUsbOk;
}

int UsbBus::BulkInStep(uint32_t session, uint8_t endpoint, InTransfer* t) {
    if (t == nullptr || (t->buffer == nullptr && t->length != 0)) {
        return kUsbErrorInvalidParam;
    }
    DeviceState* state = nullptr;
    size_t device = 0;
    const int status = Reach(session, &state, &device);
    if (status != kUsbOk) {
        return status;
    }
    const UsbIdentity id = Identity(device);
    size_t c = 0;
    bool in = false;
    if (!EndpointInterface(id, endpoint, &c, &in) || !in) {
        return kUsbErrorNotFound;
    }
    UsbChannelState& mine = state->channels[c];
    const size_t packetData = id.maxPacket - kStatusBytes;
    while (!t->done) {
        if (t->actual == t->length) {
            t->done = true;
            break;
        }
        uint32_t waiting = 0;
        const FT_STATUS queued = world_.GetQueueStatus(state->handles[c], &waiting);
        if (queued != FT_OK) {
            return UsbStatusOf(queued);
        }
        if (waiting > 0) {
            bool shortPacket = false;
            const int took = TakeData(state->handles[c], waiting, packetData, t, &shortPacket);
            if (took != kUsbOk) {
                return took;
            }
            mine.lastPacketNanos = world_.NowNanos();
            t->done = shortPacket;
            continue;
        }
        if (!Idle(device, c) ||
            world_.NowNanos() < mine.lastPacketNanos + LatencyNanos(device, c)) {
            break;  // nothing reaches the host yet
        }
        // The latency timer ran out with nothing to send: a packet of just
        // the status bytes ends the transfer.
        if (!breakFraming) {
            if (t->length - t->actual < kStatusBytes) {
                t->status = kUsbErrorOverflow;
            } else {
                PutStatus(t->buffer + t->actual);
                t->actual += kStatusBytes;
            }
        }
        mine.lastPacketNanos = world_.NowNanos();
        t->done = true;
    }
    return kUsbOk;
}

uint64_t UsbBus::NextInEvent(uint32_t session, uint8_t endpoint) {
    const uint64_t now = world_.NowNanos();
    DeviceState* state = nullptr;
    size_t device = 0;
    size_t c = 0;
    bool in = false;
    if (Reach(session, &state, &device) != kUsbOk ||
        !EndpointInterface(Identity(device), endpoint, &c, &in) || !in) {
        return now;  // the next step reports it
    }
    const Channel& channel = world_.ChannelOf(device, c);
    if (!channel.rx.empty()) {
        return now;
    }
    uint64_t next = UINT64_MAX;
    if (!channel.inFlight.empty()) {
        next = channel.inFlight.front().arriveNanos;
    } else if (!Idle(device, c)) {
        next = now + kMicroframeNanos;  // the chip sends when its rules say
    }
    if (Idle(device, c)) {
        next = std::min(next, state->channels[c].lastPacketNanos + LatencyNanos(device, c));
    }
    return std::max(next, now);
}

void UsbBus::AdvanceTo(uint64_t nanos) {
    if (nanos > world_.NowNanos()) {
        world_.Advance(nanos - world_.NowNanos());
    }
}

int UsbBus::BulkIn(uint32_t session, uint8_t endpoint, uint8_t* data, size_t length,
                   unsigned timeoutMs, size_t* actual) {
    if (actual == nullptr) {
        return kUsbErrorInvalidParam;
    }
    InTransfer t;
    t.buffer = data;
    t.length = length;
    const uint64_t deadline =
        timeoutMs == 0 ? UINT64_MAX : world_.NowNanos() + uint64_t{timeoutMs} * kNanosPerMs;
    for (;;) {
        const int status = BulkInStep(session, endpoint, &t);
        *actual = t.actual;
        if (status != kUsbOk || t.done) {
            CountIn(t);
            return status != kUsbOk ? status : t.status;
        }
        if (world_.NowNanos() >= deadline) {
            CountIn(t);
            return kUsbErrorTimeout;
        }
        // Never stand still: a step that found nothing moves on a microframe.
        const uint64_t next = std::max(NextInEvent(session, endpoint), world_.NowNanos() + 1000);
        AdvanceTo(std::min(next, deadline));
    }
}

}  // namespace lp3::sim
