// Scan option settings: clock edges, link delay, end delays, boot and
// loopback pins, isolation and a few policies.
#include <cstring>

#include "config/loaders.h"
#include "config/setting_reader.h"

namespace lp3 {

namespace {

constexpr uint32_t kSlowFrqDefault = 20000;
constexpr uint32_t kSlowFrqMin = 250;
constexpr uint32_t kBootPinmapDefault = 1;

constexpr const char* kEdgeWords[] = {"default", "rise", "fall", nullptr};
constexpr int32_t kTdoEdgeValues[] = {1, 0, 1, -1};
constexpr int32_t kTdiEdgeValues[] = {0, 0, 1, -1};
constexpr const char* kDriveModeWords[] = {"disable", "enable", nullptr};
constexpr int32_t kDriveModeValues[] = {0, 1, -1};
constexpr const char* kDriveValueWords[] = {"disable", "hiz", "00", "01", "10", "11", nullptr};
constexpr int32_t kDriveValueValues[] = {0, 0, 1, 2, 3, 4, -1};
constexpr const char* kLoopbackValueWords[] = {"default", "disable", "data",
                                               "clock",   "total",   nullptr};
constexpr int32_t kLoopbackValueValues[] = {0, 0, 1, 2, 3, -1};
constexpr const char* kBootPinmapWords[] = {"TRD01_TRD00", "TRD02_TRD01", "EXTF_EXTE", nullptr};
constexpr int32_t kBootPinmapValues[] = {0, 1, 2, -1};

constexpr KeywordTable kTdoEdge{kEdgeWords, kTdoEdgeValues};
constexpr KeywordTable kTdiEdge{kEdgeWords, kTdiEdgeValues};
constexpr KeywordTable kDriveMode{kDriveModeWords, kDriveModeValues};
constexpr KeywordTable kDriveValue{kDriveValueWords, kDriveValueValues};
constexpr KeywordTable kLoopbackValue{kLoopbackValueWords, kLoopbackValueValues};
constexpr KeywordTable kBootPinmap{kBootPinmapWords, kBootPinmapValues};
// The isolate and loopback mode lists are the drive mode list.
constexpr const KeywordTable& kLoopbackMode = kDriveMode;
constexpr const KeywordTable& kIsolate = kDriveMode;

struct PinDriveKeys {
    const char* modeKey;
    const char* valueKey;
    const KeywordTable* values;
    int32_t modeFailure;
    int32_t valueFailure;
};

// A present boolean key read into field; absent leaves it.
int32_t ReadBool(const HostReader& r, const char* key, uint8_t* field, uint8_t* present) {
    FoundProperty found{};
    const int32_t status = FindProperty(r, key, &found);
    *present = found.present;
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    return GetPropertyBool(r, found.property, field);
}

int32_t ReadU32(const HostReader& r, const char* key, uint32_t* field, uint8_t* present) {
    FoundProperty found{};
    const int32_t status = FindProperty(r, key, &found);
    *present = found.present;
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    return GetPropertyU32(r, found.property, field);
}

// A list key: absent gives absentValue; present must match the table.
int32_t ReadListKey(const HostReader& r, const char* key, const KeywordTable& table,
                    int32_t failure, int32_t absentValue, int32_t* value, uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text);
    *present = found.present;
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        *value = absentValue;
        return JSC_OK;
    }
    return LookupKeyword(text, table, value) ? JSC_OK : failure;
}

int32_t ReadClocks(const HostReader& r, ScanOptionSettings* s) {
    s->fastClk = 0;
    s->slowClk = 0;
    int32_t status = ReadBool(r, "ORBEX.FASTCLK", &s->fastClk, &s->fastClkPresent);
    if (status == JSC_OK) {
        status = ReadBool(r, "ORBEX.SLOWCLK", &s->slowClk, &s->slowClkPresent);
    }
    if (status == JSC_OK) {
        s->slowFrq = kSlowFrqDefault;
        status = ReadU32(r, "ORBEX.SLOWFRQ", &s->slowFrq, &s->slowFrqPresent);
    }
    if (status != JSC_OK) {
        return status;
    }
    if (s->slowClkPresent != 0 && s->slowClk != 0) {
        s->fastClk = 0;
        s->fastClkPresent = 0;
    }
    if (s->slowFrqPresent != 0) {
        s->fastClk = 0;
        s->fastClkPresent = 0;
        s->slowClk = 1;
        s->slowClkPresent = 1;
        if (s->slowFrq < kSlowFrqMin) {
            s->slowFrq = kSlowFrqMin;
        }
    }
    return JSC_OK;
}

int32_t ReadEdges(const HostReader& r, ScanOptionSettings* s) {
    int32_t value = 0;
    int32_t status = ReadListKey(r, "ORBEX.TDOEDGE", kTdoEdge, JSC_ERR_BAD_SETTING, 0, &value,
                                 &s->tdoEdgePresent);
    if (status != JSC_OK) {
        return status;
    }
    s->tdoEdgeFall = value == 1 ? 1 : 0;
    status = ReadListKey(r, "ORBEX.TDIEDGE", kTdiEdge, JSC_ERR_BAD_SETTING, 0, &value,
                         &s->tdiEdgePresent);
    if (status != JSC_OK) {
        return status;
    }
    s->tdiEdgeFall = value == 1 ? 1 : 0;
    return JSC_OK;
}

// The value key of the link delay, or nullptr when the mode disables it.
int32_t LinkDelayValueKey(const HostReader& r, const char** valueKey) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, "ORBEX.LINKDELAY_MODE", &found, &text);
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        *valueKey = "ORBEX.LINKDLY";
    } else if (TextAbbreviates(text, "disable")) {
        *valueKey = nullptr;
    } else if (TextAbbreviates(text, "enable")) {
        *valueKey = "ORBEX.LINKDELAY_VALUE";
    } else {
        return JSC_ERR_BAD_SETTING;
    }
    return JSC_OK;
}

int32_t ReadLinkDelay(const HostReader& r, ScanOptionSettings* s) {
    const char* valueKey = nullptr;
    int32_t status = LinkDelayValueKey(r, &valueKey);
    if (status != JSC_OK || valueKey == nullptr) {
        return status;
    }
    FoundProperty found{};
    HostText text{};
    status = FindText(r, valueKey, &found, &text);
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    uint8_t automatic = 0;
    int32_t signedValue = 0;
    uint32_t unsignedValue = 0;
    uint8_t signedGiven = 0;
    uint8_t unsignedGiven = 0;
    if (TextAbbreviates(text, "default")) {
        // all five stay zero
    } else if (TextAbbreviates(text, "automatic")) {
        automatic = 1;
    } else if (text.length != 0 && (text.data[0] == '+' || text.data[0] == '-')) {
        if (GetPropertyI32(r, found.property, &signedValue) != JSC_OK) {
            return JSC_ERR_BAD_SETTING;
        }
        signedGiven = 1;
    } else {
        if (GetPropertyU32(r, found.property, &unsignedValue) != JSC_OK) {
            return JSC_ERR_BAD_SETTING;
        }
        unsignedGiven = 1;
    }
    s->linkDelayAutomatic = automatic;
    s->linkDelaySigned = signedValue;
    s->linkDelayUnsigned = unsignedValue;
    s->linkDelaySignedGiven = signedGiven;
    s->linkDelayUnsignedGiven = unsignedGiven;
    return JSC_OK;
}

// An end delay: "default" gives 0, else a number; absent keeps the field.
int32_t ReadEndDelay(const HostReader& r, const char* key, uint32_t* field, uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text);
    *present = found.present;
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    if (TextAbbreviates(text, "default")) {
        *field = 0;
        return JSC_OK;
    }
    return GetPropertyU32(r, found.property, field) == JSC_OK ? JSC_OK : JSC_ERR_BAD_SETTING;
}

int32_t ReadDelays(const HostReader& r, ScanOptionSettings* s) {
    int32_t status =
        ReadEndDelay(r, "ORBEX.END_DELAY_ONCE", &s->endDelayOnce, &s->endDelayOncePresent);
    if (status == JSC_OK) {
        status = ReadEndDelay(r, "ORBEX.END_DELAY_MANY", &s->endDelayMany, &s->endDelayManyPresent);
    }
    if (status == JSC_OK) {
        status = ReadU32(r, "ORBEX.DLYTDI_POD2EMU", &s->dlyTdiPod2Emu, &s->dlyTdiPod2EmuPresent);
    }
    if (status == JSC_OK) {
        status = ReadU32(r, "ORBEX.DLYTDI_TGT2POD", &s->dlyTdiTgt2Pod, &s->dlyTdiTgt2PodPresent);
    }
    if (status == JSC_OK) {
        status = ReadU32(r, "ORBEX.DLYTCK_EMU2POD", &s->dlyTckEmu2Pod, &s->dlyTckEmu2PodPresent);
    }
    if (status == JSC_OK) {
        status = ReadU32(r, "ORBEX.DLYTCK_POD2EMU", &s->dlyTckPod2Emu, &s->dlyTckPod2EmuPresent);
    }
    return status;
}

int32_t ReadExtraResets(const HostReader& r, ScanOptionSettings* s) {
    s->extraResetSystem = 0;
    s->extraResetJtag = 0;
    const int32_t status =
        ReadBool(r, "ORBEX.EXTRARESET_SYSTEM", &s->extraResetSystem, &s->extraResetSystemPresent);
    if (status != JSC_OK) {
        return status;
    }
    return ReadBool(r, "ORBEX.EXTRARESET_JTAG", &s->extraResetJtag, &s->extraResetJtagPresent);
}

int32_t ReadPinDrive(const HostReader& r, const PinDriveKeys& keys, const KeywordTable& modes,
                     PinDriveSetting* pin) {
    int32_t mode = 0;
    int32_t value = 0;
    PinDriveSetting read{};
    int32_t status =
        ReadListKey(r, keys.modeKey, modes, keys.modeFailure, 0, &mode, &read.modePresent);
    if (status != JSC_OK) {
        return status;
    }
    status = ReadListKey(r, keys.valueKey, *keys.values, keys.valueFailure, 0, &value,
                         &read.valuePresent);
    if (status != JSC_OK) {
        return status;
    }
    // A pin is driven only when both halves ask for it.
    if (mode == 0 || value == 0) {
        mode = 0;
        value = 0;
    }
    read.mode = static_cast<uint32_t>(mode);
    read.value = static_cast<uint32_t>(value);
    *pin = read;
    return JSC_OK;
}

int32_t ReadPinDrives(const HostReader& r, ScanOptionSettings* s) {
    const PinDriveKeys jtagBoot{"ORBEX.JTAGBOOT_MODE", "ORBEX.JTAGBOOT_VALUE", &kDriveValue,
                                JSC_ERR_JTAGBOOT_MODE, JSC_ERR_JTAGBOOT_VALUE};
    const PinDriveKeys powerBoot{"ORBEX.POWERBOOT_MODE", "ORBEX.POWERBOOT_VALUE", &kDriveValue,
                                 JSC_ERR_POWERBOOT_MODE, JSC_ERR_POWERBOOT_VALUE};
    const PinDriveKeys emuOutput{"ORBEX.EMUOUTPUT_MODE", "ORBEX.EMUOUTPUT_VALUE", &kDriveValue,
                                 JSC_ERR_EMUOUTPUT_MODE, JSC_ERR_EMUOUTPUT_VALUE};
    const PinDriveKeys loopback{"ORBEX.LOOPBACK_MODE", "ORBEX.LOOPBACK_VALUE", &kLoopbackValue,
                                JSC_ERR_LOOPBACK_MODE, JSC_ERR_LOOPBACK_VALUE};
    int32_t status = ReadPinDrive(r, jtagBoot, kDriveMode, &s->jtagBoot);
    if (status == JSC_OK) {
        status = ReadPinDrive(r, powerBoot, kDriveMode, &s->powerBoot);
    }
    if (status == JSC_OK) {
        status = ReadPinDrive(r, emuOutput, kDriveMode, &s->emuOutput);
    }
    if (status == JSC_OK) {
        status = ReadPinDrive(r, loopback, kLoopbackMode, &s->loopback);
    }
    return status;
}

int32_t ReadPolicies(const HostReader& r, ScanOptionSettings* s) {
    int32_t value = 0;
    int32_t status = ReadListKey(r, "ORBEX.BOOT_PINMAP", kBootPinmap, JSC_ERR_BOOT_PINMAP,
                                 kBootPinmapDefault, &value, &s->bootPinmapPresent);
    if (status != JSC_OK) {
        return status;
    }
    s->bootPinmap = static_cast<uint32_t>(value);
    status = ReadListKey(r, "ORBEX.JTAG_ISOLATE", kIsolate, JSC_ERR_BAD_SETTING, 0, &value,
                         &s->jtagIsolatePresent);
    if (status != JSC_OK) {
        return status;
    }
    s->jtagIsolate = static_cast<uint32_t>(value);
    s->resetOnConnect = 0;
    return ReadU32(r, "ORBEX.RESET_ON_CONNECT", &s->resetOnConnect, &s->resetOnConnectPresent);
}

}  // namespace

void InitScanOptionSettings(ScanOptionSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->slowFrq = kSlowFrqDefault;
    record->bootPinmap = kBootPinmapDefault;
}

int32_t LoadScanOptionSettings(void* ctx, const JSC_HostPropertyInterface* host,
                               ScanOptionSettings* record) {
    if (record == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    HostReader r{};
    bool proceed = false;
    int32_t status = OpenConfiguration(ctx, host, &record->configured, &r, &proceed);
    if (status != JSC_OK || !proceed) {
        return status;
    }
    status = ReadBool(r, "ORBEX.NOAMBLE", &record->noAmble, &record->noAmblePresent);
    if (status == JSC_OK) {
        status = ReadBool(r, "ORBEX.NOCHECK", &record->noCheck, &record->noCheckPresent);
    }
    if (status == JSC_OK) {
        status = ReadBool(r, "ORBEX.OKSTALL", &record->okStall, &record->okStallPresent);
    }
    using Step = int32_t (*)(const HostReader&, ScanOptionSettings*);
    constexpr Step kSteps[] = {ReadClocks,      ReadEdges,     ReadLinkDelay, ReadDelays,
                               ReadExtraResets, ReadPinDrives, ReadPolicies};
    for (const Step step : kSteps) {
        if (status != JSC_OK) {
            break;
        }
        status = step(r, record);
    }
    return status;
}

}  // namespace lp3
