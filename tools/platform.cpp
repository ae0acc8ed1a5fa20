#include "tools/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace lp3::tool {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string InFolder(const std::string& folder, const std::string& relative) {
    std::string path = folder + kSeparator + relative;
    std::replace(path.begin(), path.end(), '/', kSeparator);
    return path;
}

#ifdef _WIN32

void* OpenLibrary(const std::string& path, bool, std::string* error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr && error != nullptr) {
        *error = "cannot load " + path + ": error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}

std::string ExecutableFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return ".";
    }
    return FolderOf(std::string(path, length));
}

const char* ComponentFile() {
    return "linkport3.dll";
}
const char* VirtualProbeFile() {
    return "sim/FTD2XX.dll";
}
const char* TraceShimFile() {
    return "d2xx_trace/FTD2XX.dll";
}

#else

void* OpenLibrary(const std::string& path, bool global, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (library == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why == nullptr ? "unknown reason" : why);
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(library, name);
}

void CloseLibrary(void* library) {
    if (library != nullptr) {
        dlclose(library);
    }
}

std::string ExecutableFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    return FolderOf(std::string(path, static_cast<size_t>(length)));
}

const char* ComponentFile() {
    return "linkport3.so";
}
const char* VirtualProbeFile() {
    return "sim/libftd2xx.so";
}
const char* TraceShimFile() {
    return "d2xx_trace/libftd2xx.so";
}

#endif

}  // namespace lp3::tool
