#include "transport/backend_select.h"

#include <cstdlib>
#include <new>

#include "transport/d2xx_bridge.h"
#include "transport/dynlib.h"
#include "transport/libftdi_bridge.h"

namespace lp3 {

namespace {

[[nodiscard]] bool SameNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (x != *b) {
            return false;
        }
    }
    return *a == *b;
}

[[nodiscard]] BridgePtr D2xxOver(const char* library, const TimeSource& time) {
    BridgePtr made(new (std::nothrow) D2xxBridge(time, library));
    if (!made || !static_cast<D2xxBridge*>(made.get())->Load()) {
        return nullptr;
    }
    return made;
}

}  // namespace

UsbBackend BackendNamed(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return UsbBackend::kEither;
    }
    if (SameNoCase(text, "d2xx")) {
        return UsbBackend::kD2xx;
    }
    return SameNoCase(text, "libftdi") ? UsbBackend::kLibftdi : UsbBackend::kUnknown;
}

BridgePtr CreateBackendBridge(UsbBackend backend, const BackendLibraries& libraries,
                              const TimeSource& time) {
    switch (backend) {
        case UsbBackend::kD2xx:
            return D2xxOver(libraries.d2xx, time);
        case UsbBackend::kLibftdi:
            return CreateLibftdiBridge(time, libraries.libftdi);
        case UsbBackend::kEither:
            if (BridgePtr vendor = D2xxOver(libraries.d2xx, time)) {
                return vendor;
            }
            return CreateLibftdiBridge(time, libraries.libftdi);
        case UsbBackend::kUnknown:
            break;
    }
    return nullptr;
}

BridgePtr CreateSelectedBridge(const TimeSource& time) {
    // Read at every open, so a host that sets it before creating its first
    // handle is heard; the libraries themselves are bound once.
    const UsbBackend backend = BackendNamed(std::getenv(kBackendVariable));
    return CreateBackendBridge(backend, {VendorLibraryName(), LibftdiLibraryName()}, time);
}

}  // namespace lp3
