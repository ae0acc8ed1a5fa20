#include "transport/libftdi_bridge.h"

#include "protocol/backends.h"
#include "transport/dynlib.h"

#if defined(LP3_WITH_LIBFTDI)

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "transport/bound_libraries.h"
#include "transport/guarded_list.h"

namespace lp3 {

// The entry points, typed from libftdi1's and libusb's own declarations;
// none of them is linked, every one is found by name.
struct LibftdiEntries {
    decltype(&ftdi_new) newContext;
    decltype(&ftdi_free) freeContext;
    decltype(&ftdi_set_interface) setInterface;
    decltype(&ftdi_usb_get_strings) getStrings;
    decltype(&ftdi_usb_open_dev) openDev;
    decltype(&ftdi_usb_close) close;
    decltype(&ftdi_usb_reset) reset;
    decltype(&ftdi_tcioflush) purge;  // or ftdi_usb_purge_buffers, the same shape
    decltype(&ftdi_read_data_set_chunksize) readChunk;
    decltype(&ftdi_write_data_set_chunksize) writeChunk;
    decltype(&ftdi_set_event_char) eventChar;
    decltype(&ftdi_set_error_char) errorChar;
    decltype(&ftdi_set_latency_timer) latency;
    decltype(&ftdi_setflowctrl) flowControl;
    decltype(&ftdi_set_bitmode) bitMode;
    decltype(&ftdi_write_data) write;
    decltype(&ftdi_read_data) read;
    // libusb, as libftdi1 brought it in.
    decltype(&libusb_get_device_list) deviceList;
    decltype(&libusb_free_device_list) freeDeviceList;
    decltype(&libusb_get_device_descriptor) deviceDescriptor;
    decltype(&libusb_get_bus_number) busNumber;
    decltype(&libusb_get_device_address) deviceAddress;
    decltype(&libusb_reset_device) resetDevice;
};

// The receive buffer holds more than the largest answer the component
// awaits, so that a surplus shows as more than asked.
inline constexpr uint32_t kReceiveBufferSize = 131072;

struct LibftdiDevice {
    const LibftdiEntries* entries;
    ftdi_context* context;
    uint8_t bus;
    uint8_t address;
    uint8_t channel;  // 1 for A ... 4 for D, libftdi's interface numbers
    uint8_t* buffer;  // kReceiveBufferSize bytes, owned; [head, tail) waits
    uint32_t head;
    uint32_t tail;
    LibftdiDevice* next;
};

namespace {

constexpr uint16_t kMakerVendor = 0x0403;
// USB transfer sizes: a whole number of 512-byte packets near the 64 KiB
// the vendor's library is asked for.
constexpr unsigned kChunkSize = 65536;
constexpr int kWriteTimeoutMs = 5000;
// Reads only collect what has arrived: the chip answers every bulk read
// within its latency timer, so this bounds only a device that went silent.
constexpr int kReadTimeoutMs = 20;
constexpr uint8_t kLatencyMs = 1;
constexpr uint8_t kAllInputs = 0x00;
constexpr size_t kSerialRoom = sizeof(BridgeListing{}.serial);
constexpr size_t kDescriptionRoom = sizeof(BridgeListing{}.description);
constexpr int kStringRoom = 128;

template <typename Fn>
[[nodiscard]] bool Bind(LibraryHandle library, const char* name, Fn* entry) {
    *entry = reinterpret_cast<Fn>(FindSymbol(library, name));
    return *entry != nullptr;
}

[[nodiscard]] bool BindAll(LibraryHandle l, LibftdiEntries* e) {
    const bool purge =
        Bind(l, "ftdi_tcioflush", &e->purge) || Bind(l, "ftdi_usb_purge_buffers", &e->purge);
    return purge && Bind(l, "ftdi_new", &e->newContext) && Bind(l, "ftdi_free", &e->freeContext) &&
           Bind(l, "ftdi_set_interface", &e->setInterface) &&
           Bind(l, "ftdi_usb_get_strings", &e->getStrings) &&
           Bind(l, "ftdi_usb_open_dev", &e->openDev) && Bind(l, "ftdi_usb_close", &e->close) &&
           Bind(l, "ftdi_usb_reset", &e->reset) &&
           Bind(l, "ftdi_read_data_set_chunksize", &e->readChunk) &&
           Bind(l, "ftdi_write_data_set_chunksize", &e->writeChunk) &&
           Bind(l, "ftdi_set_event_char", &e->eventChar) &&
           Bind(l, "ftdi_set_error_char", &e->errorChar) &&
           Bind(l, "ftdi_set_latency_timer", &e->latency) &&
           Bind(l, "ftdi_setflowctrl", &e->flowControl) &&
           Bind(l, "ftdi_set_bitmode", &e->bitMode) && Bind(l, "ftdi_write_data", &e->write) &&
           Bind(l, "ftdi_read_data", &e->read) &&
           Bind(l, "libusb_get_device_list", &e->deviceList) &&
           Bind(l, "libusb_free_device_list", &e->freeDeviceList) &&
           Bind(l, "libusb_get_device_descriptor", &e->deviceDescriptor) &&
           Bind(l, "libusb_get_bus_number", &e->busNumber) &&
           Bind(l, "libusb_get_device_address", &e->deviceAddress) &&
           Bind(l, "libusb_reset_device", &e->resetDevice);
}

// The libraries bound for the process; they stay loaded until the
// component is unloaded, as the vendor's does.
[[nodiscard]] const LibftdiEntries* BindLibrary(const char* name) {
    static BoundLibraries<LibftdiEntries> bound;
    return bound.Bind(name, BindAll);
}

// The channels this process holds open, through any of the libraries; each
// bridge owns its own.
GuardedList<LibftdiDevice, Listed::kBorrowed>& OpenDevices() {
    static GuardedList<LibftdiDevice, Listed::kBorrowed> devices;
    return devices;
}

// The channel of this process's open devices at that place of the bus.
[[nodiscard]] LibftdiDevice* FindHeld(const LibftdiEntries* e, uint8_t bus, uint8_t address,
                                      uint8_t channel) {
    return OpenDevices().Locked([&](auto& devices) {
        return devices.Find([&](const LibftdiDevice& d) {
            return d.entries == e && d.bus == bus && d.address == address && d.channel == channel;
        });
    });
}

void Record(LibftdiDevice* device) {
    OpenDevices().Locked([&](auto& devices) { devices.PushFront(device); });
}

void Forget(const LibftdiDevice* device) {
    OpenDevices().Locked([&](auto& devices) {
        devices.Unlink([&](const LibftdiDevice& d) { return &d == device; }, [](LibftdiDevice*) {});
    });
}

[[nodiscard]] bool Known(const LibftdiDevice* device) {
    return OpenDevices().Locked([&](auto& devices) {
        return devices.Find([&](const LibftdiDevice& d) { return &d == device; }) != nullptr;
    });
}

// The channels of a bridge, from its release number as libftdi reads it.
[[nodiscard]] int ChannelsOf(uint16_t bcdDevice) {
    switch (bcdDevice) {
        case 0x0500:  // FT2232C/D
        case 0x0700:  // FT2232H
            return 2;
        case 0x0800:  // FT4232H
            return 4;
        default:
            return 1;
    }
}

// text, cut to leave room for suffix, then suffix, into a field of `room`.
void Compose(char* field, size_t room, const char* text, const char* suffix) {
    const size_t suffixLength = std::strlen(suffix);
    const size_t keep = std::min(std::strlen(text), room - 1 - suffixLength);
    std::memcpy(field, text, keep);
    std::memcpy(field + keep, suffix, suffixLength);
    field[keep + suffixLength] = '\0';
}

// One channel of one device on the bus, as listed.
struct Channel {
    libusb_device* device;
    uint8_t bus;
    uint8_t address;
    uint8_t channel;
    BridgeListing listing;
};

// The maker's devices of a bus, listed by libusb on one context; released
// when it goes.
class DeviceList {
public:
    DeviceList(const LibftdiEntries& e, ftdi_context* context) : e_(e) {
        const ssize_t count = e.deviceList(context->usb_ctx, &list_);
        count_ = count < 0 ? 0 : static_cast<size_t>(count);
        ok_ = count >= 0;
    }
    ~DeviceList() {
        if (list_ != nullptr) {
            e_.freeDeviceList(list_, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }

    // Calls visit(channel) for every channel in bus order; stops early when
    // visit answers false.
    template <typename Visit>
    void ForEachChannel(ftdi_context* context, Visit visit) const {
        for (size_t i = 0; i < count_; ++i) {
            libusb_device_descriptor descriptor{};
            if (e_.deviceDescriptor(list_[i], &descriptor) != 0 ||
                descriptor.idVendor != kMakerVendor) {
                continue;
            }
            if (!VisitDevice(context, list_[i], descriptor, visit)) {
                return;
            }
        }
    }

private:
    template <typename Visit>
    bool VisitDevice(ftdi_context* context, libusb_device* device,
                     const libusb_device_descriptor& descriptor, Visit& visit) const {
        char manufacturer[kStringRoom] = {};
        char description[kStringRoom] = {};
        char serial[kStringRoom] = {};
        // A device whose strings cannot be read (no permission) is listed
        // without them; the opener passes it by.
        if (e_.getStrings(context, device, manufacturer, kStringRoom, description, kStringRoom,
                          serial, kStringRoom) != 0) {
            description[0] = '\0';
            serial[0] = '\0';
        }
        const int channels = ChannelsOf(descriptor.bcdDevice);
        for (int c = 0; c < channels; ++c) {
            Channel channel{device,
                            e_.busNumber(device),
                            e_.deviceAddress(device),
                            static_cast<uint8_t>(c + 1),
                            {}};
            channel.listing.id =
                static_cast<uint32_t>(descriptor.idVendor) << 16 | descriptor.idProduct;
            const char letter[] = {static_cast<char>('A' + c), '\0'};
            const char spaced[] = {' ', static_cast<char>('A' + c), '\0'};
            const bool single = channels == 1;
            Compose(channel.listing.serial, kSerialRoom, serial,
                    single || serial[0] == '\0' ? "" : letter);
            Compose(channel.listing.description, kDescriptionRoom, description,
                    single ? "" : spaced);
            if (!visit(channel)) {
                return false;
            }
        }
        return true;
    }

    const LibftdiEntries& e_;
    libusb_device** list_ = nullptr;
    size_t count_ = 0;
    bool ok_ = false;
};

// A context for one look at the bus; freed when it goes unless kept.
class Context {
public:
    explicit Context(const LibftdiEntries& e) : e_(e), context_(e.newContext()) {}
    ~Context() {
        if (context_ != nullptr) {
            e_.freeContext(context_);
        }
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    [[nodiscard]] ftdi_context* get() const { return context_; }
    [[nodiscard]] ftdi_context* Keep() { return std::exchange(context_, nullptr); }

private:
    const LibftdiEntries& e_;
    ftdi_context* context_;
};

[[nodiscard]] BridgeStatus Answer(int status) {
    return status >= 0 ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

[[nodiscard]] uint32_t Fill(const LibftdiDevice& d) {
    return d.tail - d.head;
}

// Reads into the buffer, once, what has arrived, but no more than `wanted`
// bytes; false when the read failed. libftdi1 keeps reading until it has
// the count asked or a read brings nothing: asking for more than the
// answer still missing costs a USB read that waits out the latency timer.
[[nodiscard]] bool TakeArrived(LibftdiDevice* d, uint32_t wanted = kReceiveBufferSize) {
    if (d->head == d->tail) {
        d->head = 0;
        d->tail = 0;
    } else if (d->tail == kReceiveBufferSize && d->head != 0) {
        std::memmove(d->buffer, d->buffer + d->head, Fill(*d));
        d->tail -= d->head;
        d->head = 0;
    }
    const uint32_t room = std::min(kReceiveBufferSize - d->tail, wanted);
    if (room == 0) {
        return true;
    }
    const int got = d->entries->read(d->context, d->buffer + d->tail, static_cast<int>(room));
    if (got == LIBUSB_ERROR_TIMEOUT) {
        return true;  // nothing came in the read's time
    }
    if (got < 0) {
        return false;
    }
    d->tail += std::min(static_cast<uint32_t>(got), room);
    return true;
}

// Reads what is still missing of an answer of `size` bytes.
[[nodiscard]] bool TakeMissing(LibftdiDevice* d, uint32_t size) {
    return Fill(*d) >= size || TakeArrived(d, size - Fill(*d));
}

// Bytes libftdi1 took off the bus beyond the count asked: the rest of the
// packet that ended the answer, kept in its own read buffer.
[[nodiscard]] bool LibraryHoldsMore(const LibftdiDevice& d) {
    return d.context->readbuffer_remaining != 0;
}

// Moves up to into.size() buffered bytes out; answers how many.
uint32_t TakeBuffered(LibftdiDevice* d, std::span<uint8_t> into) {
    const uint32_t count = std::min(static_cast<uint32_t>(into.size()), Fill(*d));
    if (count == 0) {
        return 0;  // an empty span may have no data pointer at all
    }
    std::memcpy(into.data(), d->buffer + d->head, count);
    d->head += count;
    return count;
}

// The channel the key names, by serial or description, in bus order.
[[nodiscard]] bool FindChannel(const DeviceList& list, ftdi_context* context, OpenBy by,
                               const char* key, Channel* found) {
    bool matched = false;
    list.ForEachChannel(context, [&](const Channel& channel) {
        const char* text =
            by == OpenBy::kSerial ? channel.listing.serial : channel.listing.description;
        if (text[0] != '\0' && std::strcmp(text, key) == 0) {
            *found = channel;
            matched = true;
        }
        return !matched;
    });
    return matched;
}

}  // namespace

const char* LibftdiLibraryName() {
    return protocol::kLibftdiLibrary;
}

LibftdiBridge::LibftdiBridge(const TimeSource& time, const char* libraryName)
    : time_(time), libraryName_(libraryName) {}

bool LibftdiBridge::Load() {
    entries_ = libraryName_ != nullptr ? BindLibrary(libraryName_) : nullptr;
    return entries_ != nullptr;
}

BridgeStatus LibftdiBridge::CountDevices(uint32_t* count) {
    *count = 0;
    if (entries_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    const Context context(*entries_);
    if (context.get() == nullptr) {
        return BridgeStatus::kFailed;
    }
    const DeviceList list(*entries_, context.get());
    list.ForEachChannel(context.get(), [&](const Channel&) {
        ++*count;
        return true;
    });
    return list.ok() ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus LibftdiBridge::ListDevices(std::span<BridgeListing> listings, uint32_t* listed) {
    *listed = 0;
    if (entries_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    const Context context(*entries_);
    if (context.get() == nullptr) {
        return BridgeStatus::kFailed;
    }
    const DeviceList list(*entries_, context.get());
    // The bus may have grown since it was counted; never write past the array.
    list.ForEachChannel(context.get(), [&](const Channel& channel) {
        if (*listed == listings.size()) {
            return false;
        }
        BridgeListing listing = channel.listing;
        listing.held = FindHeld(entries_, channel.bus, channel.address, channel.channel);
        listings[(*listed)++] = listing;
        return true;
    });
    return list.ok() ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus LibftdiBridge::Open(const BridgeListing& listing, OpenBy by, const char* key) {
    device_ = nullptr;
    if (listing.held != nullptr) {
        // Only a channel that is still open in this process is taken.
        auto* held = static_cast<LibftdiDevice*>(const_cast<void*>(listing.held));
        if (!Known(held)) {
            return BridgeStatus::kFailed;
        }
        device_ = held;
        return BridgeStatus::kOk;
    }
    if (entries_ == nullptr || key == nullptr) {
        return BridgeStatus::kFailed;
    }
    const LibftdiEntries& e = *entries_;
    Context context(e);
    if (context.get() == nullptr) {
        return BridgeStatus::kFailed;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReceiveBufferSize]);
    std::unique_ptr<LibftdiDevice> device(new (std::nothrow) LibftdiDevice{});
    if (!buffer || !device) {
        return BridgeStatus::kFailed;
    }
    {
        const DeviceList list(e, context.get());
        Channel channel{};
        if (!list.ok() || !FindChannel(list, context.get(), by, key, &channel) ||
            FindHeld(entries_, channel.bus, channel.address, channel.channel) != nullptr ||
            e.setInterface(context.get(), static_cast<ftdi_interface>(channel.channel)) != 0 ||
            e.openDev(context.get(), channel.device) != 0) {
            return BridgeStatus::kFailed;
        }
        *device = LibftdiDevice{entries_, nullptr, channel.bus, channel.address, channel.channel,
                                nullptr,  0,       0,           nullptr};
    }
    context.get()->usb_read_timeout = kReadTimeoutMs;
    device->context = context.Keep();
    device->buffer = buffer.release();
    device_ = device.release();
    Record(device_);
    return BridgeStatus::kOk;
}

BridgeStatus LibftdiBridge::Close() {
    LibftdiDevice* device = std::exchange(device_, nullptr);
    if (device == nullptr) {
        return BridgeStatus::kFailed;
    }
    Forget(device);
    const int status = device->entries->close(device->context);
    device->entries->freeContext(device->context);
    delete[] device->buffer;
    delete device;
    return Answer(status);
}

void LibftdiBridge::CyclePort() {
    if (device_ != nullptr && device_->context->usb_dev != nullptr) {
        (void)device_->entries->resetDevice(device_->context->usb_dev);
    }
}

BridgeStatus LibftdiBridge::Reset() {
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    device_->head = 0;
    device_->tail = 0;
    const LibftdiEntries& e = *device_->entries;
    if (e.reset(device_->context) != 0) {
        return BridgeStatus::kFailed;
    }
    return Answer(e.purge(device_->context) == 0 ? 0 : -1);
}

BridgeStatus LibftdiBridge::IsHighSpeed(bool* highSpeed) {
    *highSpeed = false;
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    const ftdi_chip_type type = device_->context->type;
    *highSpeed = type == TYPE_2232H || type == TYPE_4232H;
    return BridgeStatus::kOk;
}

BridgeStatus LibftdiBridge::HasHighByte(bool* present) {
    *present = true;
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    *present = device_->context->type != TYPE_4232H;
    return BridgeStatus::kOk;
}

BridgeStatus LibftdiBridge::Configure() {
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    const LibftdiEntries& e = *device_->entries;
    ftdi_context* c = device_->context;
    // A new read chunk size drops what libftdi held back; ours is kept.
    const bool ok = e.readChunk(c, kChunkSize) == 0 && e.writeChunk(c, kChunkSize) == 0 &&
                    e.eventChar(c, 0, 0) == 0 && e.errorChar(c, 0, 0) == 0;
    if (!ok) {
        return BridgeStatus::kFailed;
    }
    c->usb_read_timeout = kReadTimeoutMs;
    c->usb_write_timeout = kWriteTimeoutMs;
    return e.latency(c, kLatencyMs) == 0 && e.flowControl(c, SIO_RTS_CTS_HS) == 0
               ? BridgeStatus::kOk
               : BridgeStatus::kFailed;
}

BridgeStatus LibftdiBridge::SetMode(BridgeMode mode) {
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    const LibftdiEntries& e = *device_->entries;
    const int status = mode == BridgeMode::kMpsse
                           ? e.bitMode(device_->context, kAllInputs, BITMODE_MPSSE)
                           : e.bitMode(device_->context, kAllInputs, BITMODE_RESET);
    return status == 0 ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus LibftdiBridge::Write(std::span<const uint8_t> bytes, uint32_t* put) {
    *put = 0;
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    const auto count = static_cast<uint32_t>(bytes.size());
    while (*put < count) {
        const int wrote = device_->entries->write(device_->context, bytes.data() + *put,
                                                  static_cast<int>(count - *put));
        // A write that moves nothing would loop for ever: a failure too.
        if (wrote <= 0) {
            return BridgeStatus::kFailed;
        }
        *put += std::min(static_cast<uint32_t>(wrote), count - *put);
    }
    return BridgeStatus::kOk;
}

BridgeStatus LibftdiBridge::Waiting(uint32_t* count) {
    *count = 0;
    if (device_ == nullptr || !TakeArrived(device_)) {
        return BridgeStatus::kFailed;
    }
    *count = Fill(*device_);
    return BridgeStatus::kOk;
}

BridgeStatus LibftdiBridge::Buffered(uint32_t* count) {
    *count = 0;
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    *count = Fill(*device_) + device_->context->readbuffer_remaining;
    return BridgeStatus::kOk;
}

BridgeStatus LibftdiBridge::Read(std::span<uint8_t> into, uint32_t* got) {
    *got = 0;
    if (device_ == nullptr) {
        return BridgeStatus::kFailed;
    }
    *got = TakeBuffered(device_, into);
    if (*got < into.size() && TakeArrived(device_)) {
        *got += TakeBuffered(device_, into.subspan(*got));
    }
    return *got == into.size() ? BridgeStatus::kOk : BridgeStatus::kFailed;
}

BridgeStatus LibftdiBridge::AwaitMissing(uint32_t size, uint32_t limitMicros) {
    // An answer that is already there costs this one read.
    if (!TakeMissing(device_, size)) {
        return BridgeStatus::kNoCount;
    }
    if (Fill(*device_) >= size) {
        return BridgeStatus::kOk;
    }
    const uint32_t start = NowMicros(time_);
    for (;;) {
        if (!TakeMissing(device_, size)) {
            return BridgeStatus::kNoCount;
        }
        if (Fill(*device_) >= size) {
            return BridgeStatus::kOk;
        }
        if (!WithinDeadline(NowMicros(time_), start, limitMicros, false)) {
            return BridgeStatus::kTimedOut;
        }
    }
}

BridgeStatus LibftdiBridge::Receive(std::span<uint8_t> into, uint32_t limitMicros) {
    if (device_ == nullptr) {
        return BridgeStatus::kNoCount;
    }
    const auto size = static_cast<uint32_t>(into.size());
    const BridgeStatus status = AwaitMissing(size, limitMicros);
    if (status != BridgeStatus::kOk) {
        return status;
    }
    if (Fill(*device_) > size || LibraryHoldsMore(*device_)) {
        return BridgeStatus::kTooMany;
    }
    (void)TakeBuffered(device_, into);
    return BridgeStatus::kOk;
}

// The time base is the bridge's own, as for Receive.
BridgeStatus LibftdiBridge::ReceiveFirst(std::span<uint8_t> into, const TimeSource&,
                                         uint32_t limitMicros) {
    if (device_ == nullptr) {
        return BridgeStatus::kNoCount;
    }
    const BridgeStatus status = AwaitMissing(static_cast<uint32_t>(into.size()), limitMicros);
    if (status == BridgeStatus::kOk) {
        (void)TakeBuffered(device_, into);
    }
    return status;
}

BridgePtr CreateLibftdiBridge(const TimeSource& time, const char* libraryName) {
    BridgePtr made(new (std::nothrow) LibftdiBridge(time, libraryName));
    if (!made || !static_cast<LibftdiBridge*>(made.get())->Load()) {
        return nullptr;
    }
    return made;
}

}  // namespace lp3

#else  // built without libftdi1's header: the backend is never there

#include <new>

namespace lp3 {

struct LibftdiEntries {};
struct LibftdiDevice {};

const char* LibftdiLibraryName() {
    return protocol::kLibftdiLibrary;
}

LibftdiBridge::LibftdiBridge(const TimeSource& time, const char* libraryName)
    : time_(time), libraryName_(libraryName) {}

bool LibftdiBridge::Load() {
    return false;
}
BridgeStatus LibftdiBridge::CountDevices(uint32_t* count) {
    *count = 0;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::ListDevices(std::span<BridgeListing>, uint32_t* listed) {
    *listed = 0;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Open(const BridgeListing&, OpenBy, const char*) {
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Close() {
    return BridgeStatus::kFailed;
}
void LibftdiBridge::CyclePort() {}
BridgeStatus LibftdiBridge::Reset() {
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::IsHighSpeed(bool* highSpeed) {
    *highSpeed = false;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::HasHighByte(bool* present) {
    *present = true;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Configure() {
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::SetMode(BridgeMode) {
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Write(std::span<const uint8_t>, uint32_t* put) {
    *put = 0;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Waiting(uint32_t* count) {
    *count = 0;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Buffered(uint32_t* count) {
    *count = 0;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Read(std::span<uint8_t>, uint32_t* got) {
    *got = 0;
    return BridgeStatus::kFailed;
}
BridgeStatus LibftdiBridge::Receive(std::span<uint8_t>, uint32_t) {
    return BridgeStatus::kNoCount;
}
BridgeStatus LibftdiBridge::ReceiveFirst(std::span<uint8_t>, const TimeSource&, uint32_t) {
    return BridgeStatus::kNoCount;
}
BridgeStatus LibftdiBridge::AwaitMissing(uint32_t, uint32_t) {
    return BridgeStatus::kNoCount;
}

BridgePtr CreateLibftdiBridge(const TimeSource&, const char*) {
    return nullptr;
}

}  // namespace lp3

#endif
