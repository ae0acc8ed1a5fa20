#include "tools/component.h"

#include "tools/platform.h"

namespace lp3::tool {

namespace {

template <typename Fn>
bool Resolve(void* library, const char* name, Fn* out, std::string* error) {
    void* symbol = FindSymbol(library, name);
    if (symbol == nullptr) {
        *error = std::string("the component lacks ") + name;
        return false;
    }
    *out = reinterpret_cast<Fn>(symbol);
    return true;
}

// The deferred captures of a component that exports its extensions; a
// component without them, or with a record too short for them, is driven
// through the operation table alone.
void ResolveExtensions(void* library, Component* component) {
    using GetExtensionsFn = int32_t(JSC_CALL*)(JSC_Extensions*);
    const auto get = reinterpret_cast<GetExtensionsFn>(FindSymbol(library, "JSC_GetExtensions"));
    JSC_Extensions extensions{};
    extensions.size = sizeof extensions;
    if (get == nullptr || get(&extensions) != JSC_OK || extensions.version < 1 ||
        extensions.size < sizeof extensions) {
        return;
    }
    component->deferScanInOut = extensions.deferScanInOut;
    component->syncDeferred = extensions.syncDeferred;
}

}  // namespace

bool LoadComponent(const std::string& path, Component* out, std::string* error) {
    if (out == nullptr || error == nullptr) {
        return false;
    }
    void* library = OpenLibrary(path, false, error);
    if (library == nullptr) {
        return false;
    }
    Component component;
    component.library = library;
    if (!Resolve(library, "JSC_CreateProperty", &component.createProperty, error) ||
        !Resolve(library, "JSC_DeleteProperty", &component.deleteProperty, error) ||
        !Resolve(library, "JSC_CreateInterface", &component.createInterface, error) ||
        !Resolve(library, "JSC_DeleteInterface", &component.deleteInterface, error) ||
        !Resolve(library, "JSC_CreateHandle", &component.createHandle, error) ||
        !Resolve(library, "JSC_DeleteHandle", &component.deleteHandle, error)) {
        CloseLibrary(library);
        return false;
    }
    ResolveExtensions(library, &component);
    *out = component;
    return true;
}

void UnloadComponent(Component* component) {
    if (component == nullptr || component->library == nullptr) {
        return;
    }
    CloseLibrary(component->library);
    *component = Component{};
}

int32_t Fail(Failure* failure, const char* step, int32_t status) {
    if (failure != nullptr && status != JSC_OK && failure->status == JSC_OK) {
        failure->step = step;
        failure->status = status;
    }
    return status;
}

int32_t ScanInOutOf(Session& session, const JSC_ScanRoute& route, const JSC_ScanRequest& request,
                    bool deferred) {
    if (deferred && session.component->deferScanInOut != nullptr) {
        return session.component->deferScanInOut(session.handle, &route, &request);
    }
    return SlotOf<JSC_ScanFn>(session, JSC_SLOT_SCAN_IN_OUT)(session.handle, &route, &request);
}

CaptureSync DeferredSync(Session& session, Failure* failure) {
    const Component* component = session.component;
    if (component == nullptr || component->deferScanInOut == nullptr ||
        component->syncDeferred == nullptr) {
        return {};
    }
    return [&session, failure](uint32_t* delivered) {
        const int32_t status = session.component->syncDeferred(session.handle, delivered);
        // The failure belongs to the capture it kept from the tool, also
        // when a later step met it first.
        if (status != JSC_OK && failure != nullptr) {
            *failure = Failure{"ScanInOut", status};
        }
        return status;
    };
}

int32_t SettleCaptures(Session& session) {
    if (session.batch == nullptr) {
        return JSC_OK;
    }
    (void)session.batch->Settle();
    return session.batch->StopStatus();
}

int32_t SetRegisterAmbles(Session& session, bool instruction, uint32_t pre, uint32_t post,
                          Failure* failure) {
    std::array<uint32_t, 4> ambles = session.ambles.value_or(std::array<uint32_t, 4>{});
    const size_t first = instruction ? 0 : 2;
    ambles[first] = pre;
    ambles[first + 1] = post;
    if (session.ambles == ambles) {
        return JSC_OK;
    }
    if (const int32_t settled = SettleCaptures(session); settled != JSC_OK) {
        return settled;
    }
    JSC_ScanParameters params{};
    params.amblesSelected = 1;
    for (size_t i = 0; i < ambles.size(); ++i) {
        params.ambles[i] = ambles[i];
    }
    const int32_t status = SlotOf<JSC_SetScanParametersFn>(session, JSC_SLOT_SET_SCAN_PARAMETERS)(
        session.handle, &params);
    if (status != JSC_OK) {
        session.ambles.reset();
        return Fail(failure, "SetScanParameters", status);
    }
    session.ambles = ambles;
    return JSC_OK;
}

int32_t OpenSession(const Component& component, const Board& board, uint32_t flags,
                    Session* session, Failure* failure) {
    if (session == nullptr || component.createInterface == nullptr) {
        return Fail(failure, "OpenSession", JSC_ERR_BAD_ARGUMENT);
    }
    session->component = &component;
    session->context.board = &board;
    FillHostInterface(&session->host);
    int32_t status = component.createInterface(&session->table);
    if (status != JSC_OK) {
        return Fail(failure, "JSC_CreateInterface", status);
    }
    JSC_HandleParams params{};
    params.flags = flags;
    params.hostSelector = 1;
    params.hostInterface = &session->host;
    params.hostContext = &session->context;
    status = component.createHandle(&session->handle, &params);
    if (status != JSC_OK) {
        return Fail(failure, "JSC_CreateHandle", status);
    }
    uint8_t first = 0;
    status = SlotOf<JSC_ConnectFn>(*session, JSC_SLOT_CONNECT)(session->handle, &first);
    if (status != JSC_OK) {
        return Fail(failure, "Connect", status);
    }
    session->connected = true;
    return JSC_OK;
}

int32_t CloseSession(Session* session, Failure* failure) {
    if (session == nullptr || session->component == nullptr) {
        return JSC_OK;
    }
    int32_t result = JSC_OK;
    if (session->connected) {
        uint8_t last = 0;
        const int32_t status =
            SlotOf<JSC_DisconnectFn>(*session, JSC_SLOT_DISCONNECT)(session->handle, &last);
        session->connected = false;
        if (status != JSC_OK) {
            result = Fail(failure, "Disconnect", status);
        }
    }
    // The component releases a handle whose creation or connect failed too.
    if (session->handle != nullptr) {
        const int32_t status = session->component->deleteHandle(&session->handle);
        if (status != JSC_OK && result == JSC_OK) {
            result = Fail(failure, "JSC_DeleteHandle", status);
        }
    }
    if (session->table != nullptr) {
        const int32_t status = session->component->deleteInterface(&session->table);
        if (status != JSC_OK && result == JSC_OK) {
            result = Fail(failure, "JSC_DeleteInterface", status);
        }
    }
    return result;
}

}  // namespace lp3::tool
