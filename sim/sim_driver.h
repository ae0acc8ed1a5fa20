// The component's USB driver object on the virtual bus: every operation
// goes straight to a World, so the component runs unchanged against the
// virtual probe in process.
#pragma once

#include "sim/world.h"
#include "transport/cft.h"
#include "transport/platform.h"

namespace lp3::sim {

class SimDriver final : public CFT {
public:
    explicit SimDriver(World& world) : world_(world) {}

    // Nothing to bind: the world is there.
    int Load(const char* moduleName, const char* libraryDirectory) override;
    FT_STATUS Open(int32_t index, FT_HANDLE* handle) override;
    FT_STATUS OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS ListDevices(void* arg1, void* arg2, uint32_t flags) override;
    // The vendor's Windows library has no such calls: success, no effect.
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
    World& world_;
};

// A DriverFactory: world is the World* the platform carries; null without one.
CFT* CreateSimDriver(void* world, const char* moduleName, const char* libraryDirectory);

// The platform that puts the component on this world: drivers from
// CreateSimDriver and the world's virtual clock.
Platform SimPlatform(World& world);

}  // namespace lp3::sim
