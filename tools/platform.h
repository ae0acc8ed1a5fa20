// What the host tool takes from the operating system: the dynamic loader,
// where its own executable lies, the file names of the libraries it loads
// from there, and reading a small file whole. The only file of the tool that
// knows the platform.
#pragma once

#include <cstddef>
#include <string>

namespace lp3::tool {

// Opens a library by path; nullptr with the loader's message in *error.
// global makes its symbols serve the libraries loaded after it (on Windows
// a later load by the bare name finds an already loaded module anyway).
[[nodiscard]] void* OpenLibrary(const std::string& path, bool global, std::string* error);
// nullptr when the library or the symbol is missing.
[[nodiscard]] void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The folder of the running executable, "." when the system does not say.
[[nodiscard]] std::string ExecutableFolder();
// folder joined with a relative path written with '/', in the platform's
// separators.
[[nodiscard]] std::string InFolder(const std::string& folder, const std::string& relative);

// Beside the executable in the build tree: the component, the virtual
// probe's D2XX library and the tracing shim.
[[nodiscard]] const char* ComponentFile();
[[nodiscard]] const char* VirtualProbeFile();
[[nodiscard]] const char* TraceShimFile();

// How reading a small file whole ended.
enum class FileRead {
    kRead,
    kCannotRead,  // missing, not permitted, or an error while reading
    kFolder,
    kDevice,
    kFifo,
    kOtherKind,  // a socket or anything else that is not a regular file
    kTooLarge,
};

// Reads a regular file of at most limit bytes into *text. The kind and size
// are checked before the file is opened; a FIFO or device is never opened,
// and the read stops one byte past the limit whatever the size said. For
// kCannotRead, *why holds the system's reason.
[[nodiscard]] FileRead ReadSmallFile(const std::string& path, size_t limit, std::string* text,
                                     std::string* why);

}  // namespace lp3::tool
