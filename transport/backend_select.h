// Which USB library the component's bridges go through: the vendor's D2XX
// library when it loads, else libftdi1; LP3_USB_BACKEND=d2xx or
// LP3_USB_BACKEND=libftdi forces one. Any other value makes no bridge, so
// the open fails as with no library at all (the host tool says why).
#pragma once

#include <cstdint>

#include "core/probe_block.h"
#include "transport/timebase.h"

namespace lp3 {

inline constexpr const char* kBackendVariable = "LP3_USB_BACKEND";

enum class UsbBackend : uint8_t {
    kEither,  // unset or empty: D2XX first, then libftdi1
    kD2xx,
    kLibftdi,
    kUnknown,  // a value that names neither
};

// The backend a value of the variable names; null or empty is kEither, and
// the names are matched without regard to case.
[[nodiscard]] UsbBackend BackendNamed(const char* text);

// The libraries the loader is asked for.
struct BackendLibraries {
    const char* d2xx;
    const char* libftdi;
};

// A bound bridge of the chosen backend, null when none loads.
[[nodiscard]] BridgePtr CreateBackendBridge(UsbBackend backend, const BackendLibraries& libraries,
                                            const TimeSource& time);

// The bridge the environment asks for, over the platform's library names.
[[nodiscard]] BridgePtr CreateSelectedBridge(const TimeSource& time);

}  // namespace lp3
