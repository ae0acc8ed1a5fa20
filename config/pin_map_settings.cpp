// Probe pin map settings: the signal name and polarity of each bridge pin,
// and the USB identifiers of the probe's bridge.
#include <cstring>

#include "config/loaders.h"

namespace lp3 {

namespace {
constexpr char kUnusedPin[] = "UNUSED";
constexpr uint32_t kUsbVidDefault = 0x0403;
constexpr uint32_t kUsbPidDefault = 0x5C1E;
}  // namespace

void InitPinMapSettings(PinMapSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    for (uint32_t i = 0; i < kPinCount; ++i) {
        std::memcpy(record->pinName[i], kUnusedPin, sizeof(kUnusedPin));
    }
    record->usbVid = kUsbVidDefault;
    record->usbPid = kUsbPidDefault;
}

}  // namespace lp3
