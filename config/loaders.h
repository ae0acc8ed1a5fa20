// Initialisers and loaders of the six settings groups, and the loading of a
// whole board configuration at handle creation.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "linkport3.h"

namespace lp3 {

void InitPortSettings(PortSettings* record);
void InitScanOptionSettings(ScanOptionSettings* record);
void InitTclkSettings(TclkSettings* record);
void InitPodLogSettings(PodLogSettings* record);
void InitPinMapSettings(PinMapSettings* record);
void InitDot7Settings(Dot7Settings* record);

[[nodiscard]] int32_t LoadPortSettings(void* ctx, const JSC_HostPropertyInterface* host,
                                       PortSettings* record);
[[nodiscard]] int32_t LoadScanOptionSettings(void* ctx, const JSC_HostPropertyInterface* host,
                                             ScanOptionSettings* record);
[[nodiscard]] int32_t LoadTclkSettings(void* ctx, const JSC_HostPropertyInterface* host,
                                       TclkSettings* record);
[[nodiscard]] int32_t LoadPodLogSettings(void* ctx, const JSC_HostPropertyInterface* host,
                                         PodLogSettings* record);
[[nodiscard]] int32_t LoadPinMapSettings(void* ctx, const JSC_HostPropertyInterface* host,
                                         PinMapSettings* record);
[[nodiscard]] int32_t LoadDot7Settings(void* ctx, const JSC_HostPropertyInterface* host,
                                       Dot7Settings* record);

// Post-check of the port group, run on the handle's own record after the copy.
[[nodiscard]] int32_t ResolveActivePort(PortSettings* record);

struct SettingsRecords {
    PortSettings* port;
    ScanOptionSettings* scanOptions;
    TclkSettings* tclk;
    PodLogSettings* podLog;
    PinMapSettings* pinMap;
    Dot7Settings* dot7;
};

// Reads the six groups in order into temporary records, each taken only
// when its loader succeeds; the first failing group's status is the answer,
// except that a positive status (a host operation's own failure value)
// answers JSC_ERR_BAD_ARGUMENT.
[[nodiscard]] int32_t LoadConfiguration(void* ctx, const JSC_HostPropertyInterface* host,
                                        const SettingsRecords& records);

}  // namespace lp3
