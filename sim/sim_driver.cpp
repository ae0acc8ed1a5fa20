#include "sim/sim_driver.h"

#include "sim/time.h"

namespace lp3::sim {

int SimDriver::Load(const char* /*moduleName*/, const char* /*libraryDirectory*/) {
    return 1;
}

FT_STATUS SimDriver::Open(int32_t index, FT_HANDLE* handle) {
    return world_.Open(index, handle);
}

FT_STATUS SimDriver::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    return world_.OpenEx(arg, flags, handle);
}

FT_STATUS SimDriver::ListDevices(void* arg1, void* arg2, uint32_t flags) {
    return world_.ListDevices(arg1, arg2, flags);
}

FT_STATUS SimDriver::SetVidPid(uint32_t /*vid*/, uint32_t /*pid*/) {
    return FT_OK;
}

FT_STATUS SimDriver::GetVidPid(uint32_t* /*vid*/, uint32_t* /*pid*/) {
    return FT_OK;
}

FT_STATUS SimDriver::Close(FT_HANDLE handle) {
    return world_.Close(handle);
}

FT_STATUS SimDriver::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    return world_.Read(handle, buffer, count, got);
}

FT_STATUS SimDriver::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* put) {
    return world_.Write(handle, buffer, count, put);
}

FT_STATUS SimDriver::SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return world_.SetFlowControl(handle, mode, xon, xoff);
}

FT_STATUS SimDriver::ResetDevice(FT_HANDLE handle) {
    return world_.ResetDevice(handle);
}

FT_STATUS SimDriver::SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                              uint8_t errorChar, uint8_t errorEnable) {
    return world_.SetChars(handle, eventChar, eventEnable, errorChar, errorEnable);
}

FT_STATUS SimDriver::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    return world_.SetTimeouts(handle, readMs, writeMs);
}

FT_STATUS SimDriver::GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    return world_.GetQueueStatus(handle, waiting);
}

FT_STATUS SimDriver::SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    return world_.SetLatencyTimer(handle, ms);
}

FT_STATUS SimDriver::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    return world_.SetBitMode(handle, mask, mode);
}

FT_STATUS SimDriver::SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) {
    return world_.SetUSBParameters(handle, inSize, outSize);
}

FT_STATUS SimDriver::GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                                   char* description, void* reserved) {
    return world_.GetDeviceInfo(handle, type, id, serial, description, reserved);
}

FT_STATUS SimDriver::CreateDeviceInfoList(uint32_t* count) {
    return world_.CreateDeviceInfoList(count);
}

FT_STATUS SimDriver::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    return world_.GetDeviceInfoList(nodes, count);
}

FT_STATUS SimDriver::CyclePort(FT_HANDLE handle) {
    return world_.CyclePort(handle);
}

FT_STATUS SimDriver::Reserved() {
    return FT_OK;
}

CFT* CreateSimDriver(void* world, const char* /*moduleName*/, const char* /*libraryDirectory*/) {
    if (world == nullptr) {
        return nullptr;
    }
    return new SimDriver(*static_cast<World*>(world));
}

Platform SimPlatform(World& world) {
    return Platform{&CreateSimDriver, &world, WorldTime(world)};
}

}  // namespace lp3::sim
