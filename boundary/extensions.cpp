// The extensions beside the operation table: the record that hands out the
// deferred-capture entry points.
#include "boundary/extensions.h"

#include <cstddef>
#include <cstring>

#include "engine/deferred.h"

namespace lp3 {

int32_t GetExtensions(JSC_Extensions* extensions) {
    constexpr size_t kLeading = offsetof(JSC_Extensions, deferScanInOut);
    if (extensions == nullptr || extensions->size < kLeading) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    const JSC_Extensions all{sizeof(JSC_Extensions), JSC_EXTENSIONS_VERSION, &DeferScanInOut,
                             &DeferScanInRestore, &SyncDeferred};
    // Whole fields only: the entry points follow the leading fields.
    const size_t entries = (extensions->size - kLeading) / sizeof(JSC_DeferScanFn);
    const size_t fields = entries < 3 ? entries : 3;
    const size_t filled = kLeading + fields * sizeof(JSC_DeferScanFn);
    std::memcpy(extensions, &all, filled);
    extensions->size = static_cast<uint32_t>(filled);
    return JSC_OK;
}

}  // namespace lp3
