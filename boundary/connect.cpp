// Connect and disconnect: the block counts its connected handles; the first
// connect brings the probe up and the last disconnect shuts it down.
#include "boundary/block_release.h"
#include "boundary/bringup.h"
#include "boundary/lifecycle.h"
#include "engine/operations.h"
#include "transport/probe.h"

namespace lp3 {

namespace {

// A failed bring-up or shutdown abandons the probe for every handle on the
// block. This handle takes its own counts out of the block before it lets
// go, so that the remaining handles still count correctly: the next connect
// on a reopened probe runs a bring-up, and the last deletion closes it.
void AbandonProbe(JSC_Handle* handle, bool wasConnectCounted) {
    ProbeBlock* block = handle->block;
    if (wasConnectCounted && block->connectCount > 0) {
        block->connectCount -= 1;
    }
    if (handle->counted != 0 && block->openCount > 0) {
        block->openCount -= 1;
    }
    handle->counted = 0;
    if (ProbeOpen(block)) {
        (void)CloseProbe(handle);
    }
    (void)LetGoOfBlock(handle);
}

}  // namespace

int32_t JSC_CALL Connect(JSC_Handle* handle, uint8_t* firstConnect) {
    if (handle == nullptr || firstConnect == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *firstConnect = 1;
    // Only a handle whose creation completed (and counted it) may connect.
    if (handle->created == 0 || handle->connected != 0 || handle->counted == 0) {
        return JSC_ERR_WRONG_STATE;
    }
    ProbeBlock* block = handle->block;
    if (block == nullptr || block->connectCount >= block->openCount) {
        return JSC_ERR_WRONG_STATE;
    }
    // Another handle's failure closed the probe under this one.
    if (!ProbeOpen(block)) {
        return JSC_ERR_PROBE_CLOSED;
    }
    handle->connected = 1;
    const bool first = block->connectCount == 0;
    block->connectCount += 1;
    bool pastPresence = false;
    int32_t status = BringUp(handle, first, &pastPresence);
    if (status == JSC_OK) {
        *firstConnect = first ? 1 : 0;
        return JSC_OK;
    }
    if (pastPresence) {
        status = RefineFailure(handle, status);
    }
    AbandonProbe(handle, true);
    handle->connected = 0;
    return status;
}

int32_t JSC_CALL Disconnect(JSC_Handle* handle, uint8_t* lastDisconnect) {
    if (handle == nullptr || lastDisconnect == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *lastDisconnect = 1;
    if (handle->created == 0 || handle->connected == 0) {
        return JSC_ERR_WRONG_STATE;
    }
    handle->connected = 0;
    ProbeBlock* block = handle->block;
    if (block == nullptr || block->connectCount == 0 || block->openCount < block->connectCount) {
        return JSC_ERR_WRONG_STATE;
    }
    const bool last = block->connectCount == 1;
    block->connectCount -= 1;
    if (!last) {
        *lastDisconnect = 0;
        return JSC_OK;
    }
    const int32_t status = ShutDown(handle);
    if (status != JSC_OK) {
        AbandonProbe(handle, false);
    }
    return status;
}

}  // namespace lp3
