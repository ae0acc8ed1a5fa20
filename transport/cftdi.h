// The driver object over the vendor's D2XX library, bound at run time.
#pragma once

#include "transport/cft.h"
#include "transport/d2xx.h"
#include "transport/dynlib.h"

namespace lp3 {

// The vendor library's entry points, in the order the driver object binds
// them.
struct VendorEntries {
    FT_OpenFn open;
    FT_OpenExFn openEx;
    FT_ListDevicesFn listDevices;
    FT_CloseFn close;
    FT_ReadFn read;
    FT_WriteFn write;
    FT_SetFlowControlFn setFlowControl;
    FT_ResetDeviceFn resetDevice;
    FT_SetCharsFn setChars;
    FT_SetTimeoutsFn setTimeouts;
    FT_GetQueueStatusFn getQueueStatus;
    FT_SetLatencyTimerFn setLatencyTimer;
    FT_SetBitModeFn setBitMode;
    FT_SetUSBParametersFn setUSBParameters;
    FT_GetDeviceInfoFn getDeviceInfo;
    FT_CreateDeviceInfoListFn createDeviceInfoList;
    FT_GetDeviceInfoListFn getDeviceInfoList;
    FT_CyclePortFn cyclePort;
};

// A library is loaded and bound once for the whole process, the first time
// a driver object asks for it, and stays loaded until the component is
// unloaded: driver objects come and go
// with every open and close of a probe, on whatever thread the host uses,
// and must not load and unload the vendor's library under each other. A
// library that cannot be bound completely is unloaded again and tried anew
// by the next Load. True with *entries filled when the library is bound.
[[nodiscard]] bool BindVendorLibrary(const char* libraryName, VendorEntries* entries);

class CFtdi final : public CFT {
public:
    // libraryName is what the loader is asked for; tests pass a path.
    explicit CFtdi(const char* libraryName = VendorLibraryName());
    ~CFtdi() override;
    CFtdi(const CFtdi&) = delete;
    CFtdi& operator=(const CFtdi&) = delete;

    // The module name and directory are not needed: the loader finds the
    // vendor library by its own search rules.
    int Load(const char* moduleName, const char* libraryDirectory) override;
    FT_STATUS Open(int32_t index, FT_HANDLE* handle) override;
    FT_STATUS OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS ListDevices(void* arg1, void* arg2, uint32_t flags) override;
    FT_STATUS SetVidPid(uint32_t vid, uint32_t pid) override;
    FT_STATUS GetVidPid(uint32_t* vid, uint32_t* pid) override;
    FT_STATUS Close(FT_HANDLE handle) override;
    FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) override;
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* put) override;
    FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) override;
    FT_STATUS ResetDevice(FT_HANDLE handle) override;
    FT_STATUS SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                       uint8_t errorEnable) override;
    FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
    FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) override;
    FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t ms) override;
    FT_STATUS SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) override;
    FT_STATUS SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) override;
    FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                            char* description, void* reserved) override;
    FT_STATUS CreateDeviceInfoList(uint32_t* count) override;
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) override;
    FT_STATUS CyclePort(FT_HANDLE handle) override;
    FT_STATUS Reserved() override;

private:
    const char* libraryName_;
    // Copied from the process-wide binding of the library; all null until
    // Load succeeds.
    VendorEntries entries_{};
};

}  // namespace lp3
