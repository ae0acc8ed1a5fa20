// The component's exported functions: thin C entry points over the core.
#include "boundary/extensions.h"
#include "boundary/lifecycle.h"
#include "boundary/table.h"
#include "linkport3.h"
#include "transport/platform.h"

extern "C" {

JSC_EXPORT int32_t JSC_CALL JSC_CreateProperty(JSC_Property** property) {
    return lp3::CreateProperty(property);
}

JSC_EXPORT int32_t JSC_CALL JSC_DeleteProperty(JSC_Property** property) {
    return lp3::DeleteProperty(property);
}

JSC_EXPORT int32_t JSC_CALL JSC_CreateInterface(JSC_Interface** table) {
    return lp3::CreateInterface(table);
}

JSC_EXPORT int32_t JSC_CALL JSC_DeleteInterface(JSC_Interface** table) {
    return lp3::DeleteInterface(table);
}

JSC_EXPORT int32_t JSC_CALL JSC_CreateHandle(JSC_Handle** handle, const JSC_HandleParams* params) {
    return lp3::CreateHandleOn(handle, params, &lp3::DefaultPlatform());
}

JSC_EXPORT int32_t JSC_CALL JSC_DeleteHandle(JSC_Handle** handle) {
    return lp3::DeleteHandle(handle);
}

JSC_EXPORT int32_t JSC_CALL JSC_GetExtensions(JSC_Extensions* extensions) {
    return lp3::GetExtensions(extensions);
}

}  // extern "C"
