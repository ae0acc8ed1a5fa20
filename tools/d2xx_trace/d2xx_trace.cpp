// A libftd2xx.so of our own that stands in front of the vendor's library: it
// forwards every call to the vendor's library, opened by absolute path, and
// writes one line per call to the trace file: its time in microseconds since
// the trace began, the call's name, its handle, its numeric arguments
// (outputs after inputs), its status, and for Write and Read the bytes
// moved. A run of identical queue polls is one line, its first poll's time
// and " (xN)" after it. It only watches: what the vendor answers reaches
// the caller unchanged, and nothing past the caller's buffers is read.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "sim/trace_lines.h"

#define LP3TRACE_API extern "C" __attribute__((visibility("default")))

namespace {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
constexpr FT_STATUS kNoVendor = 4;  // what the shim answers when nothing is behind it

// Deep binding keeps the vendor's library on its own functions, not ours;
// the address and thread sanitizers' runtimes refuse it, so sanitized builds
// go without. Clang tells of its sanitizers only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LP3TRACE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LP3TRACE_SANITIZED 1
#endif
#endif
#if defined(LP3TRACE_SANITIZED)
constexpr int kDeepBind = 0;
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif

using Clock = std::chrono::steady_clock;

struct Shim {
    std::mutex lock;
    void* vendor = nullptr;
    lp3::sim::TraceLines trace;      // stamped with the real clock
    std::vector<FT_HANDLE> handles;  // h1, h2 ... in the order they were first seen
};

Shim& TheShim() {
    static Shim* shim = new Shim;  // lives as long as the process
    return *shim;
}

std::string HandleLabel(size_t number) {
    std::string label = "h";
    label += std::to_string(number);
    return label;
}

std::string HandleName(Shim& shim, FT_HANDLE handle) {
    if (handle == nullptr) {
        return "null";
    }
    for (size_t i = 0; i < shim.handles.size(); ++i) {
        if (shim.handles[i] == handle) {
            return HandleLabel(i + 1);
        }
    }
    shim.handles.push_back(handle);
    return HandleLabel(shim.handles.size());
}

struct Line {
    const char* name = "";
    const FT_HANDLE* handle = nullptr;  // null: the call takes none
    std::string text;
    std::vector<uint64_t> args;
    const void* bytes = nullptr;
    uint32_t byteCount = 0;
    bool withBytes = false;
};

uint64_t NowNanos() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

void Write(Shim& shim, const Line& line, FT_STATUS status) {
    if (shim.trace.out == nullptr) {
        return;
    }
    std::string text = line.name;
    if (line.handle != nullptr) {
        text += ' ';
        text += HandleName(shim, *line.handle);
    }
    if (!line.text.empty()) {
        text += " \"";
        text += line.text;
        text += '"';
    }
    char number[32];
    for (uint64_t arg : line.args) {
        std::snprintf(number, sizeof number, " 0x%llx", static_cast<unsigned long long>(arg));
        text += number;
    }
    text += " -> ";
    text += std::to_string(status);
    if (line.withBytes) {
        text += " :";
        const auto* bytes = static_cast<const uint8_t*>(line.bytes);
        for (uint32_t i = 0; bytes != nullptr && i < line.byteCount; ++i) {
            std::snprintf(number, sizeof number, " %02x", bytes[i]);
            text += number;
        }
    }
    lp3::sim::PutTraceLine(shim.trace, NowNanos(), text);
}

// Forwards one call to the vendor's function of the same name; describe
// fills the trace line once the call has answered.
template <typename Fn, typename Call, typename Describe>
FT_STATUS Forward(const char* name, Call call, Describe describe) {
    Shim& shim = TheShim();
    std::lock_guard<std::mutex> guard(shim.lock);
    FT_STATUS status = kNoVendor;
    if (shim.vendor != nullptr) {
        const std::string symbol = std::string("FT_") + name;
        if (auto fn = reinterpret_cast<Fn>(dlsym(shim.vendor, symbol.c_str())); fn != nullptr) {
            status = call(fn);
        }
    }
    Line line;
    line.name = name;
    describe(line);
    Write(shim, line, status);
    return status;
}

uint64_t U(uint32_t value) {
    return value;
}
uint64_t OutOf(const uint32_t* value) {
    return value == nullptr ? 0 : *value;
}

// The bytes of the caller's buffer a move touched: what the vendor reports,
// but never past the count asked, whatever the vendor claims. The caller
// still gets the vendor's own report; the line shows both counts.
uint32_t BytesHeld(const uint32_t* reported, uint32_t asked) {
    if (reported == nullptr) {
        return 0;
    }
    return *reported < asked ? *reported : asked;
}

}  // namespace

// Control: open the vendor's library and the trace file (0), or fail (-1);
// an empty trace path forwards without a trace.
LP3TRACE_API int lp3trace_Start(const char* vendorLibrary, const char* tracePath) {
    if (vendorLibrary == nullptr || tracePath == nullptr) {
        return -1;
    }
    Shim& shim = TheShim();
    std::lock_guard<std::mutex> guard(shim.lock);
    void* vendor = dlopen(vendorLibrary, RTLD_NOW | RTLD_LOCAL | kDeepBind);
    if (vendor == nullptr) {
        return -1;
    }
    // An empty path: forward only, write no trace.
    FILE* out = tracePath[0] == '\0' ? nullptr : std::fopen(tracePath, "w");
    if (out == nullptr && tracePath[0] != '\0') {
        dlclose(vendor);
        return -1;
    }
    shim.vendor = vendor;
    lp3::sim::OpenTraceLines(shim.trace, out, NowNanos());
    return 0;
}

LP3TRACE_API void lp3trace_Stop() {
    Shim& shim = TheShim();
    std::lock_guard<std::mutex> guard(shim.lock);
    lp3::sim::CloseTraceLines(shim.trace);
}

LP3TRACE_API FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
    using Fn = FT_STATUS (*)(int, FT_HANDLE*);
    return Forward<Fn>(
        "Open", [&](Fn fn) { return fn(deviceNumber, handle); },
        [&](Line& l) {
            l.args = {U(static_cast<uint32_t>(deviceNumber))};
            l.handle = handle;
        });
}

LP3TRACE_API FT_STATUS FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    using Fn = FT_STATUS (*)(void*, uint32_t, FT_HANDLE*);
    return Forward<Fn>(
        "OpenEx", [&](Fn fn) { return fn(arg, flags, handle); },
        [&](Line& l) {
            l.handle = handle;
            // By serial number (1) or description (2) the argument is a text.
            if ((flags == 1 || flags == 2) && arg != nullptr) {
                l.text = static_cast<const char*>(arg);
            }
            l.args = {flags};
        });
}

LP3TRACE_API FT_STATUS FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
    using Fn = FT_STATUS (*)(void*, void*, uint32_t);
    return Forward<Fn>(
        "ListDevices", [&](Fn fn) { return fn(arg1, arg2, flags); },
        [&](Line& l) { l.args = {flags}; });
}

LP3TRACE_API FT_STATUS FT_Close(FT_HANDLE handle) {
    using Fn = FT_STATUS (*)(FT_HANDLE);
    return Forward<Fn>(
        "Close", [&](Fn fn) { return fn(handle); }, [&](Line& l) { l.handle = &handle; });
}

LP3TRACE_API FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    using Fn = FT_STATUS (*)(FT_HANDLE, void*, uint32_t, uint32_t*);
    return Forward<Fn>(
        "Read", [&](Fn fn) { return fn(handle, buffer, count, got); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {count, OutOf(got)};
            l.withBytes = true;
            l.bytes = buffer;
            l.byteCount = BytesHeld(got, count);
        });
}

LP3TRACE_API FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* put) {
    using Fn = FT_STATUS (*)(FT_HANDLE, void*, uint32_t, uint32_t*);
    return Forward<Fn>(
        "Write", [&](Fn fn) { return fn(handle, buffer, count, put); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {count, OutOf(put)};
            l.withBytes = true;
            l.bytes = buffer;
            l.byteCount = BytesHeld(put, count);
        });
}

LP3TRACE_API FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon,
                                         uint8_t xoff) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint16_t, uint8_t, uint8_t);
    return Forward<Fn>(
        "SetFlowControl", [&](Fn fn) { return fn(handle, mode, xon, xoff); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {mode, xon, xoff};
        });
}

LP3TRACE_API FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    using Fn = FT_STATUS (*)(FT_HANDLE);
    return Forward<Fn>(
        "ResetDevice", [&](Fn fn) { return fn(handle); }, [&](Line& l) { l.handle = &handle; });
}

LP3TRACE_API FT_STATUS FT_SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                                   uint8_t errorChar, uint8_t errorEnable) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t);
    return Forward<Fn>(
        "SetChars",
        [&](Fn fn) { return fn(handle, eventChar, eventEnable, errorChar, errorEnable); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {eventChar, eventEnable, errorChar, errorEnable};
        });
}

LP3TRACE_API FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint32_t, uint32_t);
    return Forward<Fn>(
        "SetTimeouts", [&](Fn fn) { return fn(handle, readMs, writeMs); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {readMs, writeMs};
        });
}

LP3TRACE_API FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint32_t*);
    return Forward<Fn>(
        "GetQueueStatus", [&](Fn fn) { return fn(handle, waiting); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {OutOf(waiting)};
        });
}

LP3TRACE_API FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint8_t);
    return Forward<Fn>(
        "SetLatencyTimer", [&](Fn fn) { return fn(handle, ms); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {ms};
        });
}

LP3TRACE_API FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint8_t, uint8_t);
    return Forward<Fn>(
        "SetBitMode", [&](Fn fn) { return fn(handle, mask, mode); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {mask, mode};
        });
}

LP3TRACE_API FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint32_t, uint32_t);
    return Forward<Fn>(
        "SetUSBParameters", [&](Fn fn) { return fn(handle, inSize, outSize); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {inSize, outSize};
        });
}

LP3TRACE_API FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                        char* serial, char* description, void* reserved) {
    using Fn = FT_STATUS (*)(FT_HANDLE, uint32_t*, uint32_t*, char*, char*, void*);
    return Forward<Fn>(
        "GetDeviceInfo", [&](Fn fn) { return fn(handle, type, id, serial, description, reserved); },
        [&](Line& l) {
            l.handle = &handle;
            l.args = {OutOf(type), OutOf(id)};
        });
}

LP3TRACE_API FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
    using Fn = FT_STATUS (*)(uint32_t*);
    return Forward<Fn>(
        "CreateDeviceInfoList", [&](Fn fn) { return fn(count); },
        [&](Line& l) { l.args = {OutOf(count)}; });
}

LP3TRACE_API FT_STATUS FT_GetDeviceInfoList(void* nodes, uint32_t* count) {
    using Fn = FT_STATUS (*)(void*, uint32_t*);
    const uint32_t room = count == nullptr ? 0 : *count;
    return Forward<Fn>(
        "GetDeviceInfoList", [&](Fn fn) { return fn(nodes, count); },
        [&](Line& l) {
            l.args = {room, OutOf(count)};
        });
}

LP3TRACE_API FT_STATUS FT_CyclePort(FT_HANDLE handle) {
    using Fn = FT_STATUS (*)(FT_HANDLE);
    return Forward<Fn>(
        "CyclePort", [&](Fn fn) { return fn(handle); }, [&](Line& l) { l.handle = &handle; });
}
