#include "boundary/block_release.h"

#include "boundary/share.h"
#include "transport/probe.h"

namespace lp3 {

namespace {

bool LastUser(const JSC_Handle* handle) {
    return handle->share.name != nullptr && ShareUsers(handle->share.name) <= 1;
}

}  // namespace

int32_t LetGoOfBlock(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    if (block != nullptr && LastUser(handle)) {
        if (ProbeOpen(block)) {
            (void)CloseProbe(handle);
        }
        block->bridge.reset();
        ForgetHeldDevices(block);
    }
    const int32_t status = ReleaseShare(&handle->share);
    if (status == JSC_OK) {
        handle->block = nullptr;
    }
    return status;
}

}  // namespace lp3
