// The tracing shim for the vendor's library: a libftd2xx.so of our own,
// loaded global before the component, that logs every call and forwards it
// to the vendor's library opened by absolute path.
#pragma once

#include <string>

namespace lp3::tool {

inline constexpr const char* kDefaultVendorLibrary = "/usr/local/lib/libftd2xx.so";

using TraceStartFn = int (*)(const char* vendorLibrary, const char* tracePath);
using TraceStopFn = void (*)();

struct TraceShim {
    void* library = nullptr;
    TraceStopFn stop = nullptr;
};

[[nodiscard]] bool LoadTraceShim(const std::string& shimPath, const std::string& vendorPath,
                                 const std::string& tracePath, TraceShim* out, std::string* error);
// Closes the trace file; the library stays loaded for the process.
void StopTraceShim(TraceShim* shim);

}  // namespace lp3::tool
