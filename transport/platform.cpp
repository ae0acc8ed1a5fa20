#include "transport/platform.h"

namespace lp3 {

namespace {

CFT* CreateVendorDriver(void*, const char* moduleName, const char* libraryDirectory) {
    return CreateUsbDriver(moduleName, libraryDirectory);
}

}  // namespace

const Platform& DefaultPlatform() {
    static const Platform platform{&CreateVendorDriver, nullptr, SystemTime()};
    return platform;
}

}  // namespace lp3
