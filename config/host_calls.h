// Typed calls of the host's property interface, and the scope steps that
// every settings group starts with.
#pragma once

#include <cstdint>

#include "linkport3.h"

namespace lp3 {

// A host text: data is null only when length is 0; length never passes
// the reported length nor the first terminator.
struct HostText {
    const char* data;
    uint64_t length;
};

// What a group reads with: the host, its context and the configuration scope.
struct HostReader {
    void* ctx;
    const JSC_HostPropertyInterface* host;
    uint32_t scope;
};

struct FoundProperty {
    uint64_t property;
    uint8_t present;
};

[[nodiscard]] int32_t QueryBaseScope(void* ctx, const JSC_HostPropertyInterface* host,
                                     uint32_t* scope);
[[nodiscard]] int32_t QueryConfigScope(void* ctx, const JSC_HostPropertyInterface* host,
                                       uint32_t* scope, uint8_t* exists);

// The scope steps: base scope, configuration scope, `configured` takes the
// exists answer. *proceed is true only when a configuration exists in a
// scope of its own; equal scopes answer JSC_ERR_BAD_ARGUMENT.
[[nodiscard]] int32_t OpenConfiguration(void* ctx, const JSC_HostPropertyInterface* host,
                                        uint8_t* configured, HostReader* reader, bool* proceed);

[[nodiscard]] int32_t FindProperty(const HostReader& reader, const char* key, FoundProperty* found);
[[nodiscard]] int32_t GetPropertyText(const HostReader& reader, uint64_t property, HostText* text);
[[nodiscard]] int32_t GetPropertyU32(const HostReader& reader, uint64_t property, uint32_t* value);
[[nodiscard]] int32_t GetPropertyI32(const HostReader& reader, uint64_t property, int32_t* value);
[[nodiscard]] int32_t GetPropertyBool(const HostReader& reader, uint64_t property, uint8_t* value);
[[nodiscard]] int32_t GetPropertyU8(const HostReader& reader, uint64_t property, uint8_t* value);
// none is set to 1 before the call; the status is the host's.
[[nodiscard]] int32_t FindChainDevice(const HostReader& reader, uint32_t index, uint32_t* device,
                                      uint8_t* none);
// The sixth output, the device's type name, into *typeName.
[[nodiscard]] int32_t DescribeChainDevice(const HostReader& reader, uint32_t device,
                                          const char** typeName);

}  // namespace lp3
