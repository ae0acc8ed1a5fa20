#include "transport/platform.h"

#include "transport/d2xx_bridge.h"

namespace lp3 {

namespace {

BridgePtr CreateVendorBridge(void*, const TimeSource& time, const char*, const char*) {
    return CreateD2xxBridge(time);
}

}  // namespace

const Platform& DefaultPlatform() {
    static const Platform platform{&CreateVendorBridge, nullptr, SystemTime()};
    return platform;
}

}  // namespace lp3
