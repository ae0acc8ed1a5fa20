// IEEE 1149.7 adapter (DTS) and target (TS) settings.
#include <cstring>

#include "config/loaders.h"

namespace lp3 {

namespace {
constexpr uint32_t kDtsFlushDefault = 64;
constexpr uint32_t kTsFlushInitial = 16384;
}  // namespace

void InitDot7Settings(Dot7Settings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->dtsFlush = kDtsFlushDefault;
    record->dtsFrequency = kNoFrequency;
    record->tsTopology = 1;
    record->tsFlush = kTsFlushInitial;
    record->tsPinWidth = 1;
    record->tsFormat = 1;
    record->tsClkWidth = 1;
}

}  // namespace lp3
