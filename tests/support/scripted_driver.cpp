#include "tests/support/scripted_driver.h"

#include <algorithm>
#include <cstring>

namespace lp3::test {

ScriptedDriver::~ScriptedDriver() {
    if (destroyed != nullptr) {
        *destroyed = true;
    }
}

std::vector<uint8_t> ScriptedDriver::AllWritten() const {
    std::vector<uint8_t> all;
    for (const auto& w : writes) {
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}

void ScriptedDriver::Reply(std::initializer_list<uint8_t> bytes) {
    receiveQueue.insert(receiveQueue.end(), bytes.begin(), bytes.end());
}

FT_STATUS ScriptedDriver::Enter(const char* name) {
    calls.emplace_back(name);
    if (onCall) {
        onCall(calls.back());
    }
    if (!failCall.empty() && failCall == name) {
        if (failOnce) {
            failCall.clear();
        }
        return failStatus;
    }
    return FT_OK;
}

FT_STATUS ScriptedDriver::Open(int32_t, FT_HANDLE* handle) {
    const FT_STATUS s = Enter("Open");
    if (s == FT_OK && handle != nullptr) {
        *handle = reinterpret_cast<FT_HANDLE>(0x1000);
    }
    return s;
}

FT_STATUS ScriptedDriver::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    openExArg = arg != nullptr ? static_cast<const char*>(arg) : "";
    openExFlags = flags;
    const FT_STATUS s = Enter("OpenEx");
    if (s == FT_OK && handle != nullptr) {
        *handle = reinterpret_cast<FT_HANDLE>(0x1000);
    }
    return s;
}

FT_STATUS ScriptedDriver::ListDevices(void*, void*, uint32_t) {
    return Enter("ListDevices");
}
FT_STATUS ScriptedDriver::Close(FT_HANDLE) {
    return Enter("Close");
}

FT_STATUS ScriptedDriver::Read(FT_HANDLE, void* buffer, uint32_t count, uint32_t* got) {
    const FT_STATUS s = Enter("Read");
    if (s != FT_OK) {
        return s;
    }
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(receiveQueue.size()));
    if (shortRead >= 0) {
        n = std::min<uint32_t>(n, static_cast<uint32_t>(shortRead));
        shortRead = -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = receiveQueue.front();
        receiveQueue.pop_front();
    }
    if (got != nullptr) {
        *got = n;
    }
    return FT_OK;
}

FT_STATUS ScriptedDriver::Write(FT_HANDLE, const void* buffer, uint32_t count, uint32_t* put) {
    const FT_STATUS s = Enter("Write");
    if (s != FT_OK) {
        return s;
    }
    uint32_t n = count;
    if (shortWrite >= 0) {
        n = std::min<uint32_t>(count, static_cast<uint32_t>(shortWrite));
        shortWrite = -1;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    writes.emplace_back(in, in + n);
    if (put != nullptr) {
        *put = n;
    }
    if (responder) {
        responder(writes.back(), receiveQueue);
    }
    return FT_OK;
}

FT_STATUS ScriptedDriver::SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) {
    return Enter("SetFlowControl");
}
FT_STATUS ScriptedDriver::ResetDevice(FT_HANDLE) {
    return Enter("ResetDevice");
}
FT_STATUS ScriptedDriver::SetChars(FT_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t) {
    return Enter("SetChars");
}
FT_STATUS ScriptedDriver::SetTimeouts(FT_HANDLE, uint32_t, uint32_t) {
    return Enter("SetTimeouts");
}

FT_STATUS ScriptedDriver::GetQueueStatus(FT_HANDLE, uint32_t* waiting) {
    const FT_STATUS s = Enter("GetQueueStatus");
    if (s == FT_OK && waiting != nullptr) {
        *waiting = static_cast<uint32_t>(receiveQueue.size());
    }
    return s;
}

FT_STATUS ScriptedDriver::SetLatencyTimer(FT_HANDLE, uint8_t) {
    return Enter("SetLatencyTimer");
}
FT_STATUS ScriptedDriver::SetBitMode(FT_HANDLE, uint8_t, uint8_t) {
    return Enter("SetBitMode");
}
FT_STATUS ScriptedDriver::SetUSBParameters(FT_HANDLE, uint32_t, uint32_t) {
    return Enter("SetUSBParameters");
}

FT_STATUS ScriptedDriver::GetDeviceInfo(FT_HANDLE, uint32_t* type, uint32_t*, char*, char*, void*) {
    const FT_STATUS s = Enter("GetDeviceInfo");
    if (s == FT_OK && type != nullptr) {
        *type = deviceType;
    }
    return s;
}

FT_STATUS ScriptedDriver::CreateDeviceInfoList(uint32_t* count) {
    const FT_STATUS s = Enter("CreateDeviceInfoList");
    if (s == FT_OK && count != nullptr) {
        *count = static_cast<uint32_t>(devices.size());
    }
    return s;
}

FT_STATUS ScriptedDriver::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    const FT_STATUS s = Enter("GetDeviceInfoList");
    if (s != FT_OK || nodes == nullptr || count == nullptr) {
        return s;
    }
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(devices.size()));
    std::copy_n(devices.begin(), n, nodes);
    *count = n;
    return s;
}

FT_STATUS ScriptedDriver::CyclePort(FT_HANDLE) {
    return Enter("CyclePort");
}

}  // namespace lp3::test
