#include "tools/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

constexpr size_t kReadChunk = 64 * 1024;

#ifdef _WIN32
constexpr unsigned kTypeBits = _S_IFMT;
constexpr unsigned kRegularType = _S_IFREG;
constexpr unsigned kFolderType = _S_IFDIR;
constexpr unsigned kCharDeviceType = _S_IFCHR;
constexpr unsigned kBlockDeviceType = 0;  // none here
constexpr unsigned kFifoType = _S_IFIFO;
#else
constexpr unsigned kTypeBits = S_IFMT;
constexpr unsigned kRegularType = S_IFREG;
constexpr unsigned kFolderType = S_IFDIR;
constexpr unsigned kCharDeviceType = S_IFCHR;
constexpr unsigned kBlockDeviceType = S_IFBLK;
constexpr unsigned kFifoType = S_IFIFO;
#endif

FileRead KindOf(unsigned mode) {
    const unsigned type = mode & kTypeBits;
    if (type == kRegularType) {
        return FileRead::kRead;
    }
    if (type == kFolderType) {
        return FileRead::kFolder;
    }
    if (type == kCharDeviceType || (kBlockDeviceType != 0 && type == kBlockDeviceType)) {
        return FileRead::kDevice;
    }
    return type == kFifoType ? FileRead::kFifo : FileRead::kOtherKind;
}

// The kind and size a stat record tells, before anything is read.
FileRead Screen(unsigned mode, long long size, size_t limit) {
    const FileRead kind = KindOf(mode);
    if (kind != FileRead::kRead) {
        return kind;
    }
    return size < 0 || static_cast<unsigned long long>(size) > limit ? FileRead::kTooLarge
                                                                     : FileRead::kRead;
}

FileRead CannotRead(std::string* why) {
    *why = std::strerror(errno);
    return FileRead::kCannotRead;
}

// Takes chunks from read until it reports the end, stopping one byte past
// the limit; read answers the bytes it gave or a negative count on error.
template <typename ReadFn>
FileRead ReadBounded(ReadFn read, size_t limit, std::string* text, std::string* why) {
    std::string whole;
    char chunk[kReadChunk];
    while (whole.size() <= limit) {
        const size_t room = std::min(sizeof chunk, limit + 1 - whole.size());
        const long long got = read(chunk, room);
        if (got < 0) {
            return CannotRead(why);
        }
        if (got == 0) {
            *text = std::move(whole);
            return FileRead::kRead;
        }
        whole.append(chunk, static_cast<size_t>(got));
    }
    return FileRead::kTooLarge;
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

FileRead ReadSmallFile(const std::string& path, size_t limit, std::string* text, std::string* why) {
    if (text == nullptr || why == nullptr) {
        return FileRead::kCannotRead;
    }
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) {
        return CannotRead(why);
    }
    if (const FileRead screened = Screen(st.st_mode, st.st_size, limit);
        screened != FileRead::kRead) {
        return screened;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return CannotRead(why);
    }
    const FileRead result = ReadBounded(
        [&](char* into, size_t room) -> long long {
            const size_t got = std::fread(into, 1, room, file);
            return got == 0 && std::ferror(file) ? -1 : static_cast<long long>(got);
        },
        limit, text, why);
    std::fclose(file);
    return result;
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

FileRead ReadSmallFile(const std::string& path, size_t limit, std::string* text, std::string* why) {
    if (text == nullptr || why == nullptr) {
        return FileRead::kCannotRead;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return CannotRead(why);
    }
    if (const FileRead screened = Screen(st.st_mode, st.st_size, limit);
        screened != FileRead::kRead) {
        return screened;
    }
    // Without waiting, in case it became a FIFO since; then checked again.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return CannotRead(why);
    }
    FileRead result = FileRead::kCannotRead;
    if (fstat(fd, &st) != 0) {
        result = CannotRead(why);
    } else if (result = Screen(st.st_mode, st.st_size, limit); result == FileRead::kRead) {
        result = ReadBounded(
            [&](char* into, size_t room) -> long long {
                ssize_t got = 0;
                do {
                    got = read(fd, into, room);
                } while (got < 0 && errno == EINTR);
                return got;
            },
            limit, text, why);
    }
    close(fd);
    return result;
}

#endif

}  // namespace lp3::tool
