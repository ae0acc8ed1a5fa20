#include "sim/usb_descriptors.h"

#include <algorithm>

namespace lp3::sim {

namespace {

constexpr uint16_t kBcdUsb20 = 0x0200;
constexpr uint8_t kControlPacket = 64;
constexpr uint8_t kBusPowered = 0x80;
constexpr uint8_t kMaxPower100mA = 50;  // in units of 2 mA
constexpr uint8_t kVendorClass = 0xFF;
constexpr uint8_t kBulk = 0x02;
constexpr size_t kConfigLength = 9;
constexpr size_t kInterfaceLength = 9;
constexpr size_t kEndpointLength = 7;
// The EEPROM's string area starts at byte 0x9A and ends before the
// checksum; each string pointer byte holds its address.
constexpr size_t kEepromStringStart = 0x9A;
constexpr size_t kEepromBytes = kEepromWords * 2;
constexpr size_t kEepromStringEnd = kEepromBytes - 2;
// The string pointers (address, length) sit at bytes 0x0E, 0x10, 0x12.
constexpr size_t kEepromManufacturerPointer = 0x0E;
constexpr uint8_t kEepromChip93C56 = 0x56;
constexpr size_t kEepromChipType = 0x18;
constexpr uint8_t kEepromDriverVcp = 0x08;
// The older dual bridge is the one full-speed chip of the bus.
constexpr uint32_t kTypeOlderDual = 4;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t BcdDeviceOf(uint32_t type) {
    switch (type) {
        case FT_DEVICE_4232H:
            return 0x0800;
        case kTypeOlderDual:
            return 0x0500;
        default:
            return 0x0700;
    }
}

// A USB string descriptor: length, type, the text in UTF-16LE (the
// identity strings are plain ASCII), cut to fit the length byte.
std::vector<uint8_t> StringBytes(const std::string& text, size_t maxBytes) {
    const size_t chars = std::min(text.size(), (maxBytes - 2) / 2);
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(2 + 2 * chars));
    out.push_back(kUsbDescriptorString);
    for (size_t i = 0; i < chars; ++i) {
        Put16(out, static_cast<uint8_t>(text[i]));
    }
    return out;
}

void PutInterface(std::vector<uint8_t>& out, const UsbIdentity& id, size_t n) {
    out.insert(out.end(), {static_cast<uint8_t>(kInterfaceLength), kUsbDescriptorInterface,
                           static_cast<uint8_t>(n), 0, 2, kVendorClass, kVendorClass, kVendorClass,
                           kStringProduct});
    for (uint8_t address : {InEndpoint(n), OutEndpoint(n)}) {
        out.insert(out.end(),
                   {static_cast<uint8_t>(kEndpointLength), kUsbDescriptorEndpoint, address, kBulk});
        Put16(out, id.maxPacket);
        out.push_back(0);  // bulk endpoints are not polled
    }
}

}  // namespace

UsbIdentity IdentityOf(const DeviceSpec& spec, size_t channels) {
    UsbIdentity id;
    id.vid = spec.vid;
    id.pid = spec.pid;
    id.bcdDevice = BcdDeviceOf(spec.type);
    id.product = spec.description;
    id.serial = spec.serial;
    id.interfaces = channels;
    id.highSpeed = spec.type != kTypeOlderDual;
    id.maxPacket = id.highSpeed ? 512 : 64;
    return id;
}

bool EndpointInterface(const UsbIdentity& id, uint8_t endpoint, size_t* interface, bool* in) {
    for (size_t n = 0; n < id.interfaces; ++n) {
        if (endpoint == InEndpoint(n) || endpoint == OutEndpoint(n)) {
            *interface = n;
            *in = endpoint == InEndpoint(n);
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> DeviceDescriptor(const UsbIdentity& id) {
    std::vector<uint8_t> out = {18, kUsbDescriptorDevice};
    Put16(out, kBcdUsb20);
    out.insert(out.end(), {0, 0, 0, kControlPacket});  // class per interface
    Put16(out, id.vid);
    Put16(out, id.pid);
    Put16(out, id.bcdDevice);
    out.insert(out.end(), {kStringManufacturer, kStringProduct,
                           static_cast<uint8_t>(id.serial.empty() ? 0 : kStringSerial), 1});
    return out;
}

std::vector<uint8_t> ConfigDescriptor(const UsbIdentity& id) {
    const size_t total = kConfigLength + id.interfaces * (kInterfaceLength + 2 * kEndpointLength);
    std::vector<uint8_t> out = {static_cast<uint8_t>(kConfigLength), kUsbDescriptorConfig};
    Put16(out, static_cast<uint16_t>(total));
    out.insert(out.end(), {static_cast<uint8_t>(id.interfaces), 1, 0, kBusPowered, kMaxPower100mA});
    for (size_t n = 0; n < id.interfaces; ++n) {
        PutInterface(out, id, n);
    }
    return out;
}

std::vector<uint8_t> StringDescriptor(const UsbIdentity& id, uint8_t index) {
    constexpr size_t kMaxDescriptor = 254;
    switch (index) {
        case 0: {
            std::vector<uint8_t> out = {4, kUsbDescriptorString};
            Put16(out, kLangEnglishUs);
            return out;
        }
        case kStringManufacturer:
            return StringBytes(id.manufacturer, kMaxDescriptor);
        case kStringProduct:
            return StringBytes(id.product, kMaxDescriptor);
        case kStringSerial:
            return id.serial.empty() ? std::vector<uint8_t>{}
                                     : StringBytes(id.serial, kMaxDescriptor);
        default:
            return {};
    }
}

uint16_t EepromChecksum(const EepromImage& image) {
    uint16_t sum = 0xAAAA;
    for (size_t i = 0; i + 1 < image.size(); ++i) {
        sum ^= image[i];
        sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
    }
    return sum;
}

EepromImage BuildEeprom(const UsbIdentity& id) {
    std::array<uint8_t, kEepromBytes> bytes{};
    bytes[0] = kEepromDriverVcp;
    bytes[1] = kEepromDriverVcp;
    auto put16 = [&](size_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(2, id.vid);
    put16(4, id.pid);
    put16(6, id.bcdDevice);
    bytes[8] = kBusPowered;
    bytes[9] = kMaxPower100mA;
    bytes[kEepromChipType] = kEepromChip93C56;
    // The strings share the area in order; each is cut to what is left.
    size_t at = kEepromStringStart;
    size_t pointer = kEepromManufacturerPointer;
    for (const std::string* text : {&id.manufacturer, &id.product, &id.serial}) {
        const std::vector<uint8_t> s = StringBytes(*text, kEepromStringEnd - at);
        std::copy(s.begin(), s.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes[pointer] = static_cast<uint8_t>(at);
        bytes[pointer + 1] = s[0];
        pointer += 2;
        at += s.size();
    }
    EepromImage image{};
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    image.back() = EepromChecksum(image);
    return image;
}

}  // namespace lp3::sim
