// The bridge over libftdi1 (and the libusb-1.0 it brings in), bound at run
// time so that the component loads without either. How each member maps:
//
//   CountDevices,   libusb_get_device_list on the context ftdi_new made,
//   ListDevices     every device of vendor 0x0403 (libftdi's own default
//                   list and the maker's other product ids, such as a
//                   probe's own), libusb_get_device_descriptor, and
//                   ftdi_usb_get_strings for description and serial. Each
//                   channel is listed on its own as the vendor's library
//                   does: serial + "A"/"B"..., description + " A"/" B"...;
//                   single-channel bridges as they are. The channels come
//                   from bcdDevice: 0x0500 and 0x0700 two, 0x0800 four.
//   Open            a fresh enumeration; the first listing whose serial or
//                   description equals the key is opened on its own channel:
//                   ftdi_set_interface, then ftdi_usb_open_dev (libftdi
//                   detaches the kernel's ftdi_sio from that interface).
//                   `held`: an interface this process holds (a process-wide
//                   record, known by bus number, address and channel).
//   Reset           ftdi_usb_reset, then ftdi_tcioflush (ftdi_usb_purge_buffers
//                   where the library is older), and our own buffer emptied
//   IsHighSpeed     ftdi->type is TYPE_2232H or TYPE_4232H
//   HasHighByte     ftdi->type is not TYPE_4232H (its MPSSE channels have
//                   no high byte)
//   Configure       ftdi_read_data_set_chunksize / ftdi_write_data_set_chunksize
//                   65536 (a whole number of 512-byte packets; libftdi keeps
//                   reads to 16384 on Linux itself), ftdi_set_event_char(0, 0),
//                   ftdi_set_error_char(0, 0), usb_write_timeout 5000 ms and a
//                   short usb_read_timeout, ftdi_set_latency_timer(1),
//                   ftdi_setflowctrl(SIO_RTS_CTS_HS)
//   SetMode         ftdi_set_bitmode(0, BITMODE_MPSSE) / (0, BITMODE_RESET):
//                   every line an input until the pin commands set them
//   Write           ftdi_write_data until every byte went
//   Waiting         libftdi keeps no count: what has arrived is read with
//                   ftdi_read_data (one short read) into our own buffer,
//                   whose fill is the answer
//   Buffered        that buffer's fill and what libftdi holds in its own
//                   (readbuffer_remaining), without a USB read
//   Read            from that buffer
//   Receive         short reads into the buffer until exactly the count is
//                   there or the deadline passed on the time base
//   CyclePort       libusb_reset_device on ftdi->usb_dev
//   Close           ftdi_usb_close, ftdi_free
#pragma once

#include "core/probe_block.h"
#include "transport/bridge.h"
#include "transport/timebase.h"

namespace lp3 {

// The name under which the loader finds libftdi1: libftdi1.so.2.
[[nodiscard]] const char* LibftdiLibraryName();

// The bound entry points of one libftdi1; one record per library for the
// whole process.
struct LibftdiEntries;
// One open channel of a bridge: the library's context and our receive
// buffer; process-wide, so that a second block finds it held.
struct LibftdiDevice;

class LibftdiBridge final : public Bridge {
public:
    // libraryName is what the loader is asked for; tests pass a path.
    explicit LibftdiBridge(const TimeSource& time, const char* libraryName = LibftdiLibraryName());
    ~LibftdiBridge() override = default;

    // Binds the library; true when every entry point is there. The members
    // of a bridge that is not bound answer kFailed.
    [[nodiscard]] bool Load();

    [[nodiscard]] BridgeStatus CountDevices(uint32_t* count) override;
    [[nodiscard]] BridgeStatus ListDevices(std::span<BridgeListing> listings,
                                           uint32_t* listed) override;
    [[nodiscard]] BridgeStatus Open(const BridgeListing& listing, OpenBy by,
                                    const char* key) override;
    [[nodiscard]] const void* Device() const override { return device_; }
    [[nodiscard]] BridgeStatus Close() override;
    void CyclePort() override;
    [[nodiscard]] BridgeStatus Reset() override;
    [[nodiscard]] BridgeStatus IsHighSpeed(bool* highSpeed) override;
    [[nodiscard]] BridgeStatus HasHighByte(bool* present) override;
    [[nodiscard]] BridgeStatus Configure() override;
    [[nodiscard]] BridgeStatus SetMode(BridgeMode mode) override;
    [[nodiscard]] BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) override;
    [[nodiscard]] BridgeStatus Waiting(uint32_t* count) override;
    [[nodiscard]] BridgeStatus Buffered(uint32_t* count) override;
    [[nodiscard]] BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) override;
    [[nodiscard]] BridgeStatus Receive(std::span<uint8_t> into, uint32_t limitMicros) override;
    [[nodiscard]] BridgeStatus ReceiveFirst(std::span<uint8_t> into, const TimeSource& time,
                                            uint32_t limitMicros) override;

private:
    // Reads until the buffer holds at least `size` bytes or limitMicros
    // have passed: kOk, kTimedOut, or kNoCount when a read fails.
    [[nodiscard]] BridgeStatus AwaitMissing(uint32_t size, uint32_t limitMicros);

    TimeSource time_;
    const char* libraryName_;
    const LibftdiEntries* entries_ = nullptr;
    LibftdiDevice* device_ = nullptr;
};

// A bound LibftdiBridge; null when the library or one of its entry points
// is missing (or the component was built without libftdi1's header).
[[nodiscard]] BridgePtr CreateLibftdiBridge(const TimeSource& time,
                                            const char* libraryName = LibftdiLibraryName());

}  // namespace lp3
