#include "tools/virtual_probe.h"

#include <chrono>
#include <limits>
#include <thread>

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
    probe.advanceMicros =
        reinterpret_cast<MicrosFn>(FindSymbol(probe.library, "lp3sim_AdvanceMicros"));
    probe.lastBoardRefusal =
        reinterpret_cast<RefusalFn>(FindSymbol(probe.library, "lp3sim_LastBoardRefusal"));
    if (probe.loadBoardText == nullptr || probe.setTraceFile == nullptr) {
        *error = path + " is not the virtual probe: its control interface is missing";
        return false;
    }
    *out = probe;
    return true;
}

std::string BoardRefusal(const VirtualProbe& probe) {
    char text[512];
    if (probe.lastBoardRefusal == nullptr || probe.lastBoardRefusal(text, sizeof text) != 0) {
        return {};
    }
    return text;
}

void LetTimePass(const VirtualProbe* probe, uint64_t micros) {
    if (probe == nullptr || probe->advanceMicros == nullptr) {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        return;
    }
    constexpr uint64_t kMostAtOnce = std::numeric_limits<unsigned>::max();
    while (micros > 0) {
        const uint64_t step = micros < kMostAtOnce ? micros : kMostAtOnce;
        if (probe->advanceMicros(static_cast<unsigned>(step)) != 0) {
            return;
        }
        micros -= step;
    }
}

}  // namespace lp3::tool
