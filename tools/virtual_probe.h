// The virtual probe's D2XX library, loaded before the component and made
// global, so the component's own load of the vendor library by name finds
// it (by its SONAME here, by its module name on Windows); and its control
// interface.
#pragma once

#include <cstdint>
#include <string>

namespace lp3::tool {

using BoardTextFn = int (*)(const char* text);
using PathFn = int (*)(const char* path);
using MicrosFn = int (*)(unsigned micros);
using RefusalFn = int (*)(char* text, unsigned size);

struct VirtualProbe {
    void* library = nullptr;
    BoardTextFn loadBoardText = nullptr;
    PathFn setTraceFile = nullptr;
    PathFn setVcdFile = nullptr;           // null when the library offers no waveform dump
    MicrosFn advanceMicros = nullptr;      // null when its clock cannot be moved on
    RefusalFn lastBoardRefusal = nullptr;  // null when it cannot say why it refused a board
};

// Why the virtual probe refused the last board, or empty when it cannot say.
[[nodiscard]] std::string BoardRefusal(const VirtualProbe& probe);

[[nodiscard]] bool LoadVirtualProbe(const std::string& path, VirtualProbe* out, std::string* error);
// A library that must stay for the component: loaded now and made global.
// Lets the time pass: on the virtual probe (when given and it can) its own
// clock moves on and no real time is spent; else the tool waits.
void LetTimePass(const VirtualProbe* probe, uint64_t micros);
[[nodiscard]] bool LoadGlobalLibrary(const std::string& path, void** library, std::string* error);

}  // namespace lp3::tool
