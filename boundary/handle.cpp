// Creating and deleting controller handles: settings, the share of the
// probe block, opening the probe for the first user and the block's count
// of created handles.
#include <cstdlib>

#include "boundary/block_release.h"
#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "config/loaders.h"
#include "core/path_log.h"
#include "engine/deferred.h"
#include "engine/exchange.h"
#include "engine/pins.h"
#include "transport/probe.h"

namespace lp3 {

namespace {

constexpr int32_t kSelectorMin = 1;
constexpr int32_t kSelectorMax = 23;
constexpr uint32_t kPathLogEntries = 256;
constexpr int kOpenAttempts = 3;
constexpr uint8_t kNewEmuPresets[6] = {1, 1, 0, 1, 1, 0};

// Creations running on this thread. The host's property operations run
// inside a creation; one that calls back into JSC_CreateHandle or
// JSC_DeleteHandle is refused, so that nothing is made or freed under the
// creation. Other threads are not affected.
thread_local uint32_t creationDepth = 0;

struct CreationScope {
    CreationScope() { ++creationDepth; }
    ~CreationScope() { --creationDepth; }
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;
};

// A zeroed record with the values a new handle starts from.
JSC_Handle* NewHandleRecord(const Platform* platform) {
    auto* handle = static_cast<JSC_Handle*>(std::calloc(1, sizeof(JSC_Handle)));
    if (handle == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        handle->emuPresets[i] = kNewEmuPresets[i];
    }
    InitPortSettings(&handle->port);
    InitScanOptionSettings(&handle->scanOptions);
    InitTclkSettings(&handle->tclk);
    InitPodLogSettings(&handle->podLog);
    InitDot7Settings(&handle->dot7);
    InitPinMapSettings(&handle->pinMap);
    handle->platform = platform;
    return handle;
}

void FreeHandleRecord(JSC_Handle* handle) {
    (void)FreePathLog(&handle->pathLog1);
    (void)FreePathLog(&handle->pathLog2);
    std::free(handle);
}

bool ParamsUsable(const JSC_HandleParams* params) {
    return params != nullptr && params->hostSelector >= kSelectorMin &&
           params->hostSelector <= kSelectorMax && params->hostContext != nullptr &&
           params->hostInterface != nullptr;
}

int32_t LoadSettings(JSC_Handle* handle) {
    const SettingsRecords records{&handle->port,   &handle->scanOptions, &handle->tclk,
                                  &handle->podLog, &handle->pinMap,      &handle->dot7};
    return LoadConfiguration(handle->hostContext, handle->hostInterface, records);
}

int32_t CreatePathLogs(JSC_Handle* handle) {
    if ((handle->flags & JSC_FLAG_CREATE_PATH_LOGS) == 0) {
        return JSC_OK;
    }
    const int32_t status = NewPathLog(&handle->pathLog1, kPathLogEntries);
    if (status != JSC_OK) {
        return status;
    }
    return NewPathLog(&handle->pathLog2, kPathLogEntries);
}

ShareRequest ProbeIdentity(const PortSettings& port) {
    // A port selection that names no port leaves the request without a port
    // text; the registry then refuses it.
    const bool selected = port.activeKind != 0;
    return ShareRequest{"control", "linkport.dll", selected ? port.activeDriver : nullptr,
                        selected && port.activePort != nullptr ? *port.activePort : 0};
}

// One attempt; the opener builds the signal table. A failed attempt closes
// what it opened so that the next one starts from a closed probe.
int32_t TryOpen(JSC_Handle* handle, uint32_t start, bool* opener) {
    int32_t status = JSC_OK;
    if (!ProbeOpen(handle->block)) {
        *opener = true;
        status = OpenProbeSince(handle, start);
    }
    if (*opener && status == JSC_OK) {
        status = BuildSignalTable(handle);
    }
    if (status != JSC_OK && ProbeOpen(handle->block)) {
        (void)CloseProbe(handle);
    }
    return status;
}

int32_t AttachToProbe(JSC_Handle* handle) {
    int32_t status = CreatePathLogs(handle);
    if (status != JSC_OK) {
        return status;
    }
    const ShareRequest request = ProbeIdentity(handle->port);
    handle->share.size = sizeof(ProbeBlock);
    bool isNew = false;
    status = AttachShare(&request, &handle->share, &isNew);
    if (status != JSC_OK) {
        return status;
    }
    bool opener = isNew;
    handle->block = handle->share.block;
    if (isNew) {
        InitProbeBlock(handle->block);
    }
    // One set-up window for all the tries; the host's time answering the
    // settings does not count.
    const uint32_t start = NowMicros(handle->platform->time);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        status = TryOpen(handle, start, &opener);
        // A bridge that refused its set-up has had all the tries the set-up
        // window allows.
        if (status == JSC_OK || status == JSC_ERR_PROBE_SETUP_FAILED) {
            break;
        }
    }
    if (status != JSC_OK) {
        return status;
    }
    return opener ? ApplyIdleLevels(handle) : JSC_OK;
}

// Deletion of a handle whose creation completed and that no failure dropped.
int32_t DeleteCounted(JSC_Handle** variable, JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    if (block->openCount == 0 || block->openCount - 1 < block->connectCount) {
        return JSC_ERR_WRONG_STATE;
    }
    handle->created = 0;
    handle->counted = 0;
    block->openCount -= 1;
    if (block->openCount == 0 && ProbeOpen(block)) {
        (void)CloseProbe(handle);
    }
    const int32_t status = LetGoOfBlock(handle);
    if (status != JSC_OK) {
        return status;
    }
    *variable = nullptr;
    FreeHandleRecord(handle);
    return JSC_OK;
}

// Deletion of a handle that was never counted in its block (its creation
// failed) or that a failed connect or shutdown dropped from its block. It
// lowers no count; as the last user of a block it closes the probe that its
// own failed creation may have left open.
int32_t DeleteUncounted(JSC_Handle** variable, JSC_Handle* handle) {
    const int32_t status = LetGoOfBlock(handle);
    if (status != JSC_OK) {
        return status;
    }
    *variable = nullptr;
    FreeHandleRecord(handle);
    return JSC_OK;
}

// Everything creation does after the record is made; the handle is the
// host's only when this succeeds.
int32_t BuildHandle(JSC_Handle* made, const JSC_HandleParams* params, const Platform* platform) {
    if (!ParamsUsable(params) || platform == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    made->flags = params->flags;
    made->hostSelector = params->hostSelector;
    made->hostContext = params->hostContext;
    made->hostInterface = params->hostInterface;
    made->created = 1;
    int32_t status = LoadSettings(made);
    if (status != JSC_OK) {
        return status;
    }
    status = AttachToProbe(made);
    if (status != JSC_OK) {
        return status;
    }
    ProbeBlock* block = made->block;
    if (block == nullptr || block->openCount < block->connectCount) {
        return JSC_ERR_WRONG_STATE;
    }
    block->openCount += 1;
    made->counted = 1;
    return JSC_OK;
}

// A creation that failed takes back what it made: its share of the block
// (closing the probe it may have left open as the block's last user), its
// path logs and the record.
void DiscardHandle(JSC_Handle* made) {
    (void)LetGoOfBlock(made);
    FreeHandleRecord(made);
}

}  // namespace

int32_t CreateHandleOn(JSC_Handle** handle, const JSC_HandleParams* params,
                       const Platform* platform) {
    if (handle == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (creationDepth != 0) {
        return JSC_ERR_WRONG_STATE;
    }
    *handle = nullptr;
    const CreationScope scope;
    JSC_Handle* made = NewHandleRecord(platform);
    if (made == nullptr) {
        return JSC_ERR_NO_MEMORY;
    }
    const int32_t status = BuildHandle(made, params, platform);
    if (status != JSC_OK) {
        DiscardHandle(made);
        return status;
    }
    // Only a finished handle reaches the host.
    *handle = made;
    return JSC_OK;
}

int32_t DeleteHandle(JSC_Handle** handle) {
    if (handle == nullptr || *handle == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (creationDepth != 0) {
        return JSC_ERR_WRONG_STATE;
    }
    JSC_Handle* doomed = *handle;
    if (doomed->connected != 0) {
        return JSC_ERR_WRONG_STATE;
    }
    AbandonDeferred(doomed);
    if (doomed->created != 0 && doomed->counted != 0 && doomed->block != nullptr) {
        return DeleteCounted(handle, doomed);
    }
    return DeleteUncounted(handle, doomed);
}

}  // namespace lp3
