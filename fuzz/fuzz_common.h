// Shared pieces of the fuzz targets: the statuses the component may answer,
// the checks that stop a run with a report, a virtual probe with its test
// host, and the clean-up a host does after a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "linkport3.h"
#include "sim/world.h"
#include "tests/support/test_host.h"
#include "transport/platform.h"

namespace lp3::fuzz {

// True for JSC_OK and every named failure of the public header.
[[nodiscard]] bool IsNamedStatus(int32_t status);

// Stops the run with a message when ok is false; libFuzzer keeps the input.
void Expect(bool ok, const char* what, int32_t status = JSC_OK);
void ExpectNamed(int32_t status, const char* what);

// Identity, full pin map and the given extra lines; the host sees the same
// lines as the bus.
[[nodiscard]] std::string ProbeBoardText(const std::string& extra);

// One device on a fresh bus and a host holding its board's keys.
struct VirtualProbe {
    explicit VirtualProbe(const std::string& board);

    sim::World world;
    test::TestHost host;
    Platform platform{};
    size_t device = 0;
    bool ready = false;  // the bus and the host took the board

    [[nodiscard]] JSC_HandleParams Params(uint32_t flags);
};

// Disconnects as often as needed and deletes the handle, as a host that
// lets go would; checks every status on the way and that the handle is gone.
void Release(JSC_Handle*& handle);

// After every handle of a run is gone the registry holds no block.
void ExpectRegistryEmpty();

}  // namespace lp3::fuzz
