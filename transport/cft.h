// The USB driver interface: one object per open probe, kept in the shared
// probe block. CFtdi binds every operation to the vendor's D2XX library,
// loaded at run time so that the component loads without it.
#pragma once

#include <cstdint>

#include "transport/d2xx.h"

namespace lp3 {

class CFT {
public:
    virtual ~CFT() = default;
    // Non-zero when every entry point is bound.
    virtual int Load(const char* moduleName, const char* libraryDirectory) = 0;
    virtual FT_STATUS Open(int32_t index, FT_HANDLE* handle) = 0;
    virtual FT_STATUS OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) = 0;
    virtual FT_STATUS ListDevices(void* arg1, void* arg2, uint32_t flags) = 0;
    virtual FT_STATUS SetVidPid(uint32_t vid, uint32_t pid) = 0;
    virtual FT_STATUS GetVidPid(uint32_t* vid, uint32_t* pid) = 0;
    virtual FT_STATUS Close(FT_HANDLE handle) = 0;
    virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) = 0;
    virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count,
                            uint32_t* put) = 0;
    virtual FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon,
                                     uint8_t xoff) = 0;
    virtual FT_STATUS ResetDevice(FT_HANDLE handle) = 0;
    virtual FT_STATUS SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                               uint8_t errorChar, uint8_t errorEnable) = 0;
    virtual FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) = 0;
    virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) = 0;
    virtual FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t ms) = 0;
    virtual FT_STATUS SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) = 0;
    virtual FT_STATUS SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) = 0;
    virtual FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                                    char* description, void* reserved) = 0;
    virtual FT_STATUS CreateDeviceInfoList(uint32_t* count) = 0;
    virtual FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) = 0;
    virtual FT_STATUS CyclePort(FT_HANDLE handle) = 0;
    virtual FT_STATUS Reserved() = 0;
};

// Makes a CFtdi bound to the vendor library; nullptr when the library or one
// of its entry points is missing.
CFT* CreateUsbDriver(const char* moduleName, const char* libraryDirectory);

}  // namespace lp3
