// Port and supply settings: which driver serves the probe, its port and
// serial, the pod supply and two UART settings.
#include <cstring>

#include "config/loaders.h"

namespace lp3 {

void InitPortSettings(PortSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->activeDriver = nullptr;
    record->activePort = nullptr;
    record->dualUart = 1;
}

}  // namespace lp3
