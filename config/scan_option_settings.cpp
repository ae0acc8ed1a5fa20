// Scan option settings: clock edges, link delay, end delays, boot and
// loopback pins, isolation and a few policies.
#include <cstring>

#include "config/loaders.h"

namespace lp3 {

namespace {
constexpr uint32_t kSlowFrqDefault = 20000;
constexpr uint32_t kBootPinmapDefault = 1;
}  // namespace

void InitScanOptionSettings(ScanOptionSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->slowFrq = kSlowFrqDefault;
    record->bootPinmap = kBootPinmapDefault;
}

}  // namespace lp3
