// Port and supply settings: which driver serves the probe, its port and
// serial, the pod supply and two UART settings.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/loaders.h"
#include "config/parse.h"
#include "config/setting_reader.h"

namespace lp3 {

namespace {

constexpr char kNetworkEcomDriver[] = "vynmidu.out";
constexpr char kNetworkSerialPrefix[] = "MJ9Q-";
constexpr size_t kNetworkSerialLength = 17;
constexpr size_t kNetworkSerialPortAt = 9;
constexpr uint32_t kLegacyPortMax = 4095;
constexpr uint32_t kSerialHashSeed = 5381;
constexpr uint32_t kChainDeviceIndex = 1;
constexpr double kMillivoltsPerVolt = 1000.0;

// What the loader reads before it stores anything.
struct PortTexts {
    HostText ecomDriver, ecomSerial, podDriver, podSerial;
    HostText supply, voltageSelection, voltage, uartThreshold, dualUart;
    uint32_t ecomPort, ecomPortLegacy, podPort;
    bool ecomDriverFound, ecomPortFound, ecomSerialFound, legacyFound;
    bool podDriverFound, podPortFound, podSerialFound;
    bool supplyFound, voltageSelectionFound, voltageFound, uartThresholdFound, dualUartFound;
};

// A text key: present texts must hold 1 to 256 characters.
int32_t ReadText(const HostReader& r, const char* key, HostText* text, bool* present) {
    FoundProperty found{};
    const int32_t status = FindText(r, key, &found, text);
    *present = found.present != 0;
    if (status != JSC_OK || !*present) {
        return status;
    }
    return text->length == 0 || text->length > kSettingTextMax ? JSC_ERR_PORT_TEXT : JSC_OK;
}

// A port number: a dotted quad, else the host's number.
int32_t ReadPort(const HostReader& r, const char* key, uint32_t* port, bool* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text);
    *present = found.present != 0;
    if (status != JSC_OK || !*present) {
        return status;
    }
    if (!ParseDottedQuad(text.data, text.length, port)) {
        return JSC_OK;
    }
    return GetPropertyU32(r, found.property, port);
}

int32_t ReadLegacyPort(const HostReader& r, uint32_t* port, bool* present) {
    FoundProperty found{};
    HostText unused{};
    const int32_t status = FindText(r, "ORBEX.ECOM_PORT_LEGACY", &found, &unused);
    *present = found.present != 0;
    if (status != JSC_OK || !*present) {
        return status;
    }
    return GetPropertyU32(r, found.property, port);
}

int32_t ReadEcom(const HostReader& r, PortTexts* t) {
    int32_t status = ReadText(r, "ORBEX.ECOM_DRVR", &t->ecomDriver, &t->ecomDriverFound);
    if (status != JSC_OK || !t->ecomDriverFound) {
        return status;
    }
    status = ReadPort(r, "ORBEX.ECOM_PORT", &t->ecomPort, &t->ecomPortFound);
    if (status == JSC_OK) {
        status = ReadText(r, "ORBEX.ECOM_SERIAL", &t->ecomSerial, &t->ecomSerialFound);
    }
    if (status == JSC_OK) {
        status = ReadLegacyPort(r, &t->ecomPortLegacy, &t->legacyFound);
    }
    return status;
}

int32_t ReadPod(const HostReader& r, PortTexts* t) {
    int32_t status = ReadText(r, "TALV.POD_DRVR", &t->podDriver, &t->podDriverFound);
    if (status != JSC_OK || !t->podDriverFound) {
        return status;
    }
    status = ReadPort(r, "TALV.POD_PORT", &t->podPort, &t->podPortFound);
    if (status == JSC_OK) {
        status = ReadText(r, "TALV.POD_SERIAL", &t->podSerial, &t->podSerialFound);
    }
    return status;
}

int32_t ReadSupply(const HostReader& r, PortTexts* t) {
    int32_t status = ReadText(r, "TALV.POD_SUPPLY", &t->supply, &t->supplyFound);
    if (status == JSC_OK) {
        status = ReadText(r, "TALV.POD_VOLTAGE_SELECTION", &t->voltageSelection,
                          &t->voltageSelectionFound);
    }
    if (status == JSC_OK) {
        status = ReadText(r, "TALV.POD_VOLTAGE", &t->voltage, &t->voltageFound);
    }
    if (status == JSC_OK) {
        status = ReadText(r, "ORBEX.UART_BAUD_RATE_THRESHOLD", &t->uartThreshold,
                          &t->uartThresholdFound);
    }
    if (status == JSC_OK) {
        status = ReadText(r, "ORBEX.DUAL_UART_FOR_RADAR", &t->dualUart, &t->dualUartFound);
    }
    return status;
}

// The host's text, terminated, in a buffer of kSettingTextMax + 1; the
// length was checked when the text was read.
void Terminated(const HostText& text, char* buffer) {
    buffer[0] = '\0';
    (void)CopyCounted(buffer, text.data, text.length);
}

void StoreDriver(const HostText& text, char* field) {
    char path[kSettingTextMax + 1];
    Terminated(text, path);
    const char* name = FileNamePart(path);
    std::memcpy(field, name, std::strlen(name) + 1);
}

int32_t StoreTruth(const HostText& text, uint8_t* field, uint8_t* present) {
    char buffer[kSettingTextMax + 1];
    Terminated(text, buffer);
    if (ParseTruth(buffer, field)) {
        return JSC_ERR_PORT_VALUE;
    }
    *present = 1;
    return JSC_OK;
}

// Volts as the standard conversion reads them, in millivolts kept in 32
// bits; what cannot be represented reads as 0.
uint32_t Millivolts(const HostText& text) {
    char buffer[kSettingTextMax + 1];
    Terminated(text, buffer);
    const double mv = std::trunc(std::strtod(buffer, nullptr) * kMillivoltsPerVolt);
    constexpr double kLimit = 9.2e18;  // inside the signed 64-bit range
    if (!(mv > -kLimit && mv < kLimit)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(mv));
}

int32_t DecimalInteger(const HostText& text) {
    char buffer[kSettingTextMax + 1];
    Terminated(text, buffer);
    const long long v = std::strtoll(buffer, nullptr, 10);
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    return v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void StorePorts(const PortTexts& t, PortSettings* s) {
    if (t.ecomDriverFound) {
        StoreDriver(t.ecomDriver, s->ecomDriver);
        s->ecomDriverPresent = 1;
    }
    if (t.ecomPortFound) {
        s->ecomPort = t.ecomPort;
        s->ecomPortPresent = 1;
    }
    if (t.ecomSerialFound) {
        Terminated(t.ecomSerial, s->ecomSerial);
        s->ecomSerialPresent = 1;
    }
    if (t.legacyFound) {
        s->ecomPortLegacy = t.ecomPortLegacy;
        s->ecomPortLegacyPresent = 1;
    }
    if (t.podDriverFound) {
        StoreDriver(t.podDriver, s->podDriver);
        s->podDriverPresent = 1;
    }
    if (t.podPortFound) {
        s->podPort = t.podPort;
        s->podPortPresent = 1;
    }
    if (t.podSerialFound) {
        // The serial names the pod better than any port number.
        Terminated(t.podSerial, s->podSerial);
        s->podSerialPresent = 1;
        s->podPort = SerialHash(kSerialHashSeed, s->podSerial);
        s->podPortPresent = 1;
    }
}

int32_t StoreSupply(const PortTexts& t, PortSettings* s) {
    int32_t status = JSC_OK;
    if (t.supplyFound) {
        status = StoreTruth(t.supply, &s->supply, &s->supplyPresent);
    }
    if (status == JSC_OK && t.voltageSelectionFound) {
        status = StoreTruth(t.voltageSelection, &s->voltageSelection, &s->voltageSelectionPresent);
    }
    if (status != JSC_OK) {
        return status;
    }
    if (t.voltageFound) {
        s->voltagePresent = 1;
        s->voltageMillivolts = Millivolts(t.voltage);
    }
    if (t.uartThresholdFound) {
        const int32_t threshold = DecimalInteger(t.uartThreshold);
        if (threshold < 1) {
            return JSC_ERR_PORT_VALUE;
        }
        s->uartThresholdPresent = 1;
        s->uartThreshold = threshold;
    }
    if (t.dualUartFound) {
        return StoreTruth(t.dualUart, &s->dualUart, &s->dualUartPresent);
    }
    return JSC_OK;
}

// With an emulator driver, note whether the chain starts with a CS-DAP.
void CheckChainDevice(const HostReader& r, PortSettings* s) {
    if (std::strstr(s->podDriver, "vynmini") == nullptr &&
        std::strstr(s->ecomDriver, "vynmid") == nullptr) {
        return;
    }
    s->csDap = 0;
    uint32_t device = 0;
    uint8_t none = 1;
    (void)FindChainDevice(r, kChainDeviceIndex, &device, &none);
    if (none != 0) {
        return;
    }
    const char* typeName = nullptr;
    if (DescribeChainDevice(r, device, &typeName) != JSC_OK) {
        return;
    }
    if (CompareNoCase(typeName, "cs_dap") == 0 || CompareNoCase(typeName, "cs_dap_pc") == 0) {
        s->csDap = 1;
    }
}

uint32_t SerialPort(const char* serial) {
    return static_cast<uint32_t>(std::strtoul(serial + kNetworkSerialPortAt, nullptr, 16));
}

// Every key is read before anything is stored.
int32_t ReadPortGroup(const HostReader& r, PortSettings* record) {
    PortTexts texts{};
    int32_t status = ReadEcom(r, &texts);
    if (status == JSC_OK) {
        status = ReadPod(r, &texts);
    }
    if (status == JSC_OK) {
        status = ReadSupply(r, &texts);
    }
    if (status != JSC_OK) {
        return status;
    }
    StorePorts(texts, record);
    status = StoreSupply(texts, record);
    if (status != JSC_OK) {
        return status;
    }
    CheckChainDevice(r, record);
    return JSC_OK;
}

}  // namespace

void InitPortSettings(PortSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->activeDriver = nullptr;
    record->activePort = nullptr;
    record->dualUart = 1;
}

int32_t LoadPortSettings(void* ctx, const JSC_HostPropertyInterface* host, PortSettings* record) {
    return ReadGroup(ctx, host, record, ReadPortGroup);
}

int32_t ResolveActivePort(PortSettings* record) {
    if (record == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (record->ecomDriverPresent != 0) {
        record->activeKind = 2;
        record->activeDriver = record->ecomDriver;
        record->activePort = &record->ecomPort;
        if (std::strcmp(record->ecomDriver, kNetworkEcomDriver) != 0) {
            return JSC_OK;
        }
        if (record->ecomSerialPresent != 0) {
            const char* serial = record->ecomSerial;
            if (std::strncmp(serial, kNetworkSerialPrefix, sizeof(kNetworkSerialPrefix) - 1) != 0 ||
                std::strlen(serial) != kNetworkSerialLength) {
                return JSC_ERR_ECOM_SERIAL;
            }
            record->ecomPort = SerialPort(serial);
            return JSC_OK;
        }
        if (record->ecomPortPresent == 0) {
            record->activePort = &record->ecomPortLegacy;
        }
        return *record->activePort > kLegacyPortMax ? JSC_ERR_ECOM_PORT_LEGACY : JSC_OK;
    }
    if (record->podDriverPresent != 0) {
        record->activeKind = 1;
        record->activeDriver = record->podDriver;
        record->activePort = &record->podPort;
        return JSC_OK;
    }
    record->activeKind = 0;
    record->activeDriver = nullptr;
    record->activePort = nullptr;
    return JSC_OK;
}

}  // namespace lp3
