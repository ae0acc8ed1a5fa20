// The component as the host tool reaches it: loaded by path at run time, its
// six exports resolved by name (and its extensions where it has them), and
// one controller handle driven through the operation table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "linkport3.h"
#include "tools/board_file.h"
#include "tools/capture_batch.h"
#include "tools/host_abi.h"

namespace lp3::tool {

using CreatePropertyFn = int32_t(JSC_CALL*)(JSC_Property**);
using DeletePropertyFn = int32_t(JSC_CALL*)(JSC_Property**);
using CreateInterfaceFn = int32_t(JSC_CALL*)(JSC_Interface**);
using DeleteInterfaceFn = int32_t(JSC_CALL*)(JSC_Interface**);
using CreateHandleFn = int32_t(JSC_CALL*)(JSC_Handle**, const JSC_HandleParams*);
using DeleteHandleFn = int32_t(JSC_CALL*)(JSC_Handle**);

struct Component {
    void* library = nullptr;
    CreatePropertyFn createProperty = nullptr;
    DeletePropertyFn deleteProperty = nullptr;
    CreateInterfaceFn createInterface = nullptr;
    DeleteInterfaceFn deleteInterface = nullptr;
    CreateHandleFn createHandle = nullptr;
    DeleteHandleFn deleteHandle = nullptr;
    // Deferred captures, from JSC_GetExtensions; null where the component
    // has none.
    JSC_DeferScanFn deferScanInOut = nullptr;
    JSC_SyncDeferredFn syncDeferred = nullptr;
};

// False with the loader's message when the library or an export is missing.
[[nodiscard]] bool LoadComponent(const std::string& path, Component* out, std::string* error);
void UnloadComponent(Component* component);

// What failed: the step ("Connect") and its status.
struct Failure {
    std::string step;
    int32_t status = JSC_OK;
};

// One table and one connected handle. The host context lives here, so a
// session stays where it was opened.
struct Session {
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Component* component = nullptr;
    JSC_Interface* table = nullptr;
    JSC_Handle* handle = nullptr;
    JSC_HostPropertyInterface host{};
    HostContext context;
    bool connected = false;
    // The ambles the handle was given last (IR pre, IR post, DR pre, DR
    // post); none before the first.
    std::optional<std::array<uint32_t, 4>> ambles;
    // Where captures are queued while this session runs a file; null: none.
    CaptureBatch* batch = nullptr;
};

// Creates the table and the handle over the board, then connects.
[[nodiscard]] int32_t OpenSession(const Component& component, const Board& board, uint32_t flags,
                                  Session* session, Failure* failure);
// Disconnects and deletes what OpenSession made; the first failure is kept
// unless one is already recorded.
[[nodiscard]] int32_t CloseSession(Session* session, Failure* failure);

template <typename Fn>
Fn SlotOf(const Session& session, int slot) {
    return reinterpret_cast<Fn>(session.table->slot[slot]);
}

// Records a failing step; answers the status.
int32_t Fail(Failure* failure, const char* step, int32_t status);

// ScanInOut, or with `deferred` the component's deferred capture, whose
// words the next SyncDeferredCaptures fills.
[[nodiscard]] int32_t ScanInOutOf(Session& session, const JSC_ScanRoute& route,
                                  const JSC_ScanRequest& request, bool deferred);

// The sync of the component's deferred captures, recording a failure as
// the failure of the capture it kept; none when the component defers none.
[[nodiscard]] CaptureSync DeferredSync(Session& session, Failure* failure);

// Hands the batch to the session while it lives.
class BatchInSession {
public:
    BatchInSession(Session& session, CaptureBatch& batch) : session_(session) {
        session_.batch = &batch;
    }
    ~BatchInSession() { session_.batch = nullptr; }
    BatchInSession(const BatchInSession&) = delete;
    BatchInSession& operator=(const BatchInSession&) = delete;

private:
    Session& session_;
};

// Settles the session's queued captures, as every operation other than a
// move, an out or a capture needs first; JSC_OK, or the status of the
// capture that stops the run (kCaptureCheckFailed for a check).
[[nodiscard]] int32_t SettleCaptures(Session& session);

// Sets one register's preamble and postamble, the other's kept, unless the
// handle has them already.
[[nodiscard]] int32_t SetRegisterAmbles(Session& session, bool instruction, uint32_t pre,
                                        uint32_t post, Failure* failure);

}  // namespace lp3::tool
