// Reading a scan chain from captured bits. Every capture is in the order the
// bits reach the probe's TDO input: the device nearest TDO comes first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bits.h"

namespace lp3::tool {

// Out data of the instruction-register probe: run ones, run zeros, run ones.
// The last ones leave every instruction register all ones (BYPASS).
[[nodiscard]] Bits IrProbePattern(uint32_t run);
// The chain's total instruction-register length from the capture of that
// pattern: the captured register bits come first, then the pattern, so the
// zeros show up total bits late. False with the problem when the capture is
// not of that shape (a stuck TDO, a total of run bits or more).
[[nodiscard]] bool MeasureIrLength(const Bits& capture, uint32_t run, uint32_t* total,
                                   std::string* problem);

// When the instruction capture does not begin ...01: the fewest bits (1 to
// maxLate) it would have to come late by for it to, as an unconfigured link
// delay makes it. None when no such lateness fits the capture.
[[nodiscard]] std::optional<uint32_t> LateIrCaptureBits(const Bits& capture, uint32_t run,
                                                        uint32_t maxLate);

// With every device in BYPASS, a data scan of ones captures one 0 per device
// before the ones come through.
[[nodiscard]] bool CountBypassDevices(const Bits& capture, uint32_t* devices, std::string* problem);

// After Test-Logic-Reset each device's data register is IDCODE (32 bits,
// bit 0 = 1) or BYPASS (one 0). One entry per device, nearest TDO first; an
// empty entry is a device without IDCODE. False when the capture runs out.
[[nodiscard]] bool ReadIdcodes(const Bits& capture, uint32_t devices,
                               std::vector<std::optional<uint32_t>>* idcodes, std::string* problem);

// Each device's instruction register captures ...01, so a device's register
// can only begin where a 1 is followed by a 0. One entry per device, nearest
// TDO first; a length is given only when every split of the capture into
// that many registers of at least 2 bits agrees on it.
[[nodiscard]] std::vector<std::optional<uint32_t>> SplitIrLengths(const Bits& capture,
                                                                  uint32_t total, uint32_t devices);

struct IdcodeFields {
    uint32_t version = 0;       // bits 31..28
    uint32_t part = 0;          // bits 27..12
    uint32_t manufacturer = 0;  // bits 11..1
    uint32_t bank = 0;          // continuation codes + 1
    uint32_t code = 0;          // bits 7..1, the code within its bank
    bool valid = false;         // bit 0 set and the code is not 0x7F
};
[[nodiscard]] IdcodeFields DecodeIdcode(uint32_t idcode);
// The maker of an 11-bit manufacturer field (continuation codes above the
// 7-bit code) from the JEP106 list, or null for a code it does not name.
[[nodiscard]] const char* ManufacturerName(uint32_t manufacturer);
// Which JEP106 list the names come from, and how much of it.
[[nodiscard]] const char* ManufacturerListRevision();

}  // namespace lp3::tool
