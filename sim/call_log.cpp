#include "sim/call_log.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace lp3::sim {

namespace {

constexpr std::array<const char*, kCallKinds> kNames = {
    "Open",
    "OpenEx",
    "ListDevices",
    "Close",
    "Read",
    "Write",
    "SetFlowControl",
    "ResetDevice",
    "SetChars",
    "SetTimeouts",
    "GetQueueStatus",
    "SetLatencyTimer",
    "SetBitMode",
    "SetUSBParameters",
    "GetDeviceInfo",
    "CreateDeviceInfoList",
    "GetDeviceInfoList",
    "CyclePort",
};

// Handle values sit well away from null and from small integers, spaced so
// that a value off by a few bytes is no handle.
constexpr uintptr_t kHandleBase = 0x5A000000u;
constexpr uintptr_t kHandleStride = 0x10u;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string HandleText(FT_HANDLE handle) {
    const uint32_t id = IdFromHandle(handle);
    if (id != 0) {
        std::string text = "h";
        text += std::to_string(id);
        return text;
    }
    return handle == nullptr ? std::string("null") : Hex(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace

const char* CallName(Call call) {
    const auto index = static_cast<size_t>(call);
    return index < kNames.size() ? kNames[index] : "?";
}

bool CallByName(const std::string& name, Call* call) {
    const char* bare = name.c_str();
    if (std::strncmp(bare, "FT_", 3) == 0) {
        bare += 3;
    }
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (std::strcmp(bare, kNames[i]) == 0) {
            *call = static_cast<Call>(i);
            return true;
        }
    }
    return false;
}

FT_HANDLE HandleFromId(uint32_t id) {
    return reinterpret_cast<FT_HANDLE>(kHandleBase + kHandleStride * id);
}

uint32_t IdFromHandle(FT_HANDLE handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value <= kHandleBase || (value - kHandleBase) % kHandleStride != 0) {
        return 0;
    }
    const uintptr_t id = (value - kHandleBase) / kHandleStride;
    return id > UINT32_MAX ? 0 : static_cast<uint32_t>(id);
}

std::string FormatRecord(const CallRecord& record) {
    std::string line = CallName(record.call);
    if (record.hasHandle) {
        line += ' ';
        line += HandleText(record.handle);
    }
    if (!record.text.empty()) {
        line += " \"";
        line += record.text;
        line += '"';
    }
    for (uint64_t arg : record.args) {
        line += ' ';
        line += Hex(arg);
    }
    line += " -> ";
    line += std::to_string(record.status);
    if (record.call == Call::Write || record.call == Call::Read) {
        line += " :";
        char byte[4];
        for (uint8_t b : record.bytes) {
            std::snprintf(byte, sizeof byte, " %02x", b);
            line += byte;
        }
    }
    return line;
}

}  // namespace lp3::sim
