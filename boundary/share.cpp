#include "boundary/share.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "transport/guarded_list.h"

namespace lp3 {

namespace {

constexpr uint32_t kNameLength = 12;  // "QMR-" and 8 hex digits
constexpr const char* kShareWord = "share";

struct ShareEntry {
    char name[16];
    ProbeBlock* block;  // owned by the entry
    uint32_t users;
    ShareEntry* next;
};

// The one process-wide list, in the order entries were added. At unload it
// releases its entries; blocks that live handles still hold stay.
//
// Handles of different probes may be created and deleted on different
// threads at once, so every lookup and change of the list, and of an
// entry's users, happens under its lock. The lock guards the list only, not
// the blocks: calls on one probe are serialised by the host.
using Shares = GuardedList<ShareEntry>;

Shares& Registry() {
    static Shares registry;
    return registry;
}

// Bernstein's hash in its exclusive-or form; each byte enters sign-extended.
uint32_t HashBytes(uint32_t h, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const auto b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
        h = (h * 33u) ^ b;
    }
    return h;
}

// FindEntry, AppendEntry and RemoveEntry: on the locked list.
ShareEntry* FindEntry(const Shares::View& shares, const char* name) {
    return shares.Find([&](const ShareEntry& e) { return std::strcmp(e.name, name) == 0; });
}

[[nodiscard]] bool AppendEntry(Shares::View& shares, const char* name, ProbeBlock* block) {
    auto* entry = new (std::nothrow) ShareEntry{};
    if (entry == nullptr) {
        return false;
    }
    std::memcpy(entry->name, name, kNameLength);
    entry->block = block;
    entry->users = 1;
    shares.PushBack(entry);
    return true;
}

// A block in at least `bytes` of memory (never fewer than the record
// needs), constructed: every field zero and no bridge. Null without memory.
ProbeBlock* MakeBlock(size_t bytes) {
    void* memory = std::malloc(bytes < sizeof(ProbeBlock) ? sizeof(ProbeBlock) : bytes);
    return memory != nullptr ? new (memory) ProbeBlock() : nullptr;
}

void DestroyBlock(ProbeBlock* block) {
    if (block != nullptr) {
        block->~ProbeBlock();
        std::free(block);
    }
}

void RemoveEntry(Shares::View& shares, const ShareEntry* entry) {
    shares.Unlink([&](const ShareEntry& e) { return &e == entry; },
                  [](ShareEntry* e) {
                      DestroyBlock(e->block);
                      delete e;
                  });
}

}  // namespace

bool MakeShareName(char* buffer, uint32_t size, const char* word, const char* key,
                   const char* nameSpace, const char* portText, uint32_t portNumber) {
    if (buffer == nullptr || size == 0 || word == nullptr || key == nullptr ||
        nameSpace == nullptr || portText == nullptr) {
        return false;
    }
    char port[9];
    std::snprintf(port, sizeof port, "%08x", static_cast<unsigned>(portNumber));
    uint32_t h = 5381;
    for (const char* part : {word, key, nameSpace, portText, static_cast<const char*>(port)}) {
        h = HashBytes(h, part);
    }
    // The name and its terminator must both fit in the buffer.
    if (size < kNameLength + 1) {
        return false;
    }
    std::memset(buffer, 0, size);
    std::snprintf(buffer, size, "QMR-%08x", static_cast<unsigned>(h));
    return true;
}

int32_t AttachShare(const ShareRequest* request, ShareLink* link, bool* isNew) {
    if (request == nullptr || link == nullptr || isNew == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    link->block = nullptr;
    link->name = nullptr;
    *isNew = false;
    if (link->size == 0) {
        return JSC_ERR_SHARE_FAILED;
    }
    auto* name = static_cast<char*>(std::malloc(kNameLength + 1));
    if (name == nullptr) {
        return JSC_ERR_SHARE_FAILED;
    }
    if (!MakeShareName(name, kNameLength + 1, kShareWord, request->key, request->nameSpace,
                       request->portText, request->portNumber)) {
        std::free(name);
        return JSC_ERR_SHARE_FAILED;
    }
    return Registry().Locked([&](Shares::View& shares) {
        if (ShareEntry* entry = FindEntry(shares, name); entry != nullptr) {
            ++entry->users;
            link->name = name;
            link->block = entry->block;
            *isNew = false;
            return JSC_OK;
        }
        ProbeBlock* block = MakeBlock(link->size);
        if (block == nullptr || !AppendEntry(shares, name, block)) {
            DestroyBlock(block);
            std::free(name);
            return JSC_ERR_SHARE_FAILED;
        }
        link->name = name;
        link->block = block;
        *isNew = true;
        return JSC_OK;
    });
}

int32_t ReleaseShare(ShareLink* link) {
    if (link == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    if (link->block != nullptr) {
        link->block = nullptr;
        link->size = 0;
    }
    if (link->name != nullptr) {
        Registry().Locked([&](Shares::View& shares) {
            if (ShareEntry* entry = FindEntry(shares, link->name); entry != nullptr) {
                if (entry->users <= 1) {
                    RemoveEntry(shares, entry);
                } else {
                    --entry->users;
                }
            }
            std::free(link->name);
            link->name = nullptr;
        });
    }
    return JSC_OK;
}

uint32_t ShareEntryCount() {
    return Registry().Locked(
        [](const Shares::View& shares) { return static_cast<uint32_t>(shares.Count()); });
}

uint32_t ShareUsers(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    return Registry().Locked([&](const Shares::View& shares) {
        const ShareEntry* entry = FindEntry(shares, name);
        return entry != nullptr ? entry->users : 0u;
    });
}

}  // namespace lp3
