// A controller handle attached to a probe block whose probe is "open" on a
// ScriptedDriver, without settings loading, registry or discovery: the small
// fixture for unit tests of the engine and the transport.
#pragma once

#include <cstdint>
#include <memory>

#include "core/handle.h"
#include "tests/support/scripted_driver.h"
#include "tests/support/virtual_time.h"
#include "transport/platform.h"

namespace lp3::test {

class BareProbe {
public:
    // deviceClass 6 (high-speed bridge) or 4.
    explicit BareProbe(uint32_t deviceClass = 6);
    ~BareProbe();
    BareProbe(const BareProbe&) = delete;
    BareProbe& operator=(const BareProbe&) = delete;

    JSC_Handle* handle() { return handle_; }
    ProbeBlock* block() { return block_; }
    // The driver the block owns; nullptr after something closed the probe.
    ScriptedDriver* driver() { return static_cast<ScriptedDriver*>(block_->bridge.get()); }
    VirtualTime& time() { return time_; }

    // Closes the probe under the handle, as a failed connect of another
    // handle on the same block would.
    void CloseUnderHandle();

private:
    VirtualTime time_;
    Platform platform_{};
    JSC_Handle* handle_;
    ProbeBlock* block_;
};

}  // namespace lp3::test
