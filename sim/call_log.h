// What the virtual probe saw: every vendor call in order, with its
// arguments, its status and the bytes it moved. Tests read it; the shared
// library writes it to a trace file, one line per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/d2xx.h"

namespace lp3::sim {

// Statuses the virtual library answers besides FT_OK (the vendor's values).
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_INVALID_ARGS = 16;
inline constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr uint32_t FT_OPEN_BY_LOCATION = 4;
inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
inline constexpr uint32_t FT_LIST_BY_INDEX = 0x40000000u;
inline constexpr uint32_t FT_LIST_ALL = 0x20000000u;

// Node flags of the device list.
inline constexpr uint32_t FT_FLAGS_OPENED = 1;
inline constexpr uint32_t FT_FLAGS_HISPEED = 2;

enum class Call : uint8_t {
    Open,
    OpenEx,
    ListDevices,
    Close,
    Read,
    Write,
    SetFlowControl,
    ResetDevice,
    SetChars,
    SetTimeouts,
    GetQueueStatus,
    SetLatencyTimer,
    SetBitMode,
    SetUSBParameters,
    GetDeviceInfo,
    CreateDeviceInfoList,
    GetDeviceInfoList,
    CyclePort,
};
inline constexpr size_t kCallKinds = 18;

// The vendor function's name without its "FT_" prefix ("SetBitMode").
const char* CallName(Call call);
// The call named so (with or without the prefix); false when unknown.
bool CallByName(const std::string& name, Call* call);

// Handles are opaque numbers: the n-th open of the world hands out the
// value HandleFromId(n); no value is ever handed out twice.
FT_HANDLE HandleFromId(uint32_t id);
// 0 for a value that is no handle of the virtual library.
uint32_t IdFromHandle(FT_HANDLE handle);

struct CallRecord {
    Call call = Call::Open;
    // Handle argument (raw value), or null for calls without one.
    FT_HANDLE handle = nullptr;
    bool hasHandle = false;
    // Other numeric arguments in argument order; outputs (bytes read, count)
    // follow the inputs as the call left them.
    std::vector<uint64_t> args;
    // Text argument: the serial number or description of FT_OpenEx.
    std::string text;
    FT_STATUS status = FT_OK;
    // Write: the bytes the device took; Read: the bytes handed back.
    std::vector<uint8_t> bytes;
};

// "SetBitMode h1 0xff 0x2 -> 0"; Write and Read end with ": 00 87 ...".
std::string FormatRecord(const CallRecord& record);

}  // namespace lp3::sim
