// The controller handle, opaque to the host. A plain record: the
// operations that work on it are free functions grouped by concern.
#pragma once

#include <cstdint>

#include "core/probe_block.h"
#include "core/settings.h"
#include "linkport3.h"

namespace lp3 {

struct PathLog;
struct Platform;

}  // namespace lp3

struct JSC_Handle {
    lp3::ShareLink share;
    lp3::ProbeBlock* block;
    uint8_t created;
    uint8_t connected;
    uint32_t flags;
    int32_t hostSelector;
    uint32_t scanWords[2];
    uint32_t ambles[4];  // IR preamble, IR postamble, DR preamble, DR postamble
    uint32_t idleCounts[4];
    // EMU_PIN_0, EMU_PIN_1, EMU_PIN_ENABLE while TRSTn is asserted; EMU_PIN_0,
    // EMU_PIN_1 after it is released; one stored flag.
    uint8_t emuPresets[6];
    void* hostContext;
    const JSC_HostPropertyInterface* hostInterface;
    lp3::PortSettings port;
    lp3::ScanOptionSettings scanOptions;
    lp3::TclkSettings tclk;
    lp3::PodLogSettings podLog;
    lp3::Dot7Settings dot7;
    lp3::PinMapSettings pinMap;
    lp3::PathLog* pathLog1;
    lp3::PathLog* pathLog2;
    // Where bridges and time come from (DefaultPlatform() in the
    // shipped library).
    const lp3::Platform* platform;
    // Creation counted this handle in its block's openCount.
    uint8_t counted;
};
