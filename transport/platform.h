// What the component takes from its surroundings: the factory of bridges
// and the time source. The shipped library always uses DefaultPlatform()
// (the bridge of the USB library that loads, see backend_select.h, and the
// system clock); tests create handles on a
// platform of their own through the core library.
#pragma once

#include "core/probe_block.h"
#include "transport/bridge.h"
#include "transport/timebase.h"

namespace lp3 {

// Makes the bridge for one open of a probe; null when none can be made
// (the open then fails with JSC_ERR_NO_DRIVER). The context is the platform's
// bridgeContext, the time base the platform's; the module name and
// directory are the component's own ("linkport3.dll", "..\bin\"), which the
// D2XX bridge does not need.
using BridgeFactory = BridgePtr (*)(void* context, const TimeSource& time, const char* moduleName,
                                    const char* libraryDirectory);

struct Platform {
    BridgeFactory createBridge;
    // Names the bus the bridges reach: devices are held per bus.
    void* bridgeContext;
    TimeSource time;
};

const Platform& DefaultPlatform();

}  // namespace lp3
