// Scan-path initialisation: test reset, an optional move to
// Test-Logic-Reset, and the edge and link-delay settings applied again, with
// numbered events in path log 1 when asked.
#include "engine/scan_path.h"

#include <span>

#include "core/path_log.h"
#include "engine/exchange.h"
#include "engine/operations.h"
#include "engine/scan.h"
#include "engine/tap.h"

namespace lp3 {

namespace {

constexpr uint32_t kResetIdleClocks = 32;
constexpr uint32_t kEventsBeforeMove[] = {57, 45};
constexpr uint32_t kEventsAfterDelay[] = {8, 28, 31, 22, 25};
constexpr uint32_t kClosingEvent = 40;

bool IsStableState(uint32_t state) {
    return state >= JSC_TAP_TEST_LOGIC_RESET && state <= JSC_TAP_PAUSE_IR;
}

int32_t LogEvents(PathLog* log, std::span<const uint32_t> events) {
    for (uint32_t event : events) {
        const int32_t status = LogEvent(log, event);
        if (status != JSC_OK) {
            return status;
        }
    }
    return JSC_OK;
}

int32_t MoveToReset(JSC_Handle* handle, bool keepState) {
    if (keepState) {
        uint32_t state = JSC_TAP_UNKNOWN;
        const int32_t status = GetTapState(handle, &state);
        if (status != JSC_OK || IsStableState(state)) {
            return status;
        }
    }
    JSC_ScanRoute route{};
    route.exitKind = JSC_PATH_DIRECT;
    route.endState = JSC_TAP_TEST_LOGIC_RESET;
    route.idleMode = JSC_IDLE_FROM_ARG;
    return MoveTapState(handle, &route, kResetIdleClocks, 1);
}

int32_t ReapplyLinkSettings(JSC_Handle* handle) {
    int32_t status =
        ApplyEdgeSettings(handle, handle->scanOptions.tdoEdgeFall, handle->scanOptions.tdiEdgeFall);
    if (status == JSC_OK) {
        status = ApplyLinkDelaySettings(handle, 0);
    }
    if (status == JSC_OK) {
        // Fails when the delay now lies outside what the probe can shift.
        status = AdjustLinkDelay(handle, 0);
    }
    if (status == JSC_OK) {
        (void)GetLinkDelay(handle);
    }
    return status;
}

}  // namespace

int32_t JSC_CALL InitialiseScanPath(JSC_Handle* handle, const JSC_ScanPathRequest* request) {
    if (handle == nullptr || request == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (request->testResetA != request->testResetB) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // The test reset and the TAP move drive the probe; the rest only takes
    // the settings again and logs.
    const bool drives =
        request->keepState == 0 || request->tapResetA != 0 || request->tapResetB != 0;
    if (drives && handle->block != nullptr) {
        const int32_t ready = CheckProbeReady(handle);
        if (ready != JSC_OK) {
            return ready;
        }
    }
    PathLog* log = handle->pathLog1;
    RestartPathLog(log, request->logEvents);
    const bool keepState = request->keepState != 0;
    const bool logging = request->logEvents != 0;
    int32_t status = JSC_OK;
    if (!keepState) {
        const uint8_t pulse = request->testResetA != 0 && request->testResetB != 0 ? 1 : 0;
        status = PulseTestReset(handle, pulse, request->logEvents);
    }
    if (status == JSC_OK && logging) {
        status = LogEvents(log, kEventsBeforeMove);
    }
    if (status == JSC_OK && (request->tapResetA != 0 || request->tapResetB != 0)) {
        status = MoveToReset(handle, keepState);
    }
    if (status != JSC_OK) {
        return status;
    }
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    status = ReapplyLinkSettings(handle);
    if (status != JSC_OK || !logging) {
        return status;
    }
    status = LogEvents(log, kEventsAfterDelay);
    return status != JSC_OK ? status : LogTriple(log, kClosingEvent, 0);
}

}  // namespace lp3
