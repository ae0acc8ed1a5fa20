// The USB libraries a backend has bound in this process, found again by
// name: each is loaded and bound once, and stays loaded until the component
// itself is unloaded, when no bridge is left to use it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "transport/dynlib.h"
#include "transport/guarded_list.h"

namespace lp3 {

template <typename Entries>
class BoundLibraries {
public:
    using BindAll = bool (*)(LibraryHandle library, Entries* entries);

    // The entry points of the library of that name, bound at its first
    // call; null when it does not load, lacks an entry point or memory is
    // short (the library is then let go).
    [[nodiscard]] const Entries* Bind(const char* name, BindAll bindAll) {
        return list_.Locked([&](auto& bound) -> const Entries* {
            if (const Bound* known =
                    bound.Find([&](const Bound& b) { return std::strcmp(b.name, name) == 0; })) {
                return &known->entries;
            }
            Bound* made = Load(name, bindAll);
            if (made == nullptr) {
                return nullptr;
            }
            bound.PushFront(made);
            return &made->entries;
        });
    }

private:
    struct Bound {
        char* name = nullptr;  // owned, NUL-terminated
        LibraryHandle library = nullptr;
        Entries entries{};
        Bound* next = nullptr;

        Bound() = default;
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;
        ~Bound() {
            CloseLibrary(library);
            std::free(name);
        }
    };

    [[nodiscard]] static Bound* Load(const char* name, BindAll bindAll) {
        const LibraryHandle library = OpenLibrary(name);
        if (library == nullptr) {
            return nullptr;
        }
        Bound* made = new (std::nothrow) Bound;
        if (made == nullptr) {
            CloseLibrary(library);
            return nullptr;
        }
        made->library = library;
        const size_t length = std::strlen(name);
        made->name = static_cast<char*>(std::malloc(length + 1));
        if (made->name == nullptr || !bindAll(library, &made->entries)) {
            delete made;
            return nullptr;
        }
        std::memcpy(made->name, name, length + 1);
        return made;
    }

    GuardedList<Bound> list_;
};

}  // namespace lp3
