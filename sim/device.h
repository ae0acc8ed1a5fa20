// A device of the virtual bus from a board description: lines "KEY = value",
// "#" starts a comment. The bus reads the device's identity from the keys
//   SIM.SERIAL       serial number without the channel letter ("FT1234")
//   SIM.DESCRIPTION  description without the channel letter ("VYNLITE PROBE")
//   SIM.VID, SIM.PID USB identifiers (decimal or 0x hex)
//   SIM.DEVICE_TYPE  6 (high-speed dual bridge), 4 (older dual) or 7 (quad)
//   SIM.PRESENT      0: the device starts unplugged
//   SIM.USB_LATENCY_US  the USB transfer delay of its answers, 0 to 10 s
//                       (0: answers readable at once); unset: the bus's
//   SIM.USB_JITTER_US   up to this much more per transfer, seeded
// and leaves every other key to the hardware model.
#pragma once

#include <string>

#include "sim/world.h"

namespace lp3::sim {

// Fills spec from the identity keys of text (keys not given keep their
// value); false with a message naming the line when a value is malformed.
[[nodiscard]] bool ParseDeviceSpec(const std::string& text, DeviceSpec* spec, std::string* error);

// Reads a whole board file; false with a message when it cannot be read.
[[nodiscard]] bool ReadBoardFile(const char* path, std::string* text, std::string* error);

// True when AddBoard would take the description.
[[nodiscard]] bool CheckBoard(const std::string& text, std::string* error);

// Plugs into the world the device a board description gives, with its
// hardware on channel A; its index goes to *device. False with a message
// when the description is malformed (nothing is plugged in then).
[[nodiscard]] bool AddBoard(World& world, const std::string& text, std::string* error,
                            size_t* device = nullptr);

}  // namespace lp3::sim
