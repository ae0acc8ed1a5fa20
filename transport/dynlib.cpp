#include "transport/dynlib.h"

#include "protocol/backends.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace lp3 {

const char* VendorLibraryName() {
    return protocol::kD2xxLibrary;
}

#ifdef _WIN32

LibraryHandle OpenLibrary(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<LibraryHandle>(LoadLibraryA(name));
}

void* FindSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}

#else

LibraryHandle OpenLibrary(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(library, name);
}

void CloseLibrary(LibraryHandle library) {
    if (library != nullptr) {
        dlclose(library);
    }
}

#endif

}  // namespace lp3
