#include "tools/trace_shim.h"

#include "tools/platform.h"
#include "tools/virtual_probe.h"

namespace lp3::tool {

bool LoadTraceShim(const std::string& shimPath, const std::string& vendorPath,
                   const std::string& tracePath, TraceShim* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    TraceShim shim;
    if (!LoadGlobalLibrary(shimPath, &shim.library, error)) {
        return false;
    }
    const auto start = reinterpret_cast<TraceStartFn>(FindSymbol(shim.library, "lp3trace_Start"));
    shim.stop = reinterpret_cast<TraceStopFn>(FindSymbol(shim.library, "lp3trace_Stop"));
    if (start == nullptr || shim.stop == nullptr) {
        *error = shimPath + " is not the tracing shim";
        return false;
    }
    if (start(vendorPath.c_str(), tracePath.c_str()) != 0) {
        *error = "the tracing shim cannot open " + vendorPath + " or write " + tracePath;
        return false;
    }
    *out = shim;
    return true;
}

void StopTraceShim(TraceShim* shim) {
    if (shim != nullptr && shim->stop != nullptr) {
        shim->stop();
        shim->stop = nullptr;
    }
}

}  // namespace lp3::tool
