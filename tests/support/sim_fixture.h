// A probe on the virtual bus for end-to-end tests: a fully wired board (all
// eighteen signals), a chain of three devices with different instruction
// lengths, a test host holding the same pin-map keys, and controller
// handles created on the bus through the component's own creation path.
//
//   lp3::test::SimProbe probe;
//   JSC_Handle* handle = probe.CreateHandle();
//   ... operations on handle ...
//   probe.Bridge().DeviceState(1);
//   probe.DeleteHandle(handle);
//
// Handles the test leaves are disconnected and deleted by the destructor,
// before the bus goes away.
//
// Answers reach the component a typical USB delay after the bridge sends
// them (sim::kTypicalUsbDelayNanos), as on a real bus; a test whose point
// needs instant answers passes "SIM.USB_LATENCY_US = 0\n" as extra board
// and says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/handle.h"
#include "linkport3.h"
#include "sim/bridge.h"
#include "sim/world.h"
#include "tests/support/test_host.h"
#include "transport/platform.h"

namespace lp3::test {

// The chain of the fixture, nearest the bridge first.
inline constexpr uint32_t kSimIrLengths[3] = {4, 5, 8};
inline constexpr uint32_t kSimIdcodes[3] = {0x4BA00477, 0x0B8E3033, 0};  // the last has none
inline constexpr const char* kSimSerial = "FT5123";

// The board description of the fixture: identity, pin map and chain. The
// host also gets a pod driver and a port number of the fixture's own.
std::string SimBoardText();

class SimProbe {
public:
    // extraBoard lines are added to the board (the bus and the host both
    // see them; later keys win).
    explicit SimProbe(const std::string& extraBoard = "");
    ~SimProbe();
    SimProbe(const SimProbe&) = delete;
    SimProbe& operator=(const SimProbe&) = delete;

    sim::World world;
    TestHost host;
    Platform platform{};

    sim::Bridge& Bridge() { return world.Bridge(device_); }
    size_t Device() const { return device_; }

    // The parameters CreateHandle passes (flags as given, host selector 1).
    JSC_HandleParams Params(uint32_t flags = 0);
    // CreateHandleOn with this bus's platform; the status goes to *status
    // when given. Null when creation fails.
    JSC_Handle* CreateHandle(uint32_t flags = 0, int32_t* status = nullptr);
    // Deletes a handle made here and forgets it; answers DeleteHandle's status.
    int32_t DeleteHandle(JSC_Handle*& handle);

private:
    size_t device_ = 0;
    std::vector<JSC_Handle*> handles_;
};

}  // namespace lp3::test
