// Pod log and remote settings. The texts stay in host memory.
#include <cstring>

#include "config/loaders.h"

namespace lp3 {

void InitPodLogSettings(PodLogSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->rmtHost = nullptr;
    record->logFile = nullptr;
}

}  // namespace lp3
