#include "fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>

#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "sim/board_config.h"
#include "sim/device.h"
#include "sim/sim_driver.h"

namespace lp3::fuzz {

bool IsNamedStatus(int32_t status) {
    switch (status) {
        case JSC_OK:
        case JSC_ERR_WRONG_STATE:
        case JSC_ERR_UNAVAILABLE:
        case JSC_ERR_BAD_ARGUMENT:
        case JSC_ERR_NO_MEMORY:
        case JSC_ERR_BAD_REPLY:
        case JSC_ERR_PROBE_NOT_FOUND:
        case JSC_ERR_CLOSE_FAILED:
        case JSC_ERR_READ_FAILED:
        case JSC_ERR_WRITE_FAILED:
        case JSC_ERR_PROBE_OUT_OF_STEP:
        case JSC_ERR_PROBE_CLOSED:
        case JSC_ERR_PROBE_SETUP_FAILED:
        case JSC_ERR_SHARE_FAILED:
        case JSC_ERR_POWER_LOSS:
        case JSC_ERR_CLOCK_FAIL:
        case JSC_ERR_NO_TARGET:
        case JSC_ERR_CABLE_DISCONNECTED:
        case JSC_ERR_JTAGBOOT_MODE:
        case JSC_ERR_JTAGBOOT_VALUE:
        case JSC_ERR_POWERBOOT_MODE:
        case JSC_ERR_POWERBOOT_VALUE:
        case JSC_ERR_EMUOUTPUT_MODE:
        case JSC_ERR_EMUOUTPUT_VALUE:
        case JSC_ERR_LOOPBACK_MODE:
        case JSC_ERR_LOOPBACK_VALUE:
        case JSC_ERR_BOOT_PINMAP:
        case JSC_ERR_TCLK_SCAN_BITS:
        case JSC_ERR_TCLK_PATH_IRSIZE:
        case JSC_ERR_TCLK_PATH_DRSIZE:
        case JSC_ERR_TCLK_RANGE:
        case JSC_ERR_ECOM_SERIAL:
        case JSC_ERR_ECOM_PORT_LEGACY:
        case JSC_ERR_TCLK_PROGRAM:
        case JSC_ERR_TCLK_BEGINNING:
        case JSC_ERR_TCLK_FREQUENCY:
        case JSC_ERR_TCLK_ADVANCE:
        case JSC_ERR_TCLK_RETREAT:
        case JSC_ERR_TCLK_REFERENCE:
        case JSC_ERR_TCLK_INITIAL:
        case JSC_ERR_TCLK_TERMINAL:
        case JSC_ERR_TCLK_TESTMODE:
        case JSC_ERR_TCLK_OVERFLOW:
        case JSC_ERR_PORT_TEXT:
        case JSC_ERR_PORT_VALUE:
        case JSC_ERR_BAD_SETTING:
        case JSC_ERR_LOG_FULL:
        case JSC_ERR_NOT_SUPPORTED:
        case JSC_ERR_INCOMPLETE:
        case JSC_ERR_NO_DRIVER:
        case JSC_ERR_REJECTED:
            return true;
        default:
            return false;
    }
}

void Expect(bool ok, const char* what, int32_t status) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s (status %d)\n", what, status);
        std::abort();
    }
}

void ExpectNamed(int32_t status, const char* what) {
    Expect(IsNamedStatus(status), what, status);
}

std::string ProbeBoardText(const std::string& extra) {
    return "SIM.SERIAL = FZ0001\n"
           "SIM.DESCRIPTION = VYNLITE PROBE\n"
           "FTDI_FT2232.USB_VID = 0x0403\n"
           "FTDI_FT2232.USB_PID = 0x6010\n"
           "TALV.POD_DRVR = linkport3.dll\n"
           "TALV.POD_PORT = 1\n" +
           sim::FullyWiredBoardText() + extra;
}

VirtualProbe::VirtualProbe(const std::string& board) {
    // The fuzzers make many clock reads; nobody reads the log.
    world.recordLog = false;
    std::string error;
    ready = sim::AddBoard(world, board, &error, &device) && host.LoadBoard(board);
    platform = sim::SimPlatform(world);
}

JSC_HandleParams VirtualProbe::Params(uint32_t flags) {
    JSC_HandleParams params{};
    params.flags = flags;
    params.hostSelector = 1;
    params.hostInterface = host.Interface();
    params.hostContext = host.Context();
    return params;
}

void Release(JSC_Handle*& handle) {
    // Each connect counts once; a handle connected n times needs n
    // disconnects before it may go.
    for (int i = 0; i < 64 && handle != nullptr; ++i) {
        const int32_t status = DeleteHandle(&handle);
        ExpectNamed(status, "DeleteHandle status");
        if (status == JSC_OK) {
            Expect(handle == nullptr, "DeleteHandle succeeded but kept the handle");
            return;
        }
        Expect(handle != nullptr, "DeleteHandle failed but dropped the handle", status);
        uint8_t last = 0;
        ExpectNamed(Disconnect(handle, &last), "Disconnect status while releasing");
    }
    Expect(handle == nullptr, "handle could not be deleted");
}

void ExpectRegistryEmpty() {
    Expect(ShareEntryCount() == 0, "share registry not empty after every handle was deleted");
}

}  // namespace lp3::fuzz
