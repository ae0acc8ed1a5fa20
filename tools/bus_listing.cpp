#include "tools/bus_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/platform.h"

#if defined(LP3_WITH_LIBFTDI)
#include <ftdi.h>
#include <libusb.h>
#endif

namespace lp3::tool {

namespace {

// The vendor's device list node and the two calls that list, as the
// vendor publishes them (one status word, 0 for success).
struct D2xxNode {
    uint32_t flags;
    uint32_t type;
    uint32_t id;
    uint32_t locId;
    char serial[16];
    char description[64];
    void* handle;
};
constexpr uint32_t kOpenedFlag = 1;

#if defined(_WIN32) && !defined(_WIN64)
#define LP3_D2XX_CALL __stdcall
#else
#define LP3_D2XX_CALL
#endif
using CreateListFn = uint32_t(LP3_D2XX_CALL*)(uint32_t*);
using GetListFn = uint32_t(LP3_D2XX_CALL*)(D2xxNode*, uint32_t*);

std::string Bounded(const char* text, size_t room) {
    return std::string(text, strnlen(text, room));
}

struct Library {
    void* handle = nullptr;
    std::string problem;
};

// Loaded for a look; a library already loaded (the virtual probe, the
// shim) is found again, not loaded twice.
Library Load(const std::string& name, const char* probeSymbol) {
    Library library;
    std::string error;
    library.handle = OpenLibrary(name, false, &error);
    if (library.handle == nullptr) {
        library.problem = "not found";
    } else if (FindSymbol(library.handle, probeSymbol) == nullptr) {
        library.problem = std::string("loads, but has no ") + probeSymbol;
    }
    return library;
}

#if defined(LP3_WITH_LIBFTDI)

int ChannelsOf(uint16_t bcdDevice) {
    return bcdDevice == 0x0800 ? 4 : (bcdDevice == 0x0500 || bcdDevice == 0x0700) ? 2 : 1;
}

// The device type the vendor's library lists for the chip of this release.
uint32_t BridgeTypeOf(uint16_t bcdDevice) {
    switch (bcdDevice) {
        case 0x0500:  // FT2232C/D
            return 4;
        case 0x0700:  // FT2232H
            return 6;
        case 0x0800:  // FT4232H
            return 7;
        default:
            return 0;
    }
}

struct Libftdi {
    decltype(&ftdi_new) newContext;
    decltype(&ftdi_free) freeContext;
    decltype(&ftdi_set_interface) setInterface;
    decltype(&ftdi_usb_get_strings) getStrings;
    decltype(&ftdi_usb_open_dev) openDev;
    decltype(&ftdi_usb_close) close;
    decltype(&libusb_get_device_list) deviceList;
    decltype(&libusb_free_device_list) freeDeviceList;
    decltype(&libusb_get_device_descriptor) deviceDescriptor;
};

template <typename Fn>
bool Bind(void* library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(FindSymbol(library, name));
    return *fn != nullptr;
}

bool BindLibftdi(void* l, Libftdi* f) {
    return Bind(l, "ftdi_new", &f->newContext) && Bind(l, "ftdi_free", &f->freeContext) &&
           Bind(l, "ftdi_set_interface", &f->setInterface) &&
           Bind(l, "ftdi_usb_get_strings", &f->getStrings) &&
           Bind(l, "ftdi_usb_open_dev", &f->openDev) && Bind(l, "ftdi_usb_close", &f->close) &&
           Bind(l, "libusb_get_device_list", &f->deviceList) &&
           Bind(l, "libusb_free_device_list", &f->freeDeviceList) &&
           Bind(l, "libusb_get_device_descriptor", &f->deviceDescriptor);
}

// Whether the channel can be had: a trial open that detaches no kernel
// driver, closed at once.
std::string ChannelState(const Libftdi& f, libusb_device* device, int channel) {
    ftdi_context* trial = f.newContext();
    if (trial == nullptr) {
        return "unknown (no libftdi context)";
    }
    trial->module_detach_mode = DONT_DETACH_SIO_MODULE;
    std::string state = "free";
    const int opened = f.setInterface(trial, static_cast<ftdi_interface>(channel)) == 0
                           ? f.openDev(trial, device)
                           : -1;
    if (opened == 0) {
        (void)f.close(trial);
    } else if (opened == -5) {
        state =
            "busy (the kernel's ftdi_sio or another program has it; libftdi1 detaches "
            "ftdi_sio when the component opens it)";
    } else if (opened == -4) {
        state = "cannot be opened (no permission: see the udev rule)";
    } else {
        state = "cannot be opened (libftdi1 status " + std::to_string(opened) + ")";
    }
    f.freeContext(trial);
    return state;
}

void ListDevice(const Libftdi& f, ftdi_context* context, libusb_device* device,
                const libusb_device_descriptor& d, bool tryChannels, BusLook* look) {
    char manufacturer[128] = {};
    char description[128] = {};
    char serial[128] = {};
    const bool named = f.getStrings(context, device, manufacturer, sizeof manufacturer, description,
                                    sizeof description, serial, sizeof serial) == 0;
    const int channels = ChannelsOf(d.bcdDevice);
    for (int c = 0; c < channels; ++c) {
        BusInterface found;
        found.backend = protocol::kLibftdi.name;
        found.vid = d.idVendor;
        found.pid = d.idProduct;
        found.channel = channels == 1 ? 0 : static_cast<char>('A' + c);
        found.serial = named ? serial : "";
        found.description = named ? description : "";
        if (found.channel != 0) {
            if (!found.serial.empty()) {
                found.serial += found.channel;
            }
            found.description += std::string(" ") + found.channel;
        }
        found.bridgeType = BridgeTypeOf(d.bcdDevice);
        if (!named) {
            found.state = "cannot be opened (its strings cannot be read: no permission?)";
        } else {
            found.state = tryChannels ? ChannelState(f, device, c + 1) : "not tried";
        }
        look->interfaces.push_back(found);
    }
}

#endif

}  // namespace

BusLook LookThroughD2xx(const std::string& d2xxLibrary) {
    BusLook look;
    look.backend = protocol::kD2xx.name;
    look.library = d2xxLibrary;
    const Library library = Load(d2xxLibrary, protocol::kD2xx.knownBy);
    look.problem = library.problem;
    look.loaded = library.problem.empty();
    if (!look.loaded) {
        return look;
    }
    const auto create =
        reinterpret_cast<CreateListFn>(FindSymbol(library.handle, "FT_CreateDeviceInfoList"));
    const auto get =
        reinterpret_cast<GetListFn>(FindSymbol(library.handle, "FT_GetDeviceInfoList"));
    uint32_t count = 0;
    if (create == nullptr || create(&count) != 0) {
        look.problem = "cannot list the bus";
        return look;
    }
    std::vector<D2xxNode> nodes(count);
    if (count != 0 && get(nodes.data(), &count) != 0) {
        look.problem = "cannot list the bus";
        return look;
    }
    nodes.resize(std::min<size_t>(count, nodes.size()));
    for (const D2xxNode& node : nodes) {
        BusInterface found;
        found.backend = protocol::kD2xx.name;
        found.vid = static_cast<uint16_t>(node.id >> 16);
        found.pid = static_cast<uint16_t>(node.id & 0xFFFF);
        found.serial = Bounded(node.serial, sizeof node.serial);
        found.description = Bounded(node.description, sizeof node.description);
        found.channel = ChannelOfListing(found.serial, found.description);
        found.bridgeType = node.type;
        found.state =
            (node.flags & kOpenedFlag) != 0 ? "open (by this or another program)" : "free";
        look.interfaces.push_back(found);
    }
    return look;
}

BusLook LookThroughLibftdi(const std::string& libftdiLibrary, bool tryChannels) {
    BusLook look;
    look.backend = protocol::kLibftdi.name;
    look.library = libftdiLibrary;
#if defined(LP3_WITH_LIBFTDI)
    const Library library = Load(libftdiLibrary, protocol::kLibftdi.knownBy);
    look.problem = library.problem;
    Libftdi f{};
    if (look.problem.empty() && !BindLibftdi(library.handle, &f)) {
        look.problem = "loads, but lacks libftdi1's or libusb's entry points";
    }
    look.loaded = look.problem.empty();
    if (!look.loaded) {
        return look;
    }
    ftdi_context* context = f.newContext();
    libusb_device** list = nullptr;
    const ssize_t count = context == nullptr ? -1 : f.deviceList(context->usb_ctx, &list);
    if (count < 0) {
        look.problem = "cannot reach the USB bus";
    }
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (f.deviceDescriptor(list[i], &d) == 0 && d.idVendor == 0x0403) {
            ListDevice(f, context, list[i], d, tryChannels, &look);
        }
    }
    if (list != nullptr) {
        f.freeDeviceList(list, 1);
    }
    if (context != nullptr) {
        f.freeContext(context);
    }
#else
    static_cast<void>(tryChannels);
    look.problem = "not built into this tool";
#endif
    return look;
}

std::string ComponentBackend(const std::string& d2xxLibrary, const std::string& libftdiLibrary,
                             std::string* tried) {
    const char* forced = std::getenv(protocol::kBackendVariable);
    const bool chooses = forced != nullptr && forced[0] != '\0';
    if (chooses && protocol::BackendNamed(forced) == nullptr) {
        std::string names;
        for (const protocol::BackendFacts* backend : protocol::kBackends) {
            names += (names.empty() ? "" : " or ") + std::string(backend->name);
        }
        *tried = std::string(protocol::kBackendVariable) + "=" + forced + " names no backend (" +
                 names + "), so none was tried";
        return "";
    }
    tried->clear();
    for (const protocol::BackendFacts* backend : protocol::kBackends) {
        if (chooses && !protocol::Names(forced, *backend)) {
            continue;
        }
        const std::string& name = backend == &protocol::kD2xx ? d2xxLibrary : libftdiLibrary;
        const Library library = Load(name, backend->knownBy);
        *tried += (tried->empty() ? "" : ", ") + name + " (" +
                  (library.problem.empty() ? "loads" : library.problem) + ")";
        if (library.problem.empty()) {
            return backend->name;
        }
    }
    return "";
}

}  // namespace lp3::tool
