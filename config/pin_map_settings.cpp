// Probe pin map settings: the signal name and polarity of each bridge pin,
// and the USB identifiers of the probe's bridge.
#include <cstring>

#include "config/loaders.h"
#include "config/parse.h"
#include "config/setting_reader.h"

namespace lp3 {

namespace {

constexpr char kUnusedPin[] = "UNUSED";
constexpr uint32_t kUsbVidDefault = 0x0403;
constexpr uint32_t kUsbPidDefault = 0x5C1E;

constexpr const char* kPinKeys[] = {"FTDI_FT2232.GPIO_L0",
                                    "FTDI_FT2232.GPIO_L1",
                                    "FTDI_FT2232.GPIO_L2",
                                    "FTDI_FT2232.GPIO_L3",
                                    "FTDI_FT2232.GPIO_H0",
                                    "FTDI_FT2232.GPIO_H1",
                                    "FTDI_FT2232.GPIO_H2",
                                    "FTDI_FT2232.GPIO_H3",
                                    "FTDI_FT2232.GPIO_H4",
                                    "FTDI_FT2232.GPIO_H5",
                                    "FTDI_FT2232.GPIO_H6",
                                    "FTDI_FT2232.GPIO_H7",
                                    "FTDI_FT2232.APIO_L0",
                                    "FTDI_FT2232.APIO_L1",
                                    "FTDI_FT2232.APIO_L2",
                                    "FTDI_FT2232.APIO_L3",
                                    "FTDI_FT2232.APIO_H0",
                                    "FTDI_FT2232.APIO_H1",
                                    "FTDI_FT2232.APIO_H2",
                                    "FTDI_FT2232.APIO_H3",
                                    "FTDI_FT2232.APIO_H4",
                                    "FTDI_FT2232.APIO_H5",
                                    "FTDI_FT2232.APIO_H6",
                                    "FTDI_FT2232.APIO_H7",
                                    nullptr};
static_assert(sizeof(kPinKeys) / sizeof(kPinKeys[0]) == kPinCount + 1);

constexpr char kDelimiters[] = " ,";

// Name and optional polarity of one pin entry.
int32_t ReadPin(const HostReader& r, const char* key, char* name, uint8_t* activeLow) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text);
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    if (text.data == nullptr || text.length == 0) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const CharSet delimiters{kDelimiters, sizeof(kDelimiters) - 1};
    TokenCursor cursor{text.data, text.length};
    const char* start = cursor.text;
    uint64_t length = NextToken(&cursor, &delimiters);
    if (length == 0) {
        // Leading delimiters: the name is the next token, if any.
        start = cursor.text;
        length = NextToken(&cursor, &delimiters);
    }
    if (length == 0) {
        return JSC_OK;
    }
    // A longer name does not fit its entry and is refused, never cut.
    if (length > kSettingTextMax) {
        return JSC_ERR_BAD_SETTING;
    }
    const char* polarity = cursor.text;
    const uint64_t polarityLength = NextToken(&cursor, &delimiters);
    uint8_t low = *activeLow;
    if (polarityLength != 0) {
        if (CompareKeywordPrefix("ACTIVE_HIGH", polarity, polarityLength) == 0) {
            low = 0;
        } else if (CompareKeywordPrefix("ACTIVE_LOW", polarity, polarityLength) == 0) {
            low = 1;
        } else {
            return JSC_ERR_BAD_SETTING;
        }
    }
    if (CopyCounted(name, start, length)) {
        return JSC_ERR_BAD_SETTING;
    }
    *activeLow = low;
    return JSC_OK;
}

// The record keeps no present flag for the identifiers.
int32_t ReadUsbId(const HostReader& r, const char* key, uint32_t* field) {
    uint8_t present = 0;
    return ReadPresentU32(r, key, field, &present);
}

int32_t ReadPinMap(const HostReader& r, PinMapSettings* record) {
    int32_t status = JSC_OK;
    for (uint32_t i = 0; kPinKeys[i] != nullptr && status == JSC_OK; ++i) {
        status = ReadPin(r, kPinKeys[i], record->pinName[i], &record->pinActiveLow[i]);
    }
    if (status == JSC_OK) {
        status = ReadUsbId(r, "FTDI_FT2232.USB_VID", &record->usbVid);
    }
    if (status == JSC_OK) {
        status = ReadUsbId(r, "FTDI_FT2232.USB_PID", &record->usbPid);
    }
    return status;
}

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

int32_t LoadPinMapSettings(void* ctx, const JSC_HostPropertyInterface* host,
                           PinMapSettings* record) {
    return ReadGroup(ctx, host, record, ReadPinMap);
}

}  // namespace lp3
