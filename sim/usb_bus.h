// The virtual probe's bridge as a USB device: the same World and hardware
// model the D2XX face drives, seen as a libusb client sees the chip. The
// vendor control requests map onto the World's channel calls, bulk OUT
// feeds the channel's engine, bulk IN hands the answers back in packets with
// the chip's two status bytes at the head of each, and the latency timer
// sends a packet of just the status bytes when nothing waits. Time is the
// World's: waiting for a packet moves virtual time on, never real time.
//
// Statuses are libusb's values (0 or negative), so the libusb face passes
// them on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/usb_descriptors.h"
#include "sim/world.h"

namespace lp3::sim {

inline constexpr int kUsbOk = 0;
inline constexpr int kUsbErrorIo = -1;
inline constexpr int kUsbErrorInvalidParam = -2;
inline constexpr int kUsbErrorAccess = -3;
inline constexpr int kUsbErrorNoDevice = -4;
inline constexpr int kUsbErrorNotFound = -5;
inline constexpr int kUsbErrorBusy = -6;
inline constexpr int kUsbErrorTimeout = -7;
inline constexpr int kUsbErrorOverflow = -8;
inline constexpr int kUsbErrorPipe = -9;
inline constexpr int kUsbErrorNotSupported = -12;

// The FTDI vendor requests (request type 0x40 out, 0xC0 in; wIndex low
// byte: interface number + 1).
inline constexpr uint8_t kSioReset = 0x00;
inline constexpr uint8_t kSioSetModemCtrl = 0x01;
inline constexpr uint8_t kSioSetFlowCtrl = 0x02;
inline constexpr uint8_t kSioSetBaudRate = 0x03;
inline constexpr uint8_t kSioSetData = 0x04;
inline constexpr uint8_t kSioPollModemStatus = 0x05;
inline constexpr uint8_t kSioSetEventChar = 0x06;
inline constexpr uint8_t kSioSetErrorChar = 0x07;
inline constexpr uint8_t kSioSetLatencyTimer = 0x09;
inline constexpr uint8_t kSioGetLatencyTimer = 0x0A;
inline constexpr uint8_t kSioSetBitMode = 0x0B;
inline constexpr uint8_t kSioReadPins = 0x0C;
inline constexpr uint8_t kSioReadEeprom = 0x90;
// SIO_RESET values: the whole channel, the bytes from the host not yet run,
// the answers not yet at the host.
inline constexpr uint16_t kSioResetChannel = 0;
inline constexpr uint16_t kSioPurgeFromHost = 1;
inline constexpr uint16_t kSioPurgeToHost = 2;

// The two bytes at the head of every IN packet (and the answer of the
// modem-status request): CTS and DSR high with the low nibble the
// high-speed chips report, then the transmitter empty.
inline constexpr uint8_t kModemStatus0 = 0x32;
inline constexpr uint8_t kModemStatus1 = 0x60;
inline constexpr size_t kStatusBytes = 2;

struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// A bulk IN transfer under way: the bytes that reached its buffer so far.
struct InTransfer {
    uint8_t* buffer = nullptr;
    size_t length = 0;
    size_t actual = 0;
    bool done = false;
    int status = kUsbOk;  // kUsbErrorOverflow when a packet did not fit
    size_t payload = 0;   // of actual, the bytes that were not status bytes
};

// What crossed the bus, for the benchmarks and the tests that judge a
// client's traffic. A bulk IN counts once it has ended, however it ended;
// an empty one carried nothing but status bytes.
struct BulkCounts {
    uint64_t outTransfers = 0;
    uint64_t outBytes = 0;
    uint64_t inTransfers = 0;
    uint64_t inPayloadBytes = 0;
    uint64_t emptyInTransfers = 0;
};

// What a client set on a channel that the World does not keep.
struct UsbChannelState {
    uint16_t modemControl = 0;
    uint16_t baudValue = 0;
    uint16_t baudIndex = 0;
    uint16_t dataCharacteristics = 0;
    // When the host last took a packet from the channel: the latency timer
    // counts from there.
    uint64_t lastPacketNanos = 0;
};

class UsbBus {
public:
    explicit UsbBus(World& world) : world_(world) {}
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // The World's devices on the bus now (plugged in and not sitting out a
    // port cycle), as device indexes.
    [[nodiscard]] std::vector<size_t> Enumerate();
    [[nodiscard]] bool Listed(size_t device);
    [[nodiscard]] UsbIdentity Identity(size_t device);

    // A client's open handle on a device: *session > 0. Every channel of
    // the device is held through the World while any session is open.
    [[nodiscard]] int Open(size_t device, uint32_t* session);
    void Close(uint32_t session);
    [[nodiscard]] int Claim(uint32_t session, int interface);
    [[nodiscard]] int Release(uint32_t session, int interface);
    // Resets the chip (every channel) without leaving the bus.
    [[nodiscard]] int ResetPort(uint32_t session);
    [[nodiscard]] int DeviceOf(uint32_t session, size_t* device) const;

    // A control transfer; data holds setup.length bytes either way, *actual
    // the bytes moved.
    [[nodiscard]] int Control(uint32_t session, const UsbSetup& setup, uint8_t* data,
                              size_t* actual);
    [[nodiscard]] int BulkOut(uint32_t session, uint8_t endpoint, const uint8_t* data, size_t n,
                              size_t* actual);
    // Moves into the transfer every packet that reaches the host by now;
    // done once a short packet ended it or it is full.
    [[nodiscard]] int BulkInStep(uint32_t session, uint8_t endpoint, InTransfer* transfer);
    // Bus time at which BulkInStep may next make progress.
    [[nodiscard]] uint64_t NextInEvent(uint32_t session, uint8_t endpoint);
    // A blocking bulk IN with a timeout in ms (0: none): virtual time moves
    // on until the transfer ends. kUsbErrorTimeout keeps *actual.
    [[nodiscard]] int BulkIn(uint32_t session, uint8_t endpoint, uint8_t* data, size_t length,
                             unsigned timeoutMs, size_t* actual);

    [[nodiscard]] uint64_t NowNanos() const { return world_.NowNanos(); }
    void AdvanceTo(uint64_t nanos);

    // A fault for tests of the clients: the IN packets go without their
    // status bytes.
    bool breakFraming = false;

    BulkCounts counts;
    // A bulk IN transfer ended (completed, timed out, failed or cancelled).
    void CountIn(const InTransfer& transfer);

private:
    struct DeviceState {
        std::vector<FT_HANDLE> handles;  // one per channel, while opens > 0
        std::vector<UsbChannelState> channels;
        uint32_t opens = 0;
        uint32_t generation = 0;
        std::map<int, uint32_t> claims;  // interface -> session
    };
    struct Session {
        size_t device = 0;
        uint32_t generation = 0;
    };

    [[nodiscard]] int OpenChannels(size_t device, DeviceState& state);
    void CloseChannels(DeviceState& state);
    // The session's device state when the session still reaches a device.
    [[nodiscard]] int Reach(uint32_t session, DeviceState** state, size_t* device);
    [[nodiscard]] int Standard(const UsbIdentity& id, const UsbSetup& setup, uint8_t* data,
                               size_t* actual);
    [[nodiscard]] int Vendor(size_t device, DeviceState& state, const UsbSetup& setup,
                             uint8_t* data, size_t* actual);
    [[nodiscard]] int VendorOut(size_t device, size_t channel, DeviceState& state,
                                const UsbSetup& setup);
    [[nodiscard]] int VendorIn(size_t device, size_t channel, DeviceState& state,
                               const UsbSetup& setup, uint8_t* data, size_t* actual);
    [[nodiscard]] int Purge(size_t device, size_t channel, DeviceState& state, uint16_t what);
    // Nothing on its way to the host: no bytes in the chip, none in flight.
    [[nodiscard]] bool Idle(size_t device, size_t channel);
    [[nodiscard]] uint64_t LatencyNanos(size_t device, size_t channel);
    void PutStatus(uint8_t* at) const;
    [[nodiscard]] int TakeData(FT_HANDLE handle, size_t waiting, size_t packetData,
                               InTransfer* transfer, bool* shortPacket);

    World& world_;
    std::map<size_t, DeviceState> devices_;
    std::map<uint32_t, Session> sessions_;
    uint32_t nextSession_ = 1;
};

// The status of a World call as the USB face answers it.
[[nodiscard]] int UsbStatusOf(FT_STATUS status);

}  // namespace lp3::sim
