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

int32_t ReadClocks(const HostReader& r, ScanOptionSettings* s) {
    s->fastClk = 0;
    s->slowClk = 0;
    int32_t status = ReadPresentBool(r, "ORBEX.FASTCLK", &s->fastClk, &s->fastClkPresent);
    if (status == JSC_OK) {
        status = ReadPresentBool(r, "ORBEX.SLOWCLK", &s->slowClk, &s->slowClkPresent);
    }
    if (status == JSC_OK) {
        s->slowFrq = kSlowFrqDefault;
        status = ReadPresentU32(r, "ORBEX.SLOWFRQ", &s->slowFrq, &s->slowFrqPresent);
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
    uint32_t value = 0;
    int32_t status = ReadKeywordKey(r, "ORBEX.TDOEDGE", kTdoEdge, JSC_ERR_BAD_SETTING, 0, &value,
                                    &s->tdoEdgePresent);
    if (status != JSC_OK) {
        return status;
    }
    s->tdoEdgeFall = value == 1 ? 1 : 0;
    status = ReadKeywordKey(r, "ORBEX.TDIEDGE", kTdiEdge, JSC_ERR_BAD_SETTING, 0, &value,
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

int32_t ReadDelays(const HostReader& r, ScanOptionSettings* s) {
    int32_t status =
        ReadDefaultableU32(r, "ORBEX.END_DELAY_ONCE", 0, &s->endDelayOnce, &s->endDelayOncePresent);
    if (status == JSC_OK) {
        status = ReadDefaultableU32(r, "ORBEX.END_DELAY_MANY", 0, &s->endDelayMany,
                                    &s->endDelayManyPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadPresentU32(r, "ORBEX.DLYTDI_POD2EMU", &s->dlyTdiPod2Emu, &s->dlyTdiPod2EmuPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadPresentU32(r, "ORBEX.DLYTDI_TGT2POD", &s->dlyTdiTgt2Pod, &s->dlyTdiTgt2PodPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadPresentU32(r, "ORBEX.DLYTCK_EMU2POD", &s->dlyTckEmu2Pod, &s->dlyTckEmu2PodPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadPresentU32(r, "ORBEX.DLYTCK_POD2EMU", &s->dlyTckPod2Emu, &s->dlyTckPod2EmuPresent);
    }
    return status;
}

int32_t ReadExtraResets(const HostReader& r, ScanOptionSettings* s) {
    s->extraResetSystem = 0;
    s->extraResetJtag = 0;
    const int32_t status = ReadPresentBool(r, "ORBEX.EXTRARESET_SYSTEM", &s->extraResetSystem,
                                           &s->extraResetSystemPresent);
    if (status != JSC_OK) {
        return status;
    }
    return ReadPresentBool(r, "ORBEX.EXTRARESET_JTAG", &s->extraResetJtag,
                           &s->extraResetJtagPresent);
}

int32_t ReadPinDrive(const HostReader& r, const PinDriveKeys& keys, const KeywordTable& modes,
                     PinDriveSetting* pin) {
    PinDriveSetting read{};
    int32_t status =
        ReadKeywordKey(r, keys.modeKey, modes, keys.modeFailure, 0, &read.mode, &read.modePresent);
    if (status != JSC_OK) {
        return status;
    }
    status = ReadKeywordKey(r, keys.valueKey, *keys.values, keys.valueFailure, 0, &read.value,
                            &read.valuePresent);
    if (status != JSC_OK) {
        return status;
    }
    // A pin is driven only when both halves ask for it.
    if (read.mode == 0 || read.value == 0) {
        read.mode = 0;
        read.value = 0;
    }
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
    int32_t status = ReadKeywordKey(r, "ORBEX.BOOT_PINMAP", kBootPinmap, JSC_ERR_BOOT_PINMAP,
                                    kBootPinmapDefault, &s->bootPinmap, &s->bootPinmapPresent);
    if (status == JSC_OK) {
        status = ReadKeywordKey(r, "ORBEX.JTAG_ISOLATE", kIsolate, JSC_ERR_BAD_SETTING, 0,
                                &s->jtagIsolate, &s->jtagIsolatePresent);
    }
    if (status != JSC_OK) {
        return status;
    }
    s->resetOnConnect = 0;
    return ReadPresentU32(r, "ORBEX.RESET_ON_CONNECT", &s->resetOnConnect,
                          &s->resetOnConnectPresent);
}

int32_t ReadPolicyFlags(const HostReader& r, ScanOptionSettings* s) {
    int32_t status = ReadPresentBool(r, "ORBEX.NOAMBLE", &s->noAmble, &s->noAmblePresent);
    if (status == JSC_OK) {
        status = ReadPresentBool(r, "ORBEX.NOCHECK", &s->noCheck, &s->noCheckPresent);
    }
    if (status == JSC_OK) {
        status = ReadPresentBool(r, "ORBEX.OKSTALL", &s->okStall, &s->okStallPresent);
    }
    return status;
}

int32_t ReadScanOptions(const HostReader& r, ScanOptionSettings* s) {
    using Step = int32_t (*)(const HostReader&, ScanOptionSettings*);
    constexpr Step kSteps[] = {ReadPolicyFlags, ReadClocks,      ReadEdges,     ReadLinkDelay,
                               ReadDelays,      ReadExtraResets, ReadPinDrives, ReadPolicies};
    int32_t status = JSC_OK;
    for (const Step step : kSteps) {
        if (status != JSC_OK) {
            break;
        }
        status = step(r, s);
    }
    return status;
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
    return ReadGroup(ctx, host, record, ReadScanOptions);
}

}  // namespace lp3
