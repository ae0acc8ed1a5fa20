#include "transport/platform.h"

#include "transport/backend_select.h"

namespace lp3 {

namespace {

BridgePtr CreateVendorBridge(void*, const TimeSource& time, const char*, const char*) {
    return CreateSelectedBridge(time);
}

}  // namespace

const Platform& DefaultPlatform() {
    static const Platform platform{&CreateVendorBridge, nullptr, SystemTime()};
    return platform;
}

}  // namespace lp3
