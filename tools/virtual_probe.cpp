#include "tools/virtual_probe.h"

#include <dlfcn.h>

namespace lp3::tool {

bool LoadGlobalLibrary(const std::string& path, void** library, std::string* error) {
    if (library == nullptr || error == nullptr) {
        return false;
    }
    *library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (*library == nullptr) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why == nullptr ? "unknown reason" : why);
        return false;
    }
    return true;
}

bool LoadVirtualProbe(const std::string& path, VirtualProbe* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    VirtualProbe probe;
    if (!LoadGlobalLibrary(path, &probe.library, error)) {
        return false;
    }
    probe.loadBoardText =
        reinterpret_cast<BoardTextFn>(dlsym(probe.library, "lp3sim_LoadBoardText"));
    probe.setTraceFile = reinterpret_cast<PathFn>(dlsym(probe.library, "lp3sim_SetTraceFile"));
    probe.setVcdFile = reinterpret_cast<PathFn>(dlsym(probe.library, "lp3sim_SetVcdFile"));
    if (probe.loadBoardText == nullptr || probe.setTraceFile == nullptr) {
        *error = path + " is not the virtual probe: its control interface is missing";
        return false;
    }
    *out = probe;
    return true;
}

}  // namespace lp3::tool
