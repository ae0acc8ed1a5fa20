// A stand-in for libftdi1 and the parts of libusb-1.0 the libftdi bridge
// binds, for the bridge's tests: a bus of devices set up through fake_*
// calls, every call that acts on a device written to a log, bytes that
// arrive when the test says, and any entry point made to fail.
#include <ftdi.h>
#include <libusb.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct FakeDevice {
    uint16_t vid, pid, bcd;
    std::string serial, description;
    uint8_t bus, address;
    bool open[5] = {};  // by channel 1 to 4
};

struct Fake {
    std::vector<FakeDevice*> devices;
    std::string log;
    std::map<std::string, int> failures;  // entry point -> what it answers
    std::deque<uint8_t> arrived;
    std::deque<std::pair<int, std::vector<uint8_t>>> later;  // after n more reads
    int readPiece = 0;                                       // 0: all that waits
    int writePiece = 0;                                      // 0: all asked, negative: nothing
    int liveContexts = 0;
    int reads = 0;
    ftdi_context* lastOpened = nullptr;
    int contextTag = 0;
};

Fake& TheFake() {
    static Fake* fake = new Fake;
    return *fake;
}

void Log(const std::string& line) {
    TheFake().log += line + "\n";
}

// The failure set for an entry point, or 0.
int Failure(const char* name) {
    const auto found = TheFake().failures.find(name);
    return found == TheFake().failures.end() ? 0 : found->second;
}

FakeDevice* DeviceOf(libusb_device* dev) {
    return reinterpret_cast<FakeDevice*>(dev);
}

FakeDevice* DeviceOf(libusb_device_handle* handle) {
    return reinterpret_cast<FakeDevice*>(handle);
}

std::string Named(ftdi_context* ftdi) {
    if (ftdi == nullptr || ftdi->usb_dev == nullptr) {
        return "(closed)";
    }
    return DeviceOf(ftdi->usb_dev)->serial + "/" + std::to_string(ftdi->index);
}

void CopyText(char* into, int room, const std::string& text) {
    if (into != nullptr && room > 0) {
        std::strncpy(into, text.c_str(), static_cast<size_t>(room) - 1);
        into[room - 1] = '\0';
    }
}

ftdi_chip_type TypeOf(uint16_t bcd) {
    switch (bcd) {
        case 0x0700:
            return TYPE_2232H;
        case 0x0800:
            return TYPE_4232H;
        case 0x0900:
            return TYPE_232H;
        default:
            return TYPE_BM;
    }
}

}  // namespace

// Control.

FAKE_API void fake_Reset() {
    Fake& f = TheFake();
    for (FakeDevice* d : f.devices) {
        delete d;
    }
    f.devices.clear();
    f.log.clear();
    f.failures.clear();
    f.arrived.clear();
    f.later.clear();
    f.readPiece = 0;
    f.writePiece = 0;
    f.reads = 0;
    f.lastOpened = nullptr;
}

FAKE_API void fake_AddDevice(uint16_t vid, uint16_t pid, uint16_t bcd, const char* serial,
                             const char* description, uint8_t bus, uint8_t address) {
    TheFake().devices.push_back(
        new FakeDevice{vid, pid, bcd, serial, description, bus, address, {}});
}

// The entry point answers status from now on (0 again: works again).
FAKE_API void fake_Fail(const char* name, int status) {
    TheFake().failures[name] = status;
}

FAKE_API const char* fake_Log() {
    return TheFake().log.c_str();
}

FAKE_API void fake_ClearLog() {
    TheFake().log.clear();
    TheFake().reads = 0;
}

FAKE_API void fake_Arrive(const uint8_t* bytes, int count) {
    TheFake().arrived.insert(TheFake().arrived.end(), bytes, bytes + count);
}

// The bytes arrive once `reads` more reads have found nothing.
FAKE_API void fake_ArriveLater(int reads, const uint8_t* bytes, int count) {
    TheFake().later.emplace_back(reads, std::vector<uint8_t>(bytes, bytes + count));
}

FAKE_API void fake_SetPieces(int readPiece, int writePiece) {
    TheFake().readPiece = readPiece;
    TheFake().writePiece = writePiece;
}

FAKE_API int fake_LiveContexts() {
    return TheFake().liveContexts;
}

FAKE_API int fake_Reads() {
    return TheFake().reads;
}

// The timeouts of the context opened last.
FAKE_API void fake_Timeouts(int* readMs, int* writeMs) {
    const ftdi_context* c = TheFake().lastOpened;
    *readMs = c == nullptr ? -1 : c->usb_read_timeout;
    *writeMs = c == nullptr ? -1 : c->usb_write_timeout;
}

// libusb.

FAKE_API ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    if (const int failed = Failure("libusb_get_device_list"); failed != 0) {
        return failed;
    }
    const auto& devices = TheFake().devices;
    auto** out = static_cast<libusb_device**>(std::calloc(devices.size() + 1, sizeof(void*)));
    for (size_t i = 0; i < devices.size(); ++i) {
        out[i] = reinterpret_cast<libusb_device*>(devices[i]);
    }
    *list = out;
    return static_cast<ssize_t>(devices.size());
}

FAKE_API void libusb_free_device_list(libusb_device** list, int) {
    std::free(list);
}

FAKE_API int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    *desc = libusb_device_descriptor{};
    desc->idVendor = DeviceOf(dev)->vid;
    desc->idProduct = DeviceOf(dev)->pid;
    desc->bcdDevice = DeviceOf(dev)->bcd;
    return 0;
}

FAKE_API uint8_t libusb_get_bus_number(libusb_device* dev) {
    return DeviceOf(dev)->bus;
}

FAKE_API uint8_t libusb_get_device_address(libusb_device* dev) {
    return DeviceOf(dev)->address;
}

FAKE_API int libusb_reset_device(libusb_device_handle* handle) {
    Log("libusb_reset_device " + DeviceOf(handle)->serial);
    return Failure("libusb_reset_device");
}

// libftdi1.

FAKE_API ftdi_context* ftdi_new() {
    if (Failure("ftdi_new") != 0) {
        return nullptr;
    }
    auto* c = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
    c->usb_ctx = reinterpret_cast<libusb_context*>(&TheFake().contextTag);
    c->usb_read_timeout = 5000;
    c->usb_write_timeout = 5000;
    c->index = 0;
    ++TheFake().liveContexts;
    return c;
}

FAKE_API void ftdi_free(ftdi_context* ftdi) {
    if (ftdi != nullptr) {
        if (TheFake().lastOpened == ftdi) {
            TheFake().lastOpened = nullptr;
        }
        std::free(ftdi);
        --TheFake().liveContexts;
    }
}

FAKE_API int ftdi_set_interface(ftdi_context* ftdi, ftdi_interface interface) {
    Log("ftdi_set_interface " + std::to_string(static_cast<int>(interface)));
    ftdi->index = interface == INTERFACE_ANY ? 1 : static_cast<int>(interface);
    ftdi->interface = ftdi->index - 1;
    return Failure("ftdi_set_interface");
}

FAKE_API int ftdi_usb_get_strings(ftdi_context*, libusb_device* dev, char* manufacturer,
                                  int mnf_len, char* description, int desc_len, char* serial,
                                  int serial_len) {
    if (const int failed = Failure("ftdi_usb_get_strings"); failed != 0) {
        return failed;
    }
    CopyText(manufacturer, mnf_len, "FTDI");
    CopyText(description, desc_len, DeviceOf(dev)->description);
    CopyText(serial, serial_len, DeviceOf(dev)->serial);
    return 0;
}

FAKE_API int ftdi_usb_open_dev(ftdi_context* ftdi, libusb_device* dev) {
    FakeDevice* d = DeviceOf(dev);
    Log("ftdi_usb_open_dev " + d->serial + " on interface " + std::to_string(ftdi->index));
    if (const int failed = Failure("ftdi_usb_open_dev"); failed != 0) {
        return failed;
    }
    const int channel = ftdi->index == 0 ? 1 : ftdi->index;
    if (d->open[channel]) {
        return -5;  // unable to claim
    }
    d->open[channel] = true;
    ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(d);
    ftdi->type = TypeOf(d->bcd);
    TheFake().lastOpened = ftdi;
    return 0;
}

FAKE_API int ftdi_usb_close(ftdi_context* ftdi) {
    Log("ftdi_usb_close " + Named(ftdi));
    if (ftdi->usb_dev != nullptr) {
        DeviceOf(ftdi->usb_dev)->open[ftdi->index == 0 ? 1 : ftdi->index] = false;
        ftdi->usb_dev = nullptr;
    }
    return Failure("ftdi_usb_close");
}

#define FAKE_LOGGED(name, args, text)                       \
    FAKE_API int name args {                                \
        Log(std::string(#name) + " " + Named(ftdi) + text); \
        return Failure(#name);                              \
    }

FAKE_LOGGED(ftdi_usb_reset, (ftdi_context * ftdi), "")
FAKE_LOGGED(ftdi_tcioflush, (ftdi_context * ftdi), "")
FAKE_LOGGED(ftdi_read_data_set_chunksize, (ftdi_context * ftdi, unsigned int size),
            " " + std::to_string(size))
FAKE_LOGGED(ftdi_write_data_set_chunksize, (ftdi_context * ftdi, unsigned int size),
            " " + std::to_string(size))
FAKE_LOGGED(ftdi_set_event_char, (ftdi_context * ftdi, unsigned char c, unsigned char on),
            " " + std::to_string(c) + " " + std::to_string(on))
FAKE_LOGGED(ftdi_set_error_char, (ftdi_context * ftdi, unsigned char c, unsigned char on),
            " " + std::to_string(c) + " " + std::to_string(on))
FAKE_LOGGED(ftdi_set_latency_timer, (ftdi_context * ftdi, unsigned char ms),
            " " + std::to_string(ms))
FAKE_LOGGED(ftdi_setflowctrl, (ftdi_context * ftdi, int flow), " " + std::to_string(flow))
FAKE_LOGGED(ftdi_set_bitmode, (ftdi_context * ftdi, unsigned char mask, unsigned char mode),
            " " + std::to_string(mask) + " " + std::to_string(mode))

FAKE_API int ftdi_write_data(ftdi_context* ftdi, const unsigned char* buf, int size) {
    Fake& f = TheFake();
    int took = f.writePiece == 0 || f.writePiece > size ? size : f.writePiece;
    took = took < 0 ? 0 : took;  // a negative piece: the write moves nothing
    std::string bytes;
    char hex[4];
    for (int i = 0; i < took; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", buf[i]);
        bytes += hex;
    }
    Log("ftdi_write_data " + Named(ftdi) + " " + std::to_string(size) + ":" + bytes);
    if (const int failed = Failure("ftdi_write_data"); failed != 0) {
        return failed;
    }
    return took;
}

// Like libftdi1, one read takes everything that has arrived off the bus:
// what the count asked leaves of it stays in the context's read buffer
// (readbuffer_remaining), to come first with the next read.
FAKE_API int ftdi_read_data(ftdi_context* ftdi, unsigned char* buf, int size) {
    Fake& f = TheFake();
    ++f.reads;
    if (const int failed = Failure("ftdi_read_data"); failed != 0) {
        return failed;
    }
    if (f.arrived.empty() && !f.later.empty() && --f.later.front().first <= 0) {
        f.arrived.insert(f.arrived.end(), f.later.front().second.begin(),
                         f.later.front().second.end());
        f.later.pop_front();
    }
    int count = static_cast<int>(f.arrived.size());
    count = count < size ? count : size;
    if (f.readPiece != 0 && count > f.readPiece) {
        count = f.readPiece;
    }
    for (int i = 0; i < count; ++i) {
        buf[i] = f.arrived.front();
        f.arrived.pop_front();
    }
    ftdi->readbuffer_remaining = f.readPiece != 0 ? 0 : static_cast<unsigned>(f.arrived.size());
    return count;
}
