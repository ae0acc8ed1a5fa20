#include "tools/virtual_probe.h"

#include "tools/platform.h"

namespace lp3::tool {

bool LoadGlobalLibrary(const std::string& path, void** library, std::string* error) {
    if (library == nullptr || error == nullptr) {
        return false;
    }
    *library = OpenLibrary(path, true, error);
    return *library != nullptr;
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
        reinterpret_cast<BoardTextFn>(FindSymbol(probe.library, "lp3sim_LoadBoardText"));
    probe.setTraceFile = reinterpret_cast<PathFn>(FindSymbol(probe.library, "lp3sim_SetTraceFile"));
    probe.setVcdFile = reinterpret_cast<PathFn>(FindSymbol(probe.library, "lp3sim_SetVcdFile"));
    if (probe.loadBoardText == nullptr || probe.setTraceFile == nullptr) {
        *error = path + " is not the virtual probe: its control interface is missing";
        return false;
    }
    *out = probe;
    return true;
}

}  // namespace lp3::tool
