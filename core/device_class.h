// The class of USB bridge a probe is built on, taken from the type the
// bridge reports when the probe is opened (ProbeBlock::deviceClass). The
// class decides the master clock, the highest test clock and which bridge
// lines exist.
#pragma once

#include <cstdint>

#include "protocol/mpsse.h"

namespace lp3 {

enum DeviceClass : uint32_t {
    // Any other bridge: a 12 MHz master clock and only the low half of the
    // high line byte.
    kDeviceClassOther = mpsse::kChipOther,
    // The high-speed dual- and quad-channel bridges (types 6 and 7): a
    // 60 MHz master clock and the return clock on GPIOL3. The quad's MPSSE
    // channels have no high byte (ProbeBlock::lowByteOnly).
    kDeviceClassHighSpeed = mpsse::kChipHighSpeed,
};

}  // namespace lp3
