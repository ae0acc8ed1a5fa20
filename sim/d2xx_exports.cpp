// The virtual probe as a drop-in D2XX library (libftd2xx.so): the vendor
// functions the component binds, over one World for the whole process, and a
// small control interface of its own for hosts and scripts. Only these
// functions are visible; everything else of the virtual probe stays hidden.
//
// Without any control call the bus holds the device described by the board
// file named in the environment variable LP3SIM_BOARD, or no device at all
// when it is not set (or the file cannot be read).
//
// Answers reach the host a typical USB delay after the chip sends them
// (a board's SIM.USB_LATENCY_US sets another, 0 none). The component runs on
// the real clock here, so the bus clock moves with the TCK cycles and with
// the real time that passes between calls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "sim/device.h"
#include "sim/faults.h"
#include "sim/trace_lines.h"
#include "sim/vcd.h"
#include "sim/world.h"
#include "transport/d2xx.h"

#define LP3SIM_API __attribute__((visibility("default")))

// The vendor functions use the vendor's convention (D2XX_CALL); the control
// functions are plain C functions (__cdecl on 32-bit Windows), so a host
// declares them as int (*)(...) on every platform.
#if defined(_WIN32) && !defined(_WIN64)
#define LP3SIM_CALL __cdecl
#else
#define LP3SIM_CALL
#endif

using lp3::FT_DEVICE_LIST_INFO_NODE;
using lp3::FT_HANDLE;
using lp3::FT_STATUS;

namespace {

struct Library {
    using Clock = std::chrono::steady_clock;

    std::mutex lock;
    lp3::sim::World world;
    bool followRealTime = true;
    Clock::time_point lastCall = Clock::now();
    // Stamped with the bus clock, so that a host on virtual time gets
    // exact, repeatable stamps.
    lp3::sim::TraceLines trace;
    // The waveform dump of device 0's lines, while one is asked for.
    std::ofstream vcdFile;
    std::unique_ptr<lp3::sim::VcdWriter> vcd;

    Library() {
        // Nothing here reads the record of calls (the trace file is written
        // as they happen): kept, it would grow with every call of a long
        // session and stall the call that makes it double.
        world.recordLog = false;
        world.latency.delayNanos = lp3::sim::kTypicalUsbDelayNanos;
        const char* board = std::getenv("LP3SIM_BOARD");
        if (board != nullptr && *board != '\0') {
            std::string text;
            std::string error;
            if (lp3::sim::ReadBoardFile(board, &text, &error)) {
                (void)lp3::sim::AddBoard(world, text, &error);
            }
        }
    }
    ~Library() {
        StopVcd();
        lp3::sim::CloseTraceLines(trace);
    }
    void StopVcd() {
        if (world.DeviceCount() > 0) {
            world.Bridge(0).SetLineObserver(nullptr);
            world.Bridge(0).SetTapObserver(nullptr);
        }
        vcd.reset();
        if (vcdFile.is_open()) {
            vcdFile.close();
        }
    }
    // The real time since the last call passes on the bus too.
    void CatchUp() {
        const Clock::time_point now = Clock::now();
        if (followRealTime && now > lastCall) {
            const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastCall);
            world.Advance(static_cast<uint64_t>(gap.count()));
        }
        lastCall = now;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// One bus per process; it goes when the library is unloaded.
Library& Lib() {
    static Library library;
    return library;
}

// Runs one call on the world with the library held.
template <typename Fn>
auto Locked(Fn fn) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.CatchUp();
    auto result = fn(lib.world);
    // The time the call itself took is not bus time.
    lib.lastCall = Library::Clock::now();
    return result;
}

// Ends the trace there is (writing its pending run of polls) and starts one
// into file, its stamps counted from now; a null file only ends it.
void TraceTo(Library& lib, FILE* file) {
    lp3::sim::CloseTraceLines(lib.trace);
    if (file == nullptr) {
        lib.world.observer = nullptr;
        return;
    }
    // The real time up to now passes before the trace begins.
    lib.CatchUp();
    lp3::sim::OpenTraceLines(lib.trace, file, lib.world.NowNanos());
    lib.world.observer = [&lib](const lp3::sim::CallRecord& record) {
        lp3::sim::PutTraceLine(lib.trace, lib.world.NowNanos(), lp3::sim::FormatRecord(record));
    };
}

}  // namespace

extern "C" {

LP3SIM_API FT_STATUS D2XX_CALL FT_Open(int deviceNumber, FT_HANDLE* handle) {
    return Locked([&](lp3::sim::World& w) { return w.Open(deviceNumber, handle); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    return Locked([&](lp3::sim::World& w) { return w.OpenEx(arg, flags, handle); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
    return Locked([&](lp3::sim::World& w) { return w.ListDevices(arg1, arg2, flags); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle) {
    return Locked([&](lp3::sim::World& w) { return w.Close(handle); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void* buffer, uint32_t count,
                                       uint32_t* got) {
    return Locked([&](lp3::sim::World& w) { return w.Read(handle, buffer, count, got); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void* buffer, uint32_t count,
                                        uint32_t* put) {
    return Locked([&](lp3::sim::World& w) { return w.Write(handle, buffer, count, put); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon,
                                                 uint8_t xoff) {
    return Locked([&](lp3::sim::World& w) { return w.SetFlowControl(handle, mode, xon, xoff); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_ResetDevice(FT_HANDLE handle) {
    return Locked([&](lp3::sim::World& w) { return w.ResetDevice(handle); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                                           uint8_t errorChar, uint8_t errorEnable) {
    return Locked([&](lp3::sim::World& w) {
        return w.SetChars(handle, eventChar, eventEnable, errorChar, errorEnable);
    });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    return Locked([&](lp3::sim::World& w) { return w.SetTimeouts(handle, readMs, writeMs); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    return Locked([&](lp3::sim::World& w) { return w.GetQueueStatus(handle, waiting); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    return Locked([&](lp3::sim::World& w) { return w.SetLatencyTimer(handle, ms); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    return Locked([&](lp3::sim::World& w) { return w.SetBitMode(handle, mask, mode); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_SetUSBParameters(FT_HANDLE handle, uint32_t inSize,
                                                   uint32_t outSize) {
    return Locked([&](lp3::sim::World& w) { return w.SetUSBParameters(handle, inSize, outSize); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                                char* serial, char* description, void* reserved) {
    return Locked([&](lp3::sim::World& w) {
        return w.GetDeviceInfo(handle, type, id, serial, description, reserved);
    });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_CreateDeviceInfoList(uint32_t* count) {
    return Locked([&](lp3::sim::World& w) { return w.CreateDeviceInfoList(count); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes,
                                                    uint32_t* count) {
    return Locked([&](lp3::sim::World& w) { return w.GetDeviceInfoList(nodes, count); });
}

LP3SIM_API FT_STATUS D2XX_CALL FT_CyclePort(FT_HANDLE handle) {
    return Locked([&](lp3::sim::World& w) { return w.CyclePort(handle); });
}

// Control interface. Every function answers 0 on success and -1 on failure.

namespace {

// Why the last board the control interface was handed was refused; empty
// after one it took.
std::mutex refusalLock;
std::string lastRefusal;

int NoteBoardRefusal(bool taken, const std::string& error) {
    const std::lock_guard<std::mutex> guard(refusalLock);
    lastRefusal = taken ? std::string() : error;
    return taken ? 0 : -1;
}

}  // namespace

// Unplugs every device and plugs in the one the board text describes.
LP3SIM_API int LP3SIM_CALL lp3sim_LoadBoardText(const char* text) {
    if (text == nullptr) {
        return NoteBoardRefusal(false, "no board text");
    }
    std::string error;
    // A malformed board leaves the bus as it was.
    if (!lp3::sim::CheckBoard(text, &error)) {
        return NoteBoardRefusal(false, error);
    }
    const bool added = Locked([&](lp3::sim::World& w) {
        w.ClearDevices();
        return lp3::sim::AddBoard(w, text, &error);
    });
    return NoteBoardRefusal(added, error);
}

// The same from a board file.
LP3SIM_API int LP3SIM_CALL lp3sim_LoadBoardFile(const char* path) {
    std::string text;
    std::string error;
    if (path == nullptr || !lp3::sim::ReadBoardFile(path, &text, &error)) {
        return -1;
    }
    return lp3sim_LoadBoardText(text.c_str());
}

// Plugs in one more device beside those already there.
LP3SIM_API int LP3SIM_CALL lp3sim_AddBoardText(const char* text) {
    if (text == nullptr) {
        return NoteBoardRefusal(false, "no board text");
    }
    std::string error;
    const bool added =
        Locked([&](lp3::sim::World& w) { return lp3::sim::AddBoard(w, text, &error); });
    return NoteBoardRefusal(added, error);
}

// Copies why the last board was refused (empty after one that was taken),
// cut to fit and always NUL-terminated.
LP3SIM_API int LP3SIM_CALL lp3sim_LastBoardRefusal(char* text, unsigned size) {
    if (text == nullptr || size == 0) {
        return -1;
    }
    const std::lock_guard<std::mutex> guard(refusalLock);
    const size_t n = lastRefusal.size() < size - 1 ? lastRefusal.size() : size - 1;
    lastRefusal.copy(text, n);
    text[n] = '\0';
    return 0;
}

// Unplugs every device.
LP3SIM_API int LP3SIM_CALL lp3sim_ClearDevices(void) {
    return Locked([](lp3::sim::World& w) {
        w.ClearDevices();
        return 0;
    });
}

// Writes one line per vendor call to the file (created afresh), stamped in
// microseconds of bus time since the trace began, a run of identical queue
// polls as one line with its count; a null or empty path stops tracing.
LP3SIM_API int LP3SIM_CALL lp3sim_SetTraceFile(const char* path) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.lock);
    if (path == nullptr || *path == '\0') {
        TraceTo(lib, nullptr);
        return 0;
    }
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return -1;
    }
    TraceTo(lib, file);
    return 0;
}

// Dumps device 0's lines as a value change dump into path from now on; an
// empty path or nullptr ends the dump. Load the board first: a new board
// ends the dump.
LP3SIM_API int LP3SIM_CALL lp3sim_SetVcdFile(const char* path) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.StopVcd();
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    if (lib.world.DeviceCount() == 0) {
        return -1;
    }
    lib.vcdFile.open(path, std::ios::out | std::ios::trunc);
    if (!lib.vcdFile) {
        return -1;
    }
    lp3::sim::Bridge& bridge = lib.world.Bridge(0);
    lib.vcd = std::make_unique<lp3::sim::VcdWriter>(lib.vcdFile,
                                                    lp3::sim::PinFunctionNames(bridge.Config()));
    // The lines as they are now, so that the dump starts known.
    lib.vcd->Sample(bridge.NowNanos(), bridge.LineLevels(), bridge.LineDirections());
    bridge.SetLineObserver(lib.vcd->Observer());
    bridge.SetTapObserver(lib.vcd->TapTrack());
    return 0;
}

// Makes the named vendor call ("SetBitMode" or "FT_SetBitMode") fail on its
// nth call from now, once or (sticky non-zero) from then on.
LP3SIM_API int LP3SIM_CALL lp3sim_FailCall(const char* name, unsigned nth, int sticky) {
    lp3::sim::Call call = lp3::sim::Call::Open;
    if (name == nullptr || !lp3::sim::CallByName(name, &call)) {
        return -1;
    }
    return Locked([&](lp3::sim::World& w) {
        lp3::sim::FailCall(w.faults, call, nth, sticky != 0);
        return 0;
    });
}

// The same with the vendor status the call answers (0: the I/O error, 4).
LP3SIM_API int LP3SIM_CALL lp3sim_FailCallStatus(const char* name, unsigned nth, int sticky,
                                                 unsigned status) {
    lp3::sim::Call call = lp3::sim::Call::Open;
    if (name == nullptr || !lp3::sim::CallByName(name, &call)) {
        return -1;
    }
    return Locked([&](lp3::sim::World& w) {
        lp3::sim::FailCall(w.faults, call, nth, sticky != 0, status);
        return 0;
    });
}

// Non-zero: the bus clock also moves with the real time between calls (the
// default); 0: only with TCK cycles and lp3sim_AdvanceMicros.
LP3SIM_API int LP3SIM_CALL lp3sim_FollowRealTime(int on) {
    return Locked([&](lp3::sim::World&) {
        Lib().followRealTime = on != 0;
        return 0;
    });
}

// Moves the bus clock on by the given microseconds.
LP3SIM_API int LP3SIM_CALL lp3sim_AdvanceMicros(unsigned micros) {
    return Locked([&](lp3::sim::World& w) {
        w.Advance(static_cast<uint64_t>(micros) * 1000u);
        return 0;
    });
}

// Plugs a device out (present 0) or back in.
LP3SIM_API int LP3SIM_CALL lp3sim_SetPresent(unsigned device, int present) {
    return Locked([&](lp3::sim::World& w) {
        if (device >= w.DeviceCount()) {
            return -1;
        }
        w.SetPresent(device, present != 0);
        return 0;
    });
}

// The device leaves the bus once bytes more written bytes have reached it:
// the write that carries the last of them answers the I/O error when it had
// more. lp3sim_SetPresent(device, 1) plugs it back in.
LP3SIM_API int LP3SIM_CALL lp3sim_UnplugAfterBytes(unsigned device, unsigned long long bytes) {
    return Locked([&](lp3::sim::World& w) {
        if (device >= w.DeviceCount()) {
            return -1;
        }
        w.UnplugAfterBytes(device, bytes);
        return 0;
    });
}

// A probe condition on the device's board (0 cable disconnect, 1 power loss,
// 2 clock failure, 3 target absent, 4 no returned clock) rises once cycles
// more TCK cycles have run (0: now), so it can land inside a scan.
LP3SIM_API int LP3SIM_CALL lp3sim_ScheduleFault(unsigned device, unsigned fault,
                                                unsigned long long cycles) {
    return Locked([&](lp3::sim::World& w) {
        if (device >= w.DeviceCount() || fault >= std::size(lp3::sim::kAllFaults)) {
            return -1;
        }
        try {
            w.ScheduleFault(device, lp3::sim::kAllFaults[fault], cycles);
        } catch (...) {
            return -1;  // a device without a hardware model
        }
        return 0;
    });
}

// Clears that probe condition again.
LP3SIM_API int LP3SIM_CALL lp3sim_ClearFault(unsigned device, unsigned fault) {
    return Locked([&](lp3::sim::World& w) {
        if (device >= w.DeviceCount() || fault >= std::size(lp3::sim::kAllFaults)) {
            return -1;
        }
        try {
            w.ClearFault(device, lp3::sim::kAllFaults[fault]);
        } catch (...) {
            return -1;
        }
        return 0;
    });
}

}  // extern "C"

// The exports have exactly the shapes the component binds.
static_assert(std::is_same_v<decltype(&FT_Open), lp3::FT_OpenFn>);
static_assert(std::is_same_v<decltype(&FT_OpenEx), lp3::FT_OpenExFn>);
static_assert(std::is_same_v<decltype(&FT_ListDevices), lp3::FT_ListDevicesFn>);
static_assert(std::is_same_v<decltype(&FT_Close), lp3::FT_CloseFn>);
static_assert(std::is_same_v<decltype(&FT_Read), lp3::FT_ReadFn>);
static_assert(std::is_same_v<decltype(&FT_Write), lp3::FT_WriteFn>);
static_assert(std::is_same_v<decltype(&FT_SetFlowControl), lp3::FT_SetFlowControlFn>);
static_assert(std::is_same_v<decltype(&FT_ResetDevice), lp3::FT_ResetDeviceFn>);
static_assert(std::is_same_v<decltype(&FT_SetChars), lp3::FT_SetCharsFn>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), lp3::FT_SetTimeoutsFn>);
static_assert(std::is_same_v<decltype(&FT_GetQueueStatus), lp3::FT_GetQueueStatusFn>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), lp3::FT_SetLatencyTimerFn>);
static_assert(std::is_same_v<decltype(&FT_SetBitMode), lp3::FT_SetBitModeFn>);
static_assert(std::is_same_v<decltype(&FT_SetUSBParameters), lp3::FT_SetUSBParametersFn>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfo), lp3::FT_GetDeviceInfoFn>);
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), lp3::FT_CreateDeviceInfoListFn>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), lp3::FT_GetDeviceInfoListFn>);
static_assert(std::is_same_v<decltype(&FT_CyclePort), lp3::FT_CyclePortFn>);
