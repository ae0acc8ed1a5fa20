// Which USB library the component's bridges go through: the backends of
// one table, tried in its order (the vendor's D2XX library when it loads,
// else libftdi1); LP3_USB_BACKEND=<a backend's name> forces one. Any other
// value makes no bridge, so the open fails as with no library at all (the
// host tool says why).
#pragma once

#include <cstdint>
#include <span>

#include "core/probe_block.h"
#include "protocol/backends.h"
#include "transport/timebase.h"

namespace lp3 {

enum class UsbBackend : uint8_t {
    kEither,  // unset or empty: every backend, in the table's order
    kD2xx,
    kLibftdi,
    kUnknown,  // a value that names none
};

// The backend a value of the variable names; null or empty is kEither, and
// the names are matched without regard to case.
[[nodiscard]] UsbBackend BackendNamed(const char* text);

// The libraries the loader is asked for.
struct BackendLibraries {
    const char* d2xx;
    const char* libftdi;
};

// One registered backend: its published facts, which of the libraries it
// loads, and how its bridge is made (null when the library does not bind).
struct BackendEntry {
    UsbBackend backend;
    const protocol::BackendFacts& facts;
    const char* BackendLibraries::*library;
    BridgePtr (*create)(const char* library, const TimeSource& time);
};

// Every backend, in the order they are tried.
[[nodiscard]] std::span<const BackendEntry> BackendTable();

// A bound bridge of the chosen backend, null when none loads.
[[nodiscard]] BridgePtr CreateBackendBridge(UsbBackend backend, const BackendLibraries& libraries,
                                            const TimeSource& time);

// The bridge the environment asks for, over the platform's library names.
[[nodiscard]] BridgePtr CreateSelectedBridge(const TimeSource& time);

}  // namespace lp3
