#include "tests/support/sim_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "boundary/lifecycle.h"
#include "sim/board_config.h"
#include "sim/device.h"
#include "sim/sim_driver.h"

namespace lp3::test {

std::string SimBoardText() {
    return std::string("SIM.SERIAL = ") + kSimSerial +
           "\n"
           "SIM.DESCRIPTION = VYNLITE PROBE\n"
           "SIM.VID = 0x0403\n"
           "SIM.PID = 0x6010\n"
           "FTDI_FT2232.USB_VID = 0x0403\n"
           "FTDI_FT2232.USB_PID = 0x6010\n" +
           sim::FullyWiredBoardText() +
           "SIM.DEVICE0 = IR 4, IDCODE 0x4BA00477\n"
           "SIM.DEVICE1 = IR 5, IDCODE 0x0B8E3033\n"
           "SIM.DEVICE2 = IR 8, NO_IDCODE\n";
}

namespace {

// Each fixture names a port of its own, so that two fixtures alive at once
// never share a probe block in the component's registry.
uint32_t NextPort() {
    static uint32_t port = 0;
    return ++port;
}

}  // namespace

SimProbe::SimProbe(const std::string& extraBoard) {
    const std::string board = SimBoardText() + "TALV.POD_DRVR = linkport3.dll\nTALV.POD_PORT = " +
                              std::to_string(NextPort()) + "\n" + extraBoard;
    // A realistic USB link in front of the probe; a board's
    // SIM.USB_LATENCY_US sets another or (0) none.
    world.latency.delayNanos = sim::kTypicalUsbDelayNanos;
    std::string error;
    if (!sim::AddBoard(world, board, &error, &device_) || !host.LoadBoard(board)) {
        throw std::invalid_argument("sim fixture board: " + error);
    }
    platform = sim::SimPlatform(world);
}

SimProbe::~SimProbe() {
    // The component's share registry outlives the test: nothing may keep a
    // driver on this bus once it is gone.
    for (JSC_Handle* handle : handles_) {
        JSC_Handle* h = handle;
        for (int i = 0; i < 8 && h != nullptr; ++i) {
            if (lp3::DeleteHandle(&h) == JSC_OK) {
                break;
            }
            uint8_t last = 0;
            (void)Disconnect(h, &last);
        }
    }
}

JSC_HandleParams SimProbe::Params(uint32_t flags) {
    JSC_HandleParams params{};
    params.flags = flags;
    params.hostSelector = 1;
    params.hostInterface = host.Interface();
    params.hostContext = host.Context();
    return params;
}

JSC_Handle* SimProbe::CreateHandle(uint32_t flags, int32_t* status) {
    const JSC_HandleParams params = Params(flags);
    JSC_Handle* handle = nullptr;
    const int32_t result = CreateHandleOn(&handle, &params, &platform);
    if (status != nullptr) {
        *status = result;
    }
    if (handle != nullptr) {
        handles_.push_back(handle);
    }
    return handle;
}

int32_t SimProbe::DeleteHandle(JSC_Handle*& handle) {
    JSC_Handle* const old = handle;
    const int32_t status = lp3::DeleteHandle(&handle);
    if (handle == nullptr) {
        handles_.erase(std::remove(handles_.begin(), handles_.end(), old), handles_.end());
    }
    return status;
}

}  // namespace lp3::test
