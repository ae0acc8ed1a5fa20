// The virtual USB bus: devices of the bridge maker, each enumerated as one
// node per channel ("FT1234A", "FT1234B"), answering the D2XX calls as the
// vendor library does for a real dual-channel bridge. Channel A of a device
// carries a hardware model (the bridge with its board and JTAG chain);
// the other channels take writes and never answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/call_log.h"
#include "sim/faults.h"
#include "sim/time.h"
#include "sim/usb_link.h"
#include "transport/d2xx.h"

namespace lp3::sim {

class Bridge;

// What the bus needs of the hardware behind a channel.
class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // Device reset: queues purged, bit mode back to reset.
    virtual void Reset() = 0;
    virtual void SetBitMode(uint8_t mask, uint8_t mode) = 0;
    virtual void Write(const uint8_t* data, size_t n) = 0;
    virtual size_t RxAvailable() const = 0;
    // Answer bytes waiting, whatever the chip's sending rules (the bus reads
    // them this way while it does not model the USB link).
    virtual size_t Read(uint8_t* out, size_t n) = 0;
    // The answer packets the hardware has sent by bus time nowNanos, with
    // the host's latency timer setting. By default everything waiting goes
    // now, in one packet.
    virtual void TakeSent(uint64_t nowNanos, uint8_t latencyMs, std::vector<SentPacket>* out);
    // The purges of the chip's two buffers (the USB face's reset requests):
    // the answers not yet sent towards the host, and the written command
    // bytes not yet run. By default the answers are read away.
    virtual void PurgeAnswers();
    virtual void PurgeCommands() {}
    virtual uint64_t NowNanos() const = 0;
    virtual void Advance(uint64_t nanos) = 0;
    // Stops the hardware once cycles more TCK cycles have run (0: now), as
    // a device pulled off the bus mid-transfer; Stopped() answers true from
    // then until Reset. Hardware without clocks never stops.
    virtual void ScheduleStop(uint64_t cycles) { static_cast<void>(cycles); }
    [[nodiscard]] virtual bool Stopped() const { return false; }
};

struct DeviceSpec {
    uint16_t vid = 0x0403;
    uint16_t pid = 0x6010;
    // Per channel the serial gets the suffix "A", "B"... and the
    // description " A", " B"...
    std::string serial = "FT000001";
    std::string description = "VYNLITE PROBE";
    // 6 the high-speed dual bridge, 4 the older dual bridge, 7 the quad.
    uint32_t type = FT_DEVICE_2232H;
    bool present = true;
    // The USB timing of this device's link; unset: the bus's
    // (World::latency).
    std::optional<uint64_t> usbDelayNanos;
    std::optional<uint64_t> usbJitterNanos;
};

// What the last calls on a channel set, for tests to check.
struct ChannelSettings {
    uint16_t flowMode = 0;
    uint8_t xon = 0;
    uint8_t xoff = 0;
    uint8_t eventChar = 0;
    uint8_t eventEnable = 0;
    uint8_t errorChar = 0;
    uint8_t errorEnable = 0;
    uint32_t readTimeoutMs = 0;
    uint32_t writeTimeoutMs = 0;
    uint8_t latencyMs = 16;
    uint32_t inTransferSize = 4096;
    uint32_t outTransferSize = 4096;
    uint8_t bitMask = 0;
    uint8_t bitMode = 0;
    uint32_t resets = 0;
};

struct Channel {
    std::string serial;
    std::string description;
    ChannelSettings settings;
    // Answer bytes that have reached the host, waiting for FT_Read.
    std::deque<uint8_t> rx;
    // Answer packets the chip sent that have not reached the host yet, in
    // order of arrival.
    std::deque<Transfer> inFlight;
    // Id of the handle this process holds on the channel; 0 when closed.
    uint32_t openId = 0;
};

struct Device {
    DeviceSpec spec;
    std::unique_ptr<DeviceModel> model;  // channel A's hardware, may be null
    std::vector<Channel> channels;
    // Enumerations still to go before a cycled device is listed again.
    uint32_t hiddenFor = 0;
    uint32_t cycles = 0;
    // Bytes still to reach the device before it leaves the bus.
    std::optional<uint64_t> unplugAfterBytes;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Plugs in a device; answers its index.
    size_t AddDevice(const DeviceSpec& spec, std::unique_ptr<DeviceModel> model);
    // Unplugs and forgets every device; handles on them only close.
    void ClearDevices();
    size_t DeviceCount() const { return devices_.size(); }
    Device& DeviceAt(size_t device) { return *devices_.at(device); }
    DeviceModel* Model(size_t device) { return devices_.at(device)->model.get(); }
    // The bridge model on channel A of a device; throws when it has none.
    sim::Bridge& Bridge(size_t device);
    Channel& ChannelOf(size_t device, size_t channel = 0) {
        return devices_.at(device)->channels.at(channel);
    }

    // Bus events. A device that leaves the bus drops out of the list and its
    // open handles fail from then on (closing them still succeeds).
    void SetPresent(size_t device, bool present);
    // Puts count stale bytes into a channel's receive queue now.
    void InjectStaleBytes(size_t device, size_t channel, uint32_t count, uint8_t value = 0xA5);
    // Enumerations a cycled device stays off the list (0: back at the next).
    uint32_t cycleHiddenEnumerations = 0;
    // The device leaves the bus inside a transfer: once bytes more bytes
    // have reached it (the write that carries the last of them answers
    // FT_IO_ERROR when it had more), or at the TCK cycle cycles from now
    // (the write running then answers FT_IO_ERROR; the rest of its bytes
    // never run). SetPresent(device, true) plugs it back in.
    void UnplugAfterBytes(size_t device, uint64_t bytes);
    void UnplugAtCycle(size_t device, uint64_t cycles);

    // Probe conditions on the board behind a device's bridge (throws when
    // the device has none). ScheduleFault raises the fault once cycles more
    // TCK cycles of that bridge have run (0: now), so it can land inside a
    // transfer.
    void RaiseFault(size_t device, Fault fault);
    void ClearFault(size_t device, Fault fault);
    void ScheduleFault(size_t device, Fault fault, uint64_t cycles);

    Faults faults;

    // How answers travel to the host, for devices whose board does not say
    // (SIM.USB_LATENCY_US, SIM.USB_JITTER_US). Off by default: answers are
    // readable at once.
    UsbTiming latency;

    // Every vendor call so far, in order.
    const std::vector<CallRecord>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Off: calls are no longer recorded (the observer still sees them).
    bool recordLog = true;
    std::function<void(const CallRecord&)> observer;

    // Virtual time, shared by every device of the bus.
    uint64_t NowNanos() const { return nanos_; }
    void Advance(uint64_t nanos);
    // One read of the component's clock: moves time on by the pace.
    uint64_t ReadClock();
    uint64_t ClockReads() const { return clockReads_; }
    ClockPace pace;

    // The D2XX calls.
    FT_STATUS Open(int index, FT_HANDLE* handle);
    FT_STATUS OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle);
    FT_STATUS ListDevices(void* arg1, void* arg2, uint32_t flags);
    FT_STATUS Close(FT_HANDLE handle);
    FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got);
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* put);
    FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff);
    FT_STATUS ResetDevice(FT_HANDLE handle);
    FT_STATUS SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                       uint8_t errorEnable);
    FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
    FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* waiting);
    FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t ms);
    FT_STATUS SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode);
    FT_STATUS SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize);
    FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                            char* description, void* reserved);
    FT_STATUS CreateDeviceInfoList(uint32_t* count);
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count);
    FT_STATUS CyclePort(FT_HANDLE handle);

private:
    struct NodeRef {
        size_t device;
        size_t channel;
    };
    struct OpenHandle {
        size_t device;
        size_t channel;
        bool stale;  // the device left the bus or was cycled
    };

    // Every call starts here: a device whose hardware stopped (pulled off
    // the bus at a cycle) leaves the bus, then the armed faults are counted.
    [[nodiscard]] FT_STATUS Enter(Call call);
    void NoticeStops();
    std::vector<NodeRef> LiveNodes() const;
    bool Listed(const Device& device) const;
    FT_DEVICE_LIST_INFO_NODE NodeInfo(const NodeRef& node) const;
    FT_STATUS OpenNode(const NodeRef& node, FT_HANDLE* handle);
    void DropHandles(size_t device);
    // Looks the handle up; the status for a handle that is unknown or stale.
    FT_STATUS Lookup(FT_HANDLE handle, OpenHandle** entry);
    Channel& ChannelFor(const OpenHandle& entry);
    // Puts the answers the hardware has sent on their way (losing the ones
    // a fault drops) and moves those that have arrived into the queue.
    void Pump(const OpenHandle& entry);
    // Feeds written bytes to a device; false when it left the bus before it
    // took them all (*fed: how many it took).
    [[nodiscard]] bool Feed(const OpenHandle& entry, const uint8_t* bytes, uint32_t n,
                            uint32_t* fed);
    FT_STATUS Finish(CallRecord& record, FT_STATUS status);

    std::vector<std::unique_ptr<Device>> devices_;
    std::map<uint32_t, OpenHandle> handles_;
    uint32_t nextId_ = 1;
    // The list the last FT_CreateDeviceInfoList built.
    std::vector<NodeRef> listed_;
    bool listBuilt_ = false;
    std::vector<CallRecord> log_;
    JitterSource jitter_;
    uint64_t nanos_ = 0;
    uint64_t lastActivity_ = 0;
    uint64_t clockReads_ = 0;
};

}  // namespace lp3::sim
