// What the virtual bridge tells the host about itself over USB: the device,
// configuration and string descriptors and the contents of its EEPROM, all
// from the device's board identity. Bytes as they travel on the bus, so
// both the control requests and the descriptor calls of the libusb face
// are answered from the same source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/world.h"

namespace lp3::sim {

inline constexpr uint8_t kUsbDescriptorDevice = 1;
inline constexpr uint8_t kUsbDescriptorConfig = 2;
inline constexpr uint8_t kUsbDescriptorString = 3;
inline constexpr uint8_t kUsbDescriptorInterface = 4;
inline constexpr uint8_t kUsbDescriptorEndpoint = 5;

// String descriptor indexes the device descriptor points at.
inline constexpr uint8_t kStringManufacturer = 1;
inline constexpr uint8_t kStringProduct = 2;
inline constexpr uint8_t kStringSerial = 3;
// US English, the only language the chip's strings are in.
inline constexpr uint16_t kLangEnglishUs = 0x0409;

// The EEPROM behind the chip (a 93C56: 128 words).
inline constexpr size_t kEepromWords = 128;
using EepromImage = std::array<uint16_t, kEepromWords>;

struct UsbIdentity {
    uint16_t vid = 0x0403;
    uint16_t pid = 0x6010;
    // The chip revision the host tells the chip type from: 0x0700 the
    // high-speed dual bridge, 0x0500 the older dual one, 0x0800 the quad.
    uint16_t bcdDevice = 0x0700;
    std::string manufacturer = "FTDI";
    // The description and serial without a channel letter: the EEPROM holds
    // one of each for the whole chip.
    std::string product;
    std::string serial;
    size_t interfaces = 2;
    bool highSpeed = true;
    // Bulk packet size: 512 on high speed, 64 on full speed.
    uint16_t maxPacket = 512;
};

[[nodiscard]] UsbIdentity IdentityOf(const DeviceSpec& spec, size_t channels);

// Interface n (channel A is 0) has bulk IN 0x81 + 2n and bulk OUT 0x02 + 2n.
[[nodiscard]] inline uint8_t InEndpoint(size_t interface) {
    return static_cast<uint8_t>(0x81 + 2 * interface);
}
[[nodiscard]] inline uint8_t OutEndpoint(size_t interface) {
    return static_cast<uint8_t>(0x02 + 2 * interface);
}
// The interface an endpoint address belongs to, with its direction; false
// for an address the chip does not have.
[[nodiscard]] bool EndpointInterface(const UsbIdentity& id, uint8_t endpoint, size_t* interface,
                                     bool* in);

[[nodiscard]] std::vector<uint8_t> DeviceDescriptor(const UsbIdentity& id);
// The configuration with its interfaces and endpoints, as one block.
[[nodiscard]] std::vector<uint8_t> ConfigDescriptor(const UsbIdentity& id);
// String index 0 is the language list; an index the device lacks answers
// an empty vector (the device stalls the request).
[[nodiscard]] std::vector<uint8_t> StringDescriptor(const UsbIdentity& id, uint8_t index);

// The EEPROM as the chip's vendor requests read it: identity words, the
// three strings as USB string descriptors and a checksum in the last word.
[[nodiscard]] EepromImage BuildEeprom(const UsbIdentity& id);
// The checksum over every word but the last, as the chip checks it.
[[nodiscard]] uint16_t EepromChecksum(const EepromImage& image);

}  // namespace lp3::sim
