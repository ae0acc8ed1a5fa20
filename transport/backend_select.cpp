#include "transport/backend_select.h"

#include <cstdlib>
#include <new>

#include "transport/d2xx_bridge.h"
#include "transport/dynlib.h"
#include "transport/libftdi_bridge.h"

namespace lp3 {

namespace {

[[nodiscard]] BridgePtr D2xxOver(const char* library, const TimeSource& time) {
    BridgePtr made(new (std::nothrow) D2xxBridge(time, library));
    if (!made || !static_cast<D2xxBridge*>(made.get())->Load()) {
        return nullptr;
    }
    return made;
}

[[nodiscard]] BridgePtr LibftdiOver(const char* library, const TimeSource& time) {
    return CreateLibftdiBridge(time, library);
}

constexpr BackendEntry kTable[] = {
    {UsbBackend::kD2xx, protocol::kD2xx, &BackendLibraries::d2xx, D2xxOver},
    {UsbBackend::kLibftdi, protocol::kLibftdi, &BackendLibraries::libftdi, LibftdiOver},
};
static_assert(std::size(kTable) == protocol::kBackendCount);

}  // namespace

std::span<const BackendEntry> BackendTable() {
    return kTable;
}

UsbBackend BackendNamed(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return UsbBackend::kEither;
    }
    for (const BackendEntry& entry : kTable) {
        if (protocol::Names(text, entry.facts)) {
            return entry.backend;
        }
    }
    return UsbBackend::kUnknown;
}

BridgePtr CreateBackendBridge(UsbBackend backend, const BackendLibraries& libraries,
                              const TimeSource& time) {
    for (const BackendEntry& entry : kTable) {
        if (backend != UsbBackend::kEither && backend != entry.backend) {
            continue;
        }
        if (BridgePtr made = entry.create(libraries.*entry.library, time)) {
            return made;
        }
    }
    return nullptr;
}

BridgePtr CreateSelectedBridge(const TimeSource& time) {
    // Read at every open, so a host that sets it before creating its first
    // handle is heard; the libraries themselves are bound once.
    const UsbBackend backend = BackendNamed(std::getenv(protocol::kBackendVariable));
    return CreateBackendBridge(backend, {VendorLibraryName(), LibftdiLibraryName()}, time);
}

}  // namespace lp3
