// The component as the host tool reaches it: loaded by path at run time, its
// six exports resolved by name, and one controller handle driven through the
// operation table.
#pragma once

#include <cstdint>
#include <string>

#include "linkport3.h"
#include "tools/board_file.h"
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

}  // namespace lp3::tool
