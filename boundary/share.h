// The process-wide registry of shared probe blocks: one block per probe
// identity, counted by its users and freed after the last one.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

struct ShareRequest {
    const char* key;        // "control"
    const char* nameSpace;  // "linkport.dll"
    const char* portText;   // the active port's driver text, or nullptr
    uint32_t portNumber;
};

// Writes "QMR-" and the 8-digit hash of word, key, name space, port text and
// port number into buffer; false when an input is missing or it does not fit.
[[nodiscard]] bool MakeShareName(char* buffer, uint32_t size, const char* word, const char* key,
                                 const char* nameSpace, const char* portText, uint32_t portNumber);
[[nodiscard]] int32_t AttachShare(const ShareRequest* request, ShareLink* link, bool* isNew);
[[nodiscard]] int32_t ReleaseShare(ShareLink* link);

// Observation for tests and diagnostics.
uint32_t ShareEntryCount();
// Users of the entry with this name, 0 when there is none.
uint32_t ShareUsers(const char* name);

}  // namespace lp3

namespace lp3 {

// The initial values a new block gets from its first user.
void InitProbeBlock(ProbeBlock* block);

}  // namespace lp3
