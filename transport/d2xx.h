// Our own declarations of the parts of the bridge vendor's D2XX API that the
// component calls. Written from what the component relies on; the shapes
// follow the published function list (one status word, handles by pointer).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

namespace lp3 {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;  // 0 is success; callers test only for zero
inline constexpr FT_STATUS FT_OK = 0;

// Open flags of FT_OpenEx.
inline constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;

// Bit modes of FT_SetBitMode.
inline constexpr uint8_t FT_BITMODE_RESET = 0x00;
inline constexpr uint8_t FT_BITMODE_MPSSE = 0x02;

// Device types reported by FT_GetDeviceInfo.
inline constexpr uint32_t FT_DEVICE_2232H = 6;
inline constexpr uint32_t FT_DEVICE_4232H = 7;

// One node of the device information list (104 bytes on 64-bit systems,
// 100 on 32-bit ones).
struct FT_DEVICE_LIST_INFO_NODE {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;  // vendor identifier << 16 | product identifier
    uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;  // non-null while this process holds the device open
};
// The vendor's library fills an array of these: no padding, the handle last.
static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 96 + sizeof(FT_HANDLE));
static_assert(offsetof(FT_DEVICE_LIST_INFO_NODE, ftHandle) == 96);

// Entry points bound at run time, in the order the D2XX bridge binds them.
extern "C" {
using FT_OpenFn = FT_STATUS(D2XX_CALL*)(int deviceNumber, FT_HANDLE* handle);
using FT_OpenExFn = FT_STATUS(D2XX_CALL*)(void* arg, uint32_t flags, FT_HANDLE* handle);
using FT_ListDevicesFn = FT_STATUS(D2XX_CALL*)(void* arg1, void* arg2, uint32_t flags);
using FT_CloseFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle);
using FT_ReadFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, void* buffer, uint32_t count,
                                        uint32_t* got);
using FT_WriteFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, void* buffer, uint32_t count,
                                         uint32_t* put);
using FT_SetFlowControlFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint16_t mode, uint8_t xon,
                                                  uint8_t xoff);
using FT_ResetDeviceFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle);
using FT_SetCharsFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint8_t eventChar,
                                            uint8_t eventEnable, uint8_t errorChar,
                                            uint8_t errorEnable);
using FT_SetTimeoutsFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
using FT_GetQueueStatusFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t* waiting);
using FT_SetLatencyTimerFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint8_t ms);
using FT_SetBitModeFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint8_t mask, uint8_t mode);
using FT_SetUSBParametersFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t inSize,
                                                    uint32_t outSize);
using FT_GetDeviceInfoFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                                 char* serial, char* description, void* reserved);
using FT_CreateDeviceInfoListFn = FT_STATUS(D2XX_CALL*)(uint32_t* count);
using FT_GetDeviceInfoListFn = FT_STATUS(D2XX_CALL*)(FT_DEVICE_LIST_INFO_NODE* nodes,
                                                     uint32_t* count);
using FT_CyclePortFn = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle);
}

}  // namespace lp3
