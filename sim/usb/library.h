// The state behind the libusb face: one World and its USB bus for the whole
// process, the board from LP3SIM_BOARD as the D2XX face reads it, and the
// asynchronous transfers waiting for the client's event handling. Every
// entry point holds the lock; it is recursive because completion callbacks
// run under it and may submit again.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <deque>
#include <mutex>

#include "sim/usb_bus.h"
#include "sim/world.h"

struct libusb_context {
    int debugLevel = 0;
};

struct libusb_device {
    int refs = 1;
    size_t index = 0;  // the World's device
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
    uint32_t session = 0;
};

namespace lp3::usbface {

struct Library {
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::recursive_mutex lock;
    sim::World world;
    sim::UsbBus bus{world};
    libusb_context defaultContext;
    // Readable while transfers wait, so a client polling it calls in.
    int eventFd = -1;
    std::deque<libusb_transfer*> pending;
};

Library& Lib();

// libusb's answer for a bus status inside a transfer.
[[nodiscard]] libusb_transfer_status TransferStatusOf(int status);

}  // namespace lp3::usbface
