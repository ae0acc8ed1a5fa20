// What the component takes from its surroundings: the factory of USB driver
// objects and the time source. The shipped library always uses
// DefaultPlatform() (CFtdi and the system clock); tests create handles on a
// platform of their own through the core library.
#pragma once

#include "transport/cft.h"
#include "transport/timebase.h"

namespace lp3 {

using DriverFactory = CFT* (*)(void* context, const char* moduleName, const char* libraryDirectory);

struct Platform {
    DriverFactory createDriver;
    void* driverContext;
    TimeSource time;
};

const Platform& DefaultPlatform();

}  // namespace lp3
