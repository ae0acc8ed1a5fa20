#include "sim/world.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/bridge.h"

namespace lp3::sim {

namespace {

constexpr size_t kSerialSize = 16;
constexpr size_t kDescriptionSize = 64;

size_t ChannelCount(uint32_t type) {
    return type == FT_DEVICE_4232H ? 4 : 2;
}

bool HighSpeed(uint32_t type) {
    return type == FT_DEVICE_2232H || type == FT_DEVICE_4232H;
}

// Copies text into a fixed field, cut to fit and always terminated.
void CopyField(char* field, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

// Copies text and its terminator, no more: the caller's buffer may be just
// big enough.
void CopyText(char* buffer, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A text argument of FT_OpenEx, read no further than a field's size.
std::string BoundedText(const void* arg, size_t size) {
    const auto* text = static_cast<const char*>(arg);
    return std::string(text, strnlen(text, size));
}

CallRecord Begin(Call call) {
    CallRecord record;
    record.call = call;
    return record;
}

CallRecord Begin(Call call, FT_HANDLE handle) {
    CallRecord record;
    record.call = call;
    record.handle = handle;
    record.hasHandle = true;
    return record;
}

}  // namespace

void DeviceModel::TakeSent(uint64_t nowNanos, uint8_t /*latencyMs*/, std::vector<SentPacket>* out) {
    SentPacket packet;
    packet.sentNanos = nowNanos;
    packet.bytes.resize(RxAvailable());
    packet.bytes.resize(Read(packet.bytes.data(), packet.bytes.size()));
    if (!packet.bytes.empty()) {
        out->push_back(std::move(packet));
    }
}

void DeviceModel::PurgeAnswers() {
    std::vector<uint8_t> away(RxAvailable());
    static_cast<void>(Read(away.data(), away.size()));
}

World::World() = default;
World::~World() = default;

size_t World::AddDevice(const DeviceSpec& spec, std::unique_ptr<DeviceModel> model) {
    auto device = std::make_unique<Device>();
    device->spec = spec;
    device->model = std::move(model);
    if (device->model) {
        // The device joins a bus whose clock is already running.
        device->model->Advance(nanos_);
    }
    for (size_t c = 0; c < ChannelCount(spec.type); ++c) {
        Channel channel;
        const char suffix = static_cast<char>('A' + c);
        channel.serial = spec.serial + suffix;
        channel.description = spec.description + ' ' + suffix;
        device->channels.push_back(std::move(channel));
    }
    devices_.push_back(std::move(device));
    return devices_.size() - 1;
}

sim::Bridge& World::Bridge(size_t device) {
    auto* bridge = dynamic_cast<sim::Bridge*>(Model(device));
    if (bridge == nullptr) {
        throw std::logic_error("device has no bridge model");
    }
    return *bridge;
}

void World::ClearDevices() {
    for (auto& [id, entry] : handles_) {
        entry.stale = true;
    }
    devices_.clear();
    listed_.clear();
    listBuilt_ = false;
}

void World::SetPresent(size_t device, bool present) {
    Device& d = DeviceAt(device);
    if (d.spec.present == present) {
        return;
    }
    d.spec.present = present;
    DropHandles(device);
    if (present && d.model) {
        d.model->Reset();
    }
}

void World::InjectStaleBytes(size_t device, size_t channel, uint32_t count, uint8_t value) {
    Channel& c = ChannelOf(device, channel);
    c.rx.insert(c.rx.end(), count, value);
}

void World::UnplugAfterBytes(size_t device, uint64_t bytes) {
    if (bytes == 0) {
        SetPresent(device, false);
        return;
    }
    DeviceAt(device).unplugAfterBytes = bytes;
}

void World::UnplugAtCycle(size_t device, uint64_t cycles) {
    DeviceModel* model = Model(device);
    if (cycles == 0 || model == nullptr) {
        SetPresent(device, false);
        return;
    }
    model->ScheduleStop(cycles);
}

void World::RaiseFault(size_t device, Fault fault) {
    Bridge(device).RaiseFault(fault);
}

void World::ClearFault(size_t device, Fault fault) {
    Bridge(device).ClearFault(fault);
}

void World::ScheduleFault(size_t device, Fault fault, uint64_t cycles) {
    Bridge(device).ScheduleFault(fault, cycles);
}

FT_STATUS World::Enter(Call call) {
    NoticeStops();
    return CheckCall(faults, call);
}

void World::NoticeStops() {
    for (size_t d = 0; d < devices_.size(); ++d) {
        const Device& device = *devices_[d];
        if (device.spec.present && device.model && device.model->Stopped()) {
            SetPresent(d, false);
        }
    }
}

void World::Advance(uint64_t nanos) {
    nanos_ += nanos;
    for (auto& device : devices_) {
        if (device->model) {
            device->model->Advance(nanos);
        }
    }
}

uint64_t World::ReadClock() {
    ++clockReads_;
    Advance(PaceStep(pace, nanos_ - lastActivity_));
    return nanos_;
}

bool World::Listed(const Device& device) const {
    return device.spec.present && device.hiddenFor == 0;
}

std::vector<World::NodeRef> World::LiveNodes() const {
    std::vector<NodeRef> nodes;
    for (size_t d = 0; d < devices_.size(); ++d) {
        if (!Listed(*devices_[d])) {
            continue;
        }
        for (size_t c = 0; c < devices_[d]->channels.size(); ++c) {
            nodes.push_back(NodeRef{d, c});
        }
    }
    return nodes;
}

FT_DEVICE_LIST_INFO_NODE World::NodeInfo(const NodeRef& node) const {
    const Device& device = *devices_[node.device];
    const Channel& channel = device.channels[node.channel];
    FT_DEVICE_LIST_INFO_NODE info{};
    info.Flags = (channel.openId != 0 ? FT_FLAGS_OPENED : 0) |
                 (HighSpeed(device.spec.type) ? FT_FLAGS_HISPEED : 0);
    info.Type = device.spec.type;
    info.ID = static_cast<uint32_t>(device.spec.vid) << 16 | device.spec.pid;
    info.LocId = static_cast<uint32_t>((node.device + 1) << 4 | (node.channel + 1));
    CopyField(info.SerialNumber, sizeof info.SerialNumber, channel.serial);
    CopyField(info.Description, sizeof info.Description, channel.description);
    info.ftHandle = channel.openId != 0 ? HandleFromId(channel.openId) : nullptr;
    return info;
}

FT_STATUS World::OpenNode(const NodeRef& node, FT_HANDLE* handle) {
    Channel& channel = devices_[node.device]->channels[node.channel];
    if (channel.openId != 0) {
        return FT_DEVICE_NOT_OPENED;
    }
    const uint32_t id = nextId_++;
    handles_[id] = OpenHandle{node.device, node.channel, false};
    channel.openId = id;
    *handle = HandleFromId(id);
    return FT_OK;
}

void World::DropHandles(size_t device) {
    for (auto& [id, entry] : handles_) {
        if (entry.device == device) {
            entry.stale = true;
        }
    }
    for (Channel& channel : devices_[device]->channels) {
        channel.openId = 0;
        channel.rx.clear();
        channel.inFlight.clear();
        channel.settings = ChannelSettings{};
    }
    devices_[device]->unplugAfterBytes.reset();
}

FT_STATUS World::Lookup(FT_HANDLE handle, OpenHandle** entry) {
    const auto it = handles_.find(IdFromHandle(handle));
    if (it == handles_.end() || it->first == 0) {
        return FT_INVALID_HANDLE;
    }
    if (it->second.stale) {
        return FT_IO_ERROR;
    }
    *entry = &it->second;
    return FT_OK;
}

Channel& World::ChannelFor(const OpenHandle& entry) {
    return devices_[entry.device]->channels[entry.channel];
}

void World::Pump(const OpenHandle& entry) {
    Device& device = *devices_[entry.device];
    Channel& channel = ChannelFor(entry);
    DeviceModel* model = device.model.get();
    if (model != nullptr && entry.channel == 0) {
        const uint64_t delay = device.spec.usbDelayNanos.value_or(latency.delayNanos);
        const uint64_t jitter = device.spec.usbJitterNanos.value_or(latency.jitterNanos);
        std::vector<SentPacket> sent;
        if (LinkModelled(delay, jitter)) {
            model->TakeSent(nanos_, channel.settings.latencyMs, &sent);
        } else {
            // Not modelled: everything the chip has is in the queue at once.
            model->DeviceModel::TakeSent(nanos_, channel.settings.latencyMs, &sent);
        }
        for (SentPacket& packet : sent) {
            const uint32_t dropped =
                TakeDroppedAnswers(faults, static_cast<uint32_t>(packet.bytes.size()));
            packet.bytes.erase(packet.bytes.begin(), packet.bytes.begin() + dropped);
            if (packet.bytes.empty()) {
                continue;
            }
            const uint64_t extra = jitter == 0 ? 0 : NextJitter(jitter_, latency.seed, jitter);
            QueueTransfer(channel.inFlight, std::move(packet), delay + extra,
                          TakeTransferFault(faults));
        }
    }
    DeliverArrived(channel.inFlight, nanos_, channel.rx);
}

bool World::Feed(const OpenHandle& entry, const uint8_t* bytes, uint32_t n, uint32_t* fed) {
    Device& device = *devices_[entry.device];
    uint32_t take = n;
    bool leaves = false;
    if (device.unplugAfterBytes) {
        if (*device.unplugAfterBytes <= n) {
            take = static_cast<uint32_t>(*device.unplugAfterBytes);
            leaves = true;
        } else {
            *device.unplugAfterBytes -= n;
        }
    }
    *fed = take;
    DeviceModel* model = device.model.get();
    if (model != nullptr && entry.channel == 0 && take != 0) {
        const uint64_t before = model->NowNanos();
        model->Write(bytes, take);
        const uint64_t spent = model->NowNanos() - before;
        // The rest of the bus lives through the same clock cycles.
        nanos_ += spent;
        for (auto& other : devices_) {
            if (other->model && other->model.get() != model) {
                other->model->Advance(spent);
            }
        }
        if (model->Stopped()) {
            // Pulled off the bus at a cycle: the bytes after it never ran.
            SetPresent(entry.device, false);
            return false;
        }
    }
    if (leaves) {
        SetPresent(entry.device, false);
        return take == n;
    }
    return true;
}

FT_STATUS World::Finish(CallRecord& record, FT_STATUS status) {
    record.status = status;
    if (observer) {
        observer(record);
    }
    if (recordLog) {
        log_.push_back(std::move(record));
    }
    return status;
}

FT_STATUS World::Open(int index, FT_HANDLE* handle) {
    CallRecord record = Begin(Call::Open);
    record.args = {static_cast<uint64_t>(static_cast<uint32_t>(index))};
    FT_STATUS status = Enter(Call::Open);
    if (status != FT_OK) {
        return Finish(record, status);
    }
    if (handle == nullptr) {
        return Finish(record, FT_INVALID_PARAMETER);
    }
    *handle = nullptr;
    const std::vector<NodeRef> nodes = LiveNodes();
    if (index < 0 || static_cast<size_t>(index) >= nodes.size()) {
        return Finish(record, FT_DEVICE_NOT_FOUND);
    }
    status = OpenNode(nodes[static_cast<size_t>(index)], handle);
    record.handle = *handle;
    record.hasHandle = true;
    return Finish(record, status);
}

FT_STATUS World::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    CallRecord record = Begin(Call::OpenEx);
    record.args = {flags};
    const bool byText = flags == FT_OPEN_BY_SERIAL_NUMBER || flags == FT_OPEN_BY_DESCRIPTION;
    if (byText && arg != nullptr) {
        record.text = BoundedText(arg, kDescriptionSize);
    }
    FT_STATUS status = Enter(Call::OpenEx);
    if (status != FT_OK) {
        return Finish(record, status);
    }
    if (handle == nullptr || (byText && arg == nullptr)) {
        return Finish(record, FT_INVALID_PARAMETER);
    }
    *handle = nullptr;
    if (!byText && flags != FT_OPEN_BY_LOCATION) {
        return Finish(record, FT_INVALID_PARAMETER);
    }
    for (const NodeRef& node : LiveNodes()) {
        const Channel& channel = devices_[node.device]->channels[node.channel];
        bool match = false;
        if (flags == FT_OPEN_BY_SERIAL_NUMBER) {
            match = channel.serial == record.text;
        } else if (flags == FT_OPEN_BY_DESCRIPTION) {
            match = channel.description == record.text;
        } else {
            match = NodeInfo(node).LocId == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
        }
        if (match) {
            status = OpenNode(node, handle);
            record.handle = *handle;
            record.hasHandle = true;
            return Finish(record, status);
        }
    }
    return Finish(record, FT_DEVICE_NOT_FOUND);
}

FT_STATUS World::ListDevices(void* arg1, void* arg2, uint32_t flags) {
    CallRecord record = Begin(Call::ListDevices);
    record.args = {flags};
    FT_STATUS status = Enter(Call::ListDevices);
    if (status != FT_OK) {
        return Finish(record, status);
    }
    const std::vector<NodeRef> nodes = LiveNodes();
    const bool wantDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
    const bool wantLocation = (flags & FT_OPEN_BY_LOCATION) != 0;
    auto textOf = [&](const NodeRef& node) {
        const Channel& channel = devices_[node.device]->channels[node.channel];
        return wantDescription ? channel.description : channel.serial;
    };
    if ((flags & FT_LIST_NUMBER_ONLY) != 0) {
        if (arg1 == nullptr) {
            return Finish(record, FT_INVALID_PARAMETER);
        }
        *static_cast<uint32_t*>(arg1) = static_cast<uint32_t>(nodes.size());
        return Finish(record, FT_OK);
    }
    if ((flags & FT_LIST_BY_INDEX) != 0) {
        const auto index = reinterpret_cast<uintptr_t>(arg1);
        if (arg2 == nullptr) {
            return Finish(record, FT_INVALID_PARAMETER);
        }
        if (index >= nodes.size()) {
            return Finish(record, FT_DEVICE_NOT_FOUND);
        }
        if (wantLocation) {
            *static_cast<uint32_t*>(arg2) = NodeInfo(nodes[index]).LocId;
        } else {
            CopyText(static_cast<char*>(arg2), kDescriptionSize, textOf(nodes[index]));
        }
        return Finish(record, FT_OK);
    }
    if ((flags & FT_LIST_ALL) != 0) {
        if (arg1 == nullptr || arg2 == nullptr) {
            return Finish(record, FT_INVALID_PARAMETER);
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (wantLocation) {
                static_cast<uint32_t*>(arg1)[i] = NodeInfo(nodes[i]).LocId;
            } else {
                CopyText(static_cast<char**>(arg1)[i], kDescriptionSize, textOf(nodes[i]));
            }
        }
        *static_cast<uint32_t*>(arg2) = static_cast<uint32_t>(nodes.size());
        return Finish(record, FT_OK);
    }
    return Finish(record, FT_INVALID_PARAMETER);
}

FT_STATUS World::Close(FT_HANDLE handle) {
    CallRecord record = Begin(Call::Close, handle);
    FT_STATUS status = Enter(Call::Close);
    if (status != FT_OK) {
        return Finish(record, status);
    }
    const auto it = handles_.find(IdFromHandle(handle));
    if (it == handles_.end()) {
        return Finish(record, FT_INVALID_HANDLE);
    }
    // A handle whose device went away is still released.
    if (!it->second.stale) {
        ChannelFor(it->second).openId = 0;
    }
    handles_.erase(it);
    return Finish(record, FT_OK);
}

FT_STATUS World::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    CallRecord record = Begin(Call::Read, handle);
    record.args = {count};
    FT_STATUS status = Enter(Call::Read);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = (got == nullptr || (buffer == nullptr && count != 0)) ? FT_INVALID_PARAMETER
                                                                       : Lookup(handle, &entry);
    }
    if (status != FT_OK) {
        return Finish(record, status);
    }
    Pump(*entry);
    Channel& channel = ChannelFor(*entry);
    const auto waiting = static_cast<uint32_t>(std::min<size_t>(channel.rx.size(), UINT32_MAX));
    const uint32_t n = TakeReadLimit(faults, std::min(count, waiting));
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = channel.rx.front();
        channel.rx.pop_front();
    }
    *got = n;
    record.args.push_back(n);
    record.bytes.assign(out, out + n);
    return Finish(record, FT_OK);
}

FT_STATUS World::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* put) {
    CallRecord record = Begin(Call::Write, handle);
    record.args = {count};
    FT_STATUS status = Enter(Call::Write);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = (put == nullptr || (buffer == nullptr && count != 0)) ? FT_INVALID_PARAMETER
                                                                       : Lookup(handle, &entry);
    }
    if (status != FT_OK) {
        return Finish(record, status);
    }
    const uint32_t n = TakeWriteLimit(faults, count);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t fed = 0;
    const bool whole = Feed(*entry, bytes, n, &fed);
    lastActivity_ = nanos_;
    if (fed != 0) {
        record.bytes.assign(bytes, bytes + fed);
    }
    // A device that left during the write fails it; its count is untouched.
    if (!whole) {
        return Finish(record, FT_IO_ERROR);
    }
    if (!entry->stale) {
        Pump(*entry);
    }
    *put = n;
    record.args.push_back(n);
    return Finish(record, FT_OK);
}

FT_STATUS World::SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    CallRecord record = Begin(Call::SetFlowControl, handle);
    record.args = {mode, xon, xoff};
    FT_STATUS status = Enter(Call::SetFlowControl);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        ChannelSettings& s = ChannelFor(*entry).settings;
        s.flowMode = mode;
        s.xon = xon;
        s.xoff = xoff;
    }
    return Finish(record, status);
}

FT_STATUS World::ResetDevice(FT_HANDLE handle) {
    CallRecord record = Begin(Call::ResetDevice, handle);
    FT_STATUS status = Enter(Call::ResetDevice);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        Channel& channel = ChannelFor(*entry);
        DeviceModel* model = devices_[entry->device]->model.get();
        if (model != nullptr && entry->channel == 0) {
            model->Reset();
        }
        channel.rx.clear();
        channel.inFlight.clear();
        channel.settings.bitMask = 0;
        channel.settings.bitMode = 0;
        ++channel.settings.resets;
    }
    return Finish(record, status);
}

FT_STATUS World::SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                          uint8_t errorChar, uint8_t errorEnable) {
    CallRecord record = Begin(Call::SetChars, handle);
    record.args = {eventChar, eventEnable, errorChar, errorEnable};
    FT_STATUS status = Enter(Call::SetChars);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        ChannelSettings& s = ChannelFor(*entry).settings;
        s.eventChar = eventChar;
        s.eventEnable = eventEnable;
        s.errorChar = errorChar;
        s.errorEnable = errorEnable;
    }
    return Finish(record, status);
}

FT_STATUS World::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    CallRecord record = Begin(Call::SetTimeouts, handle);
    record.args = {readMs, writeMs};
    FT_STATUS status = Enter(Call::SetTimeouts);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        ChannelSettings& s = ChannelFor(*entry).settings;
        s.readTimeoutMs = readMs;
        s.writeTimeoutMs = writeMs;
    }
    return Finish(record, status);
}

FT_STATUS World::GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    CallRecord record = Begin(Call::GetQueueStatus, handle);
    FT_STATUS status = Enter(Call::GetQueueStatus);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = waiting == nullptr ? FT_INVALID_PARAMETER : Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        Pump(*entry);
        const size_t n = ChannelFor(*entry).rx.size();
        *waiting = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
        record.args = {*waiting};
    }
    return Finish(record, status);
}

FT_STATUS World::SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    CallRecord record = Begin(Call::SetLatencyTimer, handle);
    record.args = {ms};
    FT_STATUS status = Enter(Call::SetLatencyTimer);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        ChannelFor(*entry).settings.latencyMs = ms;
    }
    return Finish(record, status);
}

FT_STATUS World::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    CallRecord record = Begin(Call::SetBitMode, handle);
    record.args = {mask, mode};
    FT_STATUS status = Enter(Call::SetBitMode);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        ChannelSettings& s = ChannelFor(*entry).settings;
        s.bitMask = mask;
        s.bitMode = mode;
        DeviceModel* model = devices_[entry->device]->model.get();
        if (model != nullptr && entry->channel == 0) {
            model->SetBitMode(mask, mode);
        }
    }
    return Finish(record, status);
}

FT_STATUS World::SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) {
    CallRecord record = Begin(Call::SetUSBParameters, handle);
    record.args = {inSize, outSize};
    FT_STATUS status = Enter(Call::SetUSBParameters);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status == FT_OK) {
        ChannelSettings& s = ChannelFor(*entry).settings;
        s.inTransferSize = inSize;
        s.outTransferSize = outSize;
    }
    return Finish(record, status);
}

FT_STATUS World::GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                               char* description, void* /*reserved*/) {
    CallRecord record = Begin(Call::GetDeviceInfo, handle);
    FT_STATUS status = Enter(Call::GetDeviceInfo);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status != FT_OK) {
        return Finish(record, status);
    }
    const FT_DEVICE_LIST_INFO_NODE info = NodeInfo(NodeRef{entry->device, entry->channel});
    if (type != nullptr) {
        *type = info.Type;
    }
    if (id != nullptr) {
        *id = info.ID;
    }
    if (serial != nullptr) {
        std::memcpy(serial, info.SerialNumber, kSerialSize);
    }
    if (description != nullptr) {
        std::memcpy(description, info.Description, kDescriptionSize);
    }
    record.args = {info.Type, info.ID};
    return Finish(record, FT_OK);
}

FT_STATUS World::CreateDeviceInfoList(uint32_t* count) {
    CallRecord record = Begin(Call::CreateDeviceInfoList);
    FT_STATUS status = Enter(Call::CreateDeviceInfoList);
    if (status == FT_OK && count == nullptr) {
        status = FT_INVALID_PARAMETER;
    }
    if (status != FT_OK) {
        return Finish(record, status);
    }
    // A cycled device sits out this many enumerations before it is back.
    std::vector<bool> hidden(devices_.size());
    for (size_t d = 0; d < devices_.size(); ++d) {
        if (devices_[d]->hiddenFor > 0) {
            --devices_[d]->hiddenFor;
            hidden[d] = true;
        }
    }
    listed_.clear();
    for (const NodeRef& node : LiveNodes()) {
        if (!hidden[node.device]) {
            listed_.push_back(node);
        }
    }
    listBuilt_ = true;
    *count = static_cast<uint32_t>(listed_.size());
    record.args = {*count};
    return Finish(record, FT_OK);
}

FT_STATUS World::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    CallRecord record = Begin(Call::GetDeviceInfoList);
    FT_STATUS status = Enter(Call::GetDeviceInfoList);
    if (status == FT_OK && (nodes == nullptr || count == nullptr)) {
        status = FT_INVALID_PARAMETER;
    }
    if (status != FT_OK) {
        return Finish(record, status);
    }
    if (!listBuilt_) {
        listed_ = LiveNodes();
        listBuilt_ = true;
    }
    // The list is the one the last enumeration built; a non-zero count in
    // is taken as the room of the array, so a list that grew cannot
    // overrun it.
    const uint32_t room = *count;
    record.args = {room};
    size_t n = listed_.size();
    if (room != 0) {
        n = std::min<size_t>(n, room);
    }
    for (size_t i = 0; i < n; ++i) {
        nodes[i] = NodeInfo(listed_[i]);
    }
    *count = static_cast<uint32_t>(n);
    record.args.push_back(*count);
    return Finish(record, FT_OK);
}

FT_STATUS World::CyclePort(FT_HANDLE handle) {
    CallRecord record = Begin(Call::CyclePort, handle);
    FT_STATUS status = Enter(Call::CyclePort);
    OpenHandle* entry = nullptr;
    if (status == FT_OK) {
        status = Lookup(handle, &entry);
    }
    if (status != FT_OK) {
        return Finish(record, status);
    }
    const size_t device = entry->device;
    Device& d = DeviceAt(device);
    // The device drops off the bus and enumerates afresh: every handle on
    // it is dead, the chip starts from reset.
    DropHandles(device);
    d.hiddenFor = cycleHiddenEnumerations;
    ++d.cycles;
    if (d.model) {
        d.model->Reset();
    }
    return Finish(record, FT_OK);
}

}  // namespace lp3::sim
