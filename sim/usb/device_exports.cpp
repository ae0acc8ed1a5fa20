// The libusb face of the virtual USB bus: library set-up, the device list,
// descriptors, opening and claiming, synchronous transfers and the calls
// the chip has nothing for. Written from libusb's documentation; every
// function libusb.h declares is exported (transfers and event handling in
// transfer_exports.cpp).
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/bridge.h"
#include "sim/device.h"
#include "sim/faults.h"
#include "sim/usb/library.h"

#define LP3USB_API extern "C" __attribute__((visibility("default")))

namespace lp3::usbface {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

bool EnvOn(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

sim::UsbIdentity IdentityOf(libusb_device* dev) {
    return Lib().bus.Identity(dev->index);
}

uint16_t Le16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// A configuration descriptor tree as libusb hands it out, owned here until
// the client frees it.
struct ConfigTree {
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<libusb_interface_descriptor> alternates;
    std::vector<libusb_endpoint_descriptor> endpoints;
};
std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigTree>>& Trees() {
    static std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigTree>> trees;
    return trees;
}

libusb_endpoint_descriptor EndpointFrom(const uint8_t* d) {
    libusb_endpoint_descriptor e{};
    e.bLength = d[0];
    e.bDescriptorType = d[1];
    e.bEndpointAddress = d[2];
    e.bmAttributes = d[3];
    e.wMaxPacketSize = Le16(d + 4);
    e.bInterval = d[6];
    return e;
}

libusb_interface_descriptor AlternateFrom(const uint8_t* d) {
    libusb_interface_descriptor a{};
    a.bLength = d[0];
    a.bDescriptorType = d[1];
    a.bInterfaceNumber = d[2];
    a.bAlternateSetting = d[3];
    a.bNumEndpoints = d[4];
    a.bInterfaceClass = d[5];
    a.bInterfaceSubClass = d[6];
    a.bInterfaceProtocol = d[7];
    a.iInterface = d[8];
    return a;
}

// Builds the tree from the bytes the device sends for its configuration:
// every interface has one alternate setting and its endpoints follow it.
std::unique_ptr<ConfigTree> ParseConfig(const std::vector<uint8_t>& bytes) {
    auto tree = std::make_unique<ConfigTree>();
    libusb_config_descriptor& c = tree->config;
    c.bLength = bytes[0];
    c.bDescriptorType = bytes[1];
    c.wTotalLength = Le16(&bytes[2]);
    c.bNumInterfaces = bytes[4];
    c.bConfigurationValue = bytes[5];
    c.iConfiguration = bytes[6];
    c.bmAttributes = bytes[7];
    c.MaxPower = bytes[8];
    std::vector<size_t> firstEndpoint;
    for (size_t at = bytes[0]; at + 1 < bytes.size(); at += bytes[at]) {
        if (bytes[at + 1] == sim::kUsbDescriptorInterface) {
            tree->alternates.push_back(AlternateFrom(&bytes[at]));
            firstEndpoint.push_back(tree->endpoints.size());
        } else if (bytes[at + 1] == sim::kUsbDescriptorEndpoint) {
            tree->endpoints.push_back(EndpointFrom(&bytes[at]));
        }
    }
    tree->interfaces.resize(tree->alternates.size());
    for (size_t i = 0; i < tree->alternates.size(); ++i) {
        tree->alternates[i].endpoint = &tree->endpoints[firstEndpoint[i]];
        tree->interfaces[i].altsetting = &tree->alternates[i];
        tree->interfaces[i].num_altsetting = 1;
    }
    c.interface = tree->interfaces.data();
    return tree;
}

int HandOutConfig(libusb_device* dev, uint8_t index, libusb_config_descriptor** config) {
    if (dev == nullptr || config == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (index != 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    Guard guard(Lib().lock);
    std::unique_ptr<ConfigTree> tree = ParseConfig(sim::ConfigDescriptor(IdentityOf(dev)));
    *config = &tree->config;
    Trees()[*config] = std::move(tree);
    return LIBUSB_SUCCESS;
}

struct ErrorText {
    int code;
    const char* name;
    const char* text;
};
constexpr ErrorText kErrors[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/Output Error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE",
     "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED", "Operation not supported"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
};

const ErrorText* FindError(int code) {
    for (const ErrorText& e : kErrors) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

// The TCK cycles every bridge on the bus has run.
uint64_t TckCycles(sim::World& world) {
    uint64_t cycles = 0;
    for (size_t device = 0; device < world.DeviceCount(); ++device) {
        if (const auto* bridge = dynamic_cast<const sim::Bridge*>(world.Model(device))) {
            cycles += bridge->TckCycles();
        }
    }
    return cycles;
}

}  // namespace

Library::Library() {
    world.recordLog = false;
    world.latency.delayNanos = sim::kTypicalUsbDelayNanos;
    const char* board = std::getenv("LP3SIM_BOARD");
    if (board != nullptr && *board != '\0') {
        std::string text;
        std::string error;
        if (sim::ReadBoardFile(board, &text, &error)) {
            static_cast<void>(sim::AddBoard(world, text, &error));
        }
    }
    // Test knobs: packets without their status bytes, and a device that
    // leaves the bus once so many written bytes have reached it.
    bus.breakFraming = EnvOn("LP3SIM_USB_BREAK_FRAMING");
    const char* unplug = std::getenv("LP3SIM_USB_UNPLUG_AFTER_BYTES");
    if (unplug != nullptr && *unplug != '\0' && world.DeviceCount() > 0) {
        world.UnplugAfterBytes(0, std::strtoull(unplug, nullptr, 0));
    }
    eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Library::~Library() {
    // LP3USB_COUNTS_FILE: the bus's traffic of the whole process and the
    // TCK cycles it clocked, one line appended at exit, for benchmarks that
    // run a client as a program.
    const char* countsFile = std::getenv("LP3USB_COUNTS_FILE");
    if (countsFile != nullptr && *countsFile != '\0') {
        if (FILE* f = std::fopen(countsFile, "a")) {
            const sim::BulkCounts& c = bus.counts;
            std::fprintf(f,
                         "bulk_out %llu out_bytes %llu bulk_in %llu in_payload %llu empty_in %llu "
                         "bus_us %llu tck_cycles %llu\n",
                         static_cast<unsigned long long>(c.outTransfers),
                         static_cast<unsigned long long>(c.outBytes),
                         static_cast<unsigned long long>(c.inTransfers),
                         static_cast<unsigned long long>(c.inPayloadBytes),
                         static_cast<unsigned long long>(c.emptyInTransfers),
                         static_cast<unsigned long long>(world.NowNanos() / 1000u),
                         static_cast<unsigned long long>(TckCycles(world)));
            std::fclose(f);
        }
    }
    if (eventFd >= 0) {
        close(eventFd);
    }
}

Library& Lib() {
    static Library library;
    return library;
}

}  // namespace lp3::usbface

using lp3::usbface::Guard;
using lp3::usbface::Lib;

// ---------------------------------------------------------------------------
// Library set-up and messages.

LP3USB_API int libusb_init(libusb_context** ctx) {
    Lib();
    if (ctx != nullptr) {
        *ctx = new libusb_context();
    }
    return LIBUSB_SUCCESS;
}

LP3USB_API void libusb_exit(libusb_context* ctx) {
    if (ctx != nullptr && ctx != &Lib().defaultContext) {
        delete ctx;
    }
}

namespace {
void SetDebug(libusb_context* ctx, int level) {
    (ctx != nullptr ? ctx : &Lib().defaultContext)->debugLevel = level;
}
}  // namespace

LP3USB_API void libusb_set_debug(libusb_context* ctx, int level) {
    SetDebug(ctx, level);
}

LP3USB_API void libusb_set_log_cb(libusb_context* /*ctx*/, libusb_log_cb /*cb*/, int /*mode*/) {
    // Nothing is logged, so no callback is ever called.
}

// libusb.h gives the option as an enum before the variadic part; clang
// warns about va_start after such a parameter, which is what the signature
// asks for.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
LP3USB_API int libusb_set_option(libusb_context* ctx, enum libusb_option option, ...) {
    switch (option) {
        case LIBUSB_OPTION_LOG_LEVEL: {
            va_list args;
            va_start(args, option);
            SetDebug(ctx, va_arg(args, int));
            va_end(args);
            return LIBUSB_SUCCESS;
        }
        case LIBUSB_OPTION_NO_DEVICE_DISCOVERY:
            return LIBUSB_SUCCESS;
        case LIBUSB_OPTION_USE_USBDK:
            return LIBUSB_ERROR_NOT_SUPPORTED;
        default:
            return LIBUSB_ERROR_INVALID_PARAM;
    }
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

LP3USB_API const struct libusb_version* libusb_get_version(void) {
    static const libusb_version version = {1, 0, 26, 0, "", "virtual USB bus of the probe model"};
    return &version;
}

LP3USB_API int libusb_has_capability(uint32_t capability) {
    return capability == LIBUSB_CAP_HAS_CAPABILITY ? 1 : 0;
}

LP3USB_API const char* libusb_error_name(int errcode) {
    const auto* e = lp3::usbface::FindError(errcode);
    return e != nullptr ? e->name : "**UNKNOWN**";
}

LP3USB_API const char* libusb_strerror(int errcode) {
    const auto* e = lp3::usbface::FindError(errcode);
    return e != nullptr ? e->text : "Unknown error";
}

LP3USB_API int libusb_setlocale(const char* locale) {
    if (locale == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    return std::strncmp(locale, "en", 2) == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// The device list.

LP3USB_API ssize_t libusb_get_device_list(libusb_context* /*ctx*/, libusb_device*** list) {
    if (list == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    const std::vector<size_t> devices = Lib().bus.Enumerate();
    auto** out = static_cast<libusb_device**>(std::calloc(devices.size() + 1, sizeof(void*)));
    if (out == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        out[i] = new libusb_device();
        out[i]->index = devices[i];
    }
    *list = out;
    return static_cast<ssize_t>(devices.size());
}

LP3USB_API libusb_device* libusb_ref_device(libusb_device* dev) {
    if (dev != nullptr) {
        Guard guard(Lib().lock);
        ++dev->refs;
    }
    return dev;
}

LP3USB_API void libusb_unref_device(libusb_device* dev) {
    if (dev == nullptr) {
        return;
    }
    Guard guard(Lib().lock);
    if (--dev->refs == 0) {
        delete dev;
    }
}

LP3USB_API void libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (list == nullptr) {
        return;
    }
    for (libusb_device** d = list; unref_devices != 0 && *d != nullptr; ++d) {
        libusb_unref_device(*d);
    }
    std::free(list);
}

LP3USB_API uint8_t libusb_get_bus_number(libusb_device* /*dev*/) {
    return 1;
}

LP3USB_API uint8_t libusb_get_port_number(libusb_device* dev) {
    return dev != nullptr ? static_cast<uint8_t>(dev->index + 1) : 0;
}

LP3USB_API uint8_t libusb_get_device_address(libusb_device* dev) {
    // Address 1 is the root hub's.
    return dev != nullptr ? static_cast<uint8_t>(dev->index + 2) : 0;
}

LP3USB_API int libusb_get_port_numbers(libusb_device* dev, uint8_t* port_numbers,
                                       int port_numbers_len) {
    if (dev == nullptr || port_numbers == nullptr || port_numbers_len <= 0) {
        return port_numbers_len <= 0 ? LIBUSB_ERROR_OVERFLOW : LIBUSB_ERROR_INVALID_PARAM;
    }
    port_numbers[0] = libusb_get_port_number(dev);
    return 1;
}

LP3USB_API int libusb_get_port_path(libusb_context* /*ctx*/, libusb_device* dev, uint8_t* path,
                                    uint8_t path_length) {
    return libusb_get_port_numbers(dev, path, path_length);
}

LP3USB_API libusb_device* libusb_get_parent(libusb_device* /*dev*/) {
    return nullptr;  // the root hub is not listed
}

LP3USB_API int libusb_get_device_speed(libusb_device* dev) {
    if (dev == nullptr) {
        return LIBUSB_SPEED_UNKNOWN;
    }
    Guard guard(Lib().lock);
    const bool high = lp3::usbface::IdentityOf(dev).highSpeed;
    return high ? static_cast<int>(LIBUSB_SPEED_HIGH) : static_cast<int>(LIBUSB_SPEED_FULL);
}

LP3USB_API int libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) {
    if (dev == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    const lp3::sim::UsbIdentity id = lp3::usbface::IdentityOf(dev);
    size_t interface = 0;
    bool in = false;
    if (!lp3::sim::EndpointInterface(id, endpoint, &interface, &in)) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    return id.maxPacket;
}

LP3USB_API int libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint) {
    return libusb_get_max_packet_size(dev, endpoint);
}

// ---------------------------------------------------------------------------
// Descriptors.

LP3USB_API int libusb_get_device_descriptor(libusb_device* dev,
                                            struct libusb_device_descriptor* desc) {
    if (dev == nullptr || desc == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    const std::vector<uint8_t> d = lp3::sim::DeviceDescriptor(lp3::usbface::IdentityOf(dev));
    desc->bLength = d[0];
    desc->bDescriptorType = d[1];
    desc->bcdUSB = lp3::usbface::Le16(&d[2]);
    desc->bDeviceClass = d[4];
    desc->bDeviceSubClass = d[5];
    desc->bDeviceProtocol = d[6];
    desc->bMaxPacketSize0 = d[7];
    desc->idVendor = lp3::usbface::Le16(&d[8]);
    desc->idProduct = lp3::usbface::Le16(&d[10]);
    desc->bcdDevice = lp3::usbface::Le16(&d[12]);
    desc->iManufacturer = d[14];
    desc->iProduct = d[15];
    desc->iSerialNumber = d[16];
    desc->bNumConfigurations = d[17];
    return LIBUSB_SUCCESS;
}

LP3USB_API int libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                            struct libusb_config_descriptor** config) {
    return lp3::usbface::HandOutConfig(dev, config_index, config);
}

LP3USB_API int libusb_get_active_config_descriptor(libusb_device* dev,
                                                   struct libusb_config_descriptor** config) {
    return lp3::usbface::HandOutConfig(dev, 0, config);
}

LP3USB_API int libusb_get_config_descriptor_by_value(libusb_device* dev,
                                                     uint8_t bConfigurationValue,
                                                     struct libusb_config_descriptor** config) {
    return bConfigurationValue == 1 ? lp3::usbface::HandOutConfig(dev, 0, config)
                                    : LIBUSB_ERROR_NOT_FOUND;
}

LP3USB_API void libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    if (config != nullptr) {
        Guard guard(Lib().lock);
        lp3::usbface::Trees().erase(config);
    }
}

// The chip is a USB 2.0 device without a BOS descriptor or SuperSpeed
// companions: these find nothing.
LP3USB_API int libusb_get_ss_endpoint_companion_descriptor(
    libusb_context* /*ctx*/, const struct libusb_endpoint_descriptor* /*endpoint*/,
    struct libusb_ss_endpoint_companion_descriptor** ep_comp) {
    if (ep_comp != nullptr) {
        *ep_comp = nullptr;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

LP3USB_API void libusb_free_ss_endpoint_companion_descriptor(
    struct libusb_ss_endpoint_companion_descriptor* /*ep_comp*/) {}

LP3USB_API int libusb_get_bos_descriptor(libusb_device_handle* dev_handle,
                                         struct libusb_bos_descriptor** bos) {
    if (dev_handle == nullptr || bos == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    *bos = nullptr;
    return LIBUSB_ERROR_PIPE;  // the device stalls the request
}

LP3USB_API void libusb_free_bos_descriptor(struct libusb_bos_descriptor* /*bos*/) {}

LP3USB_API int libusb_get_usb_2_0_extension_descriptor(
    libusb_context* /*ctx*/, struct libusb_bos_dev_capability_descriptor* /*dev_cap*/,
    struct libusb_usb_2_0_extension_descriptor** usb_2_0_extension) {
    if (usb_2_0_extension != nullptr) {
        *usb_2_0_extension = nullptr;
    }
    return LIBUSB_ERROR_INVALID_PARAM;  // there is no capability to give
}

LP3USB_API void libusb_free_usb_2_0_extension_descriptor(
    struct libusb_usb_2_0_extension_descriptor* /*usb_2_0_extension*/) {}

LP3USB_API int libusb_get_ss_usb_device_capability_descriptor(
    libusb_context* /*ctx*/, struct libusb_bos_dev_capability_descriptor* /*dev_cap*/,
    struct libusb_ss_usb_device_capability_descriptor** ss_usb_device_cap) {
    if (ss_usb_device_cap != nullptr) {
        *ss_usb_device_cap = nullptr;
    }
    return LIBUSB_ERROR_INVALID_PARAM;
}

LP3USB_API void libusb_free_ss_usb_device_capability_descriptor(
    struct libusb_ss_usb_device_capability_descriptor* /*ss_usb_device_cap*/) {}

LP3USB_API int libusb_get_container_id_descriptor(
    libusb_context* /*ctx*/, struct libusb_bos_dev_capability_descriptor* /*dev_cap*/,
    struct libusb_container_id_descriptor** container_id) {
    if (container_id != nullptr) {
        *container_id = nullptr;
    }
    return LIBUSB_ERROR_INVALID_PARAM;
}

LP3USB_API void libusb_free_container_id_descriptor(
    struct libusb_container_id_descriptor* /*container_id*/) {}

// ---------------------------------------------------------------------------
// Opening, configurations and interfaces.

LP3USB_API int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    if (dev == nullptr || dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    uint32_t session = 0;
    const int status = Lib().bus.Open(dev->index, &session);
    if (status != LIBUSB_SUCCESS) {
        return status;
    }
    auto* handle = new libusb_device_handle();
    handle->device = libusb_ref_device(dev);
    handle->session = session;
    *dev_handle = handle;
    return LIBUSB_SUCCESS;
}

LP3USB_API libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* ctx,
                                                                 uint16_t vendor_id,
                                                                 uint16_t product_id) {
    Guard guard(Lib().lock);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < n && handle == nullptr; ++i) {
        const lp3::sim::UsbIdentity id = lp3::usbface::IdentityOf(list[i]);
        if (id.vid == vendor_id && id.pid == product_id && libusb_open(list[i], &handle) != 0) {
            handle = nullptr;
        }
    }
    libusb_free_device_list(list, 1);
    return handle;
}

LP3USB_API int libusb_wrap_sys_device(libusb_context* /*ctx*/, intptr_t /*sys_dev*/,
                                      libusb_device_handle** /*dev_handle*/) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

LP3USB_API void libusb_close(libusb_device_handle* dev_handle) {
    if (dev_handle == nullptr) {
        return;
    }
    Guard guard(Lib().lock);
    Lib().bus.Close(dev_handle->session);
    libusb_unref_device(dev_handle->device);
    delete dev_handle;
}

LP3USB_API libusb_device* libusb_get_device(libusb_device_handle* dev_handle) {
    return dev_handle != nullptr ? dev_handle->device : nullptr;
}

LP3USB_API int libusb_get_configuration(libusb_device_handle* dev_handle, int* config) {
    if (dev_handle == nullptr || config == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    *config = 1;
    return LIBUSB_SUCCESS;
}

LP3USB_API int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    return configuration == 1 || configuration == -1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

LP3USB_API int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    return Lib().bus.Claim(dev_handle->session, interface_number);
}

LP3USB_API int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    return Lib().bus.Release(dev_handle->session, interface_number);
}

LP3USB_API int libusb_set_interface_alt_setting(libusb_device_handle* dev_handle,
                                                int interface_number, int alternate_setting) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    const size_t interfaces = lp3::usbface::IdentityOf(dev_handle->device).interfaces;
    const bool known = interface_number >= 0 &&
                       static_cast<size_t>(interface_number) < interfaces && alternate_setting == 0;
    return known ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

LP3USB_API int libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    size_t interface = 0;
    bool in = false;
    return lp3::sim::EndpointInterface(lp3::usbface::IdentityOf(dev_handle->device), endpoint,
                                       &interface, &in)
               ? LIBUSB_SUCCESS
               : LIBUSB_ERROR_NOT_FOUND;
}

LP3USB_API int libusb_reset_device(libusb_device_handle* dev_handle) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    return Lib().bus.ResetPort(dev_handle->session);
}

// No kernel driver binds the virtual chip.
LP3USB_API int libusb_kernel_driver_active(libusb_device_handle* dev_handle,
                                           int /*interface_number*/) {
    return dev_handle != nullptr ? 0 : LIBUSB_ERROR_INVALID_PARAM;
}

LP3USB_API int libusb_detach_kernel_driver(libusb_device_handle* dev_handle,
                                           int /*interface_number*/) {
    return dev_handle != nullptr ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_INVALID_PARAM;
}

LP3USB_API int libusb_attach_kernel_driver(libusb_device_handle* dev_handle,
                                           int /*interface_number*/) {
    return dev_handle != nullptr ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_INVALID_PARAM;
}

LP3USB_API int libusb_set_auto_detach_kernel_driver(libusb_device_handle* dev_handle,
                                                    int /*enable*/) {
    return dev_handle != nullptr ? LIBUSB_SUCCESS : LIBUSB_ERROR_INVALID_PARAM;
}

// Bulk streams and device memory are SuperSpeed and kernel features.
LP3USB_API int libusb_alloc_streams(libusb_device_handle* /*dev_handle*/, uint32_t /*num_streams*/,
                                    unsigned char* /*endpoints*/, int /*num_endpoints*/) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

LP3USB_API int libusb_free_streams(libusb_device_handle* /*dev_handle*/,
                                   unsigned char* /*endpoints*/, int /*num_endpoints*/) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

LP3USB_API unsigned char* libusb_dev_mem_alloc(libusb_device_handle* /*dev_handle*/,
                                               size_t /*length*/) {
    return nullptr;
}

LP3USB_API int libusb_dev_mem_free(libusb_device_handle* /*dev_handle*/, unsigned char* /*buffer*/,
                                   size_t /*length*/) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

// ---------------------------------------------------------------------------
// Synchronous transfers.

LP3USB_API int libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                       uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                       unsigned char* data, uint16_t wLength,
                                       unsigned int /*timeout*/) {
    if (dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    const lp3::sim::UsbSetup setup{request_type, bRequest, wValue, wIndex, wLength};
    size_t actual = 0;
    const int status = Lib().bus.Control(dev_handle->session, setup, data, &actual);
    return status == LIBUSB_SUCCESS ? static_cast<int>(actual) : status;
}

LP3USB_API int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                    unsigned char* data, int length, int* actual_length,
                                    unsigned int timeout) {
    if (dev_handle == nullptr || length < 0 || (data == nullptr && length != 0)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Guard guard(Lib().lock);
    size_t actual = 0;
    const auto n = static_cast<size_t>(length);
    const int status =
        (endpoint & LIBUSB_ENDPOINT_IN) != 0
            ? Lib().bus.BulkIn(dev_handle->session, endpoint, data, n, timeout, &actual)
            : Lib().bus.BulkOut(dev_handle->session, endpoint, data, n, &actual);
    if (actual_length != nullptr) {
        *actual_length = static_cast<int>(actual);
    }
    return status;
}

LP3USB_API int libusb_interrupt_transfer(libusb_device_handle* /*dev_handle*/,
                                         unsigned char /*endpoint*/, unsigned char* /*data*/,
                                         int /*length*/, int* actual_length,
                                         unsigned int /*timeout*/) {
    if (actual_length != nullptr) {
        *actual_length = 0;
    }
    return LIBUSB_ERROR_NOT_SUPPORTED;  // the chip has bulk endpoints only
}

LP3USB_API int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle,
                                                  uint8_t desc_index, unsigned char* data,
                                                  int length) {
    if (dev_handle == nullptr || data == nullptr || length <= 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (desc_index == 0) {
        return LIBUSB_ERROR_INVALID_PARAM;  // index 0 is the language list
    }
    unsigned char raw[255];
    const int got =
        libusb_control_transfer(dev_handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                static_cast<uint16_t>(LIBUSB_DT_STRING << 8 | desc_index),
                                lp3::sim::kLangEnglishUs, raw, sizeof raw, 1000);
    if (got < 0) {
        return got;
    }
    if (got < 2 || raw[1] != LIBUSB_DT_STRING || raw[0] > got) {
        return LIBUSB_ERROR_IO;
    }
    int out = 0;
    for (int i = 2; i + 1 < raw[0] && out < length - 1; i += 2) {
        data[out++] = raw[i + 1] == 0 && raw[i] < 0x80 ? raw[i] : '?';
    }
    data[out] = 0;
    return out;
}

// ---------------------------------------------------------------------------
// Hotplug: the bus does not announce arrivals.

LP3USB_API int libusb_hotplug_register_callback(libusb_context* /*ctx*/, int /*events*/,
                                                int /*flags*/, int /*vendor_id*/,
                                                int /*product_id*/, int /*dev_class*/,
                                                libusb_hotplug_callback_fn /*cb_fn*/,
                                                void* /*user_data*/,
                                                libusb_hotplug_callback_handle* /*handle*/) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

LP3USB_API void libusb_hotplug_deregister_callback(
    libusb_context* /*ctx*/, libusb_hotplug_callback_handle /*callback_handle*/) {}

LP3USB_API void* libusb_hotplug_get_user_data(libusb_context* /*ctx*/,
                                              libusb_hotplug_callback_handle /*callback_handle*/) {
    return nullptr;
}

// ---------------------------------------------------------------------------
// Control of the virtual bus for tests (answers 0, or -1).

// Unplugs device (present 0) or plugs it back in with its hardware reset.
LP3USB_API int lp3usb_SetPresent(unsigned device, int present) {
    Guard guard(Lib().lock);
    if (device >= Lib().world.DeviceCount()) {
        return -1;
    }
    Lib().world.SetPresent(device, present != 0);
    return 0;
}

// The device leaves the bus once bytes more written bytes have reached it.
LP3USB_API int lp3usb_UnplugAfterBytes(unsigned device, unsigned long long bytes) {
    Guard guard(Lib().lock);
    if (device >= Lib().world.DeviceCount()) {
        return -1;
    }
    Lib().world.UnplugAfterBytes(device, bytes);
    return 0;
}

// A probe condition on the device's board (0 cable disconnect, 1 power loss,
// 2 clock failure, 3 target absent, 4 no returned clock) rises once cycles
// more TCK cycles have run (0: now), so it can land inside a transfer.
LP3USB_API int lp3usb_ScheduleFault(unsigned device, unsigned fault, unsigned long long cycles) {
    Guard guard(Lib().lock);
    if (device >= Lib().world.DeviceCount() || fault >= std::size(lp3::sim::kAllFaults)) {
        return -1;
    }
    try {
        Lib().world.ScheduleFault(device, lp3::sim::kAllFaults[fault], cycles);
    } catch (...) {
        return -1;  // a device without a hardware model
    }
    return 0;
}

// Clears that probe condition again.
LP3USB_API int lp3usb_ClearFault(unsigned device, unsigned fault) {
    Guard guard(Lib().lock);
    if (device >= Lib().world.DeviceCount() || fault >= std::size(lp3::sim::kAllFaults)) {
        return -1;
    }
    try {
        Lib().world.ClearFault(device, lp3::sim::kAllFaults[fault]);
    } catch (...) {
        return -1;
    }
    return 0;
}

// Non-zero: IN packets go without their status bytes.
LP3USB_API int lp3usb_SetBreakFraming(int on) {
    Guard guard(Lib().lock);
    Lib().bus.breakFraming = on != 0;
    return 0;
}

// The bus's traffic so far: bulk OUT transfers, their bytes, bulk IN
// transfers, their bytes that were not status bytes, and the IN transfers
// that carried nothing else. Answers -1 for a null array.
LP3USB_API int lp3usb_BulkCounts(unsigned long long counts[5]) {
    if (counts == nullptr) {
        return -1;
    }
    Guard guard(Lib().lock);
    const lp3::sim::BulkCounts& c = Lib().bus.counts;
    counts[0] = c.outTransfers;
    counts[1] = c.outBytes;
    counts[2] = c.inTransfers;
    counts[3] = c.inPayloadBytes;
    counts[4] = c.emptyInTransfers;
    return 0;
}

// Starts the traffic counts afresh.
LP3USB_API int lp3usb_ResetBulkCounts(void) {
    Guard guard(Lib().lock);
    Lib().bus.counts = lp3::sim::BulkCounts{};
    return 0;
}

// The bus clock in microseconds.
LP3USB_API unsigned long long lp3usb_NowMicros(void) {
    Guard guard(Lib().lock);
    return Lib().world.NowNanos() / 1000u;
}
