// Reading a whole board configuration when a handle is created: six groups
// in a fixed order, each into a temporary record that replaces the
// handle's only when the group succeeds.
#include <new>

#include "config/loaders.h"

namespace lp3 {

namespace {

template <typename Record>
using Loader = int32_t (*)(void*, const JSC_HostPropertyInterface*, Record*);

template <typename Record>
int32_t LoadGroup(void* ctx, const JSC_HostPropertyInterface* host, void (*init)(Record*),
                  Loader<Record> load, Record* target) {
    auto* temporary = new (std::nothrow) Record;
    if (temporary == nullptr) {
        return JSC_ERR_NO_MEMORY;
    }
    init(temporary);
    const int32_t status = load(ctx, host, temporary);
    if (status == JSC_OK) {
        *target = *temporary;
    }
    delete temporary;
    return status;
}

int32_t LoadPortGroup(void* ctx, const JSC_HostPropertyInterface* host, PortSettings* target) {
    const int32_t status = LoadGroup(ctx, host, InitPortSettings, LoadPortSettings, target);
    if (status != JSC_OK) {
        return status;
    }
    // The active port points into the handle's own record, so it is
    // resolved only after the copy.
    return ResolveActivePort(target);
}

// The host's operations answer 0 for success and may fail with any other
// value; the component's own statuses are all 0 or negative, so a positive
// host answer cannot be handed on as it is.
int32_t OwnStatus(int32_t status) {
    return status > 0 ? JSC_ERR_BAD_ARGUMENT : status;
}

bool Complete(const SettingsRecords& r) {
    return r.port != nullptr && r.scanOptions != nullptr && r.tclk != nullptr &&
           r.podLog != nullptr && r.pinMap != nullptr && r.dot7 != nullptr;
}

}  // namespace

int32_t LoadConfiguration(void* ctx, const JSC_HostPropertyInterface* host,
                          const SettingsRecords& records) {
    if (host == nullptr || !Complete(records)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    int32_t status = LoadPortGroup(ctx, host, records.port);
    if (status == JSC_OK) {
        status = LoadGroup(ctx, host, InitScanOptionSettings, LoadScanOptionSettings,
                           records.scanOptions);
    }
    if (status == JSC_OK) {
        status = LoadGroup(ctx, host, InitTclkSettings, LoadTclkSettings, records.tclk);
    }
    if (status == JSC_OK) {
        status = LoadGroup(ctx, host, InitPodLogSettings, LoadPodLogSettings, records.podLog);
    }
    if (status == JSC_OK) {
        status = LoadGroup(ctx, host, InitPinMapSettings, LoadPinMapSettings, records.pinMap);
    }
    if (status == JSC_OK) {
        status = LoadGroup(ctx, host, InitDot7Settings, LoadDot7Settings, records.dot7);
    }
    return OwnStatus(status);
}

}  // namespace lp3
