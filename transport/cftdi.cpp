#include "transport/cftdi.h"

#include <new>

namespace lp3 {

namespace {

// Answered by an operation whose entry point is not bound; callers only
// test for non-zero.
constexpr FT_STATUS kNotBound = 0xFFFFFFFFu;

template <typename Fn>
[[nodiscard]] bool Bind(LibraryHandle library, const char* name, Fn* entry) {
    *entry = reinterpret_cast<Fn>(FindSymbol(library, name));
    return *entry != nullptr;
}

}  // namespace

CFtdi::CFtdi(const char* libraryName) : libraryName_(libraryName) {}

CFtdi::~CFtdi() {
    Unbind();
}

void CFtdi::Unbind() {
    open_ = nullptr;
    openEx_ = nullptr;
    listDevices_ = nullptr;
    close_ = nullptr;
    read_ = nullptr;
    write_ = nullptr;
    setFlowControl_ = nullptr;
    resetDevice_ = nullptr;
    setChars_ = nullptr;
    setTimeouts_ = nullptr;
    getQueueStatus_ = nullptr;
    setLatencyTimer_ = nullptr;
    setBitMode_ = nullptr;
    setUSBParameters_ = nullptr;
    getDeviceInfo_ = nullptr;
    createDeviceInfoList_ = nullptr;
    getDeviceInfoList_ = nullptr;
    cyclePort_ = nullptr;
    CloseLibrary(library_);
    library_ = nullptr;
}

int CFtdi::Load(const char*, const char*) {
    Unbind();
    library_ = OpenLibrary(libraryName_);
    if (library_ == nullptr) {
        return 0;
    }
    const LibraryHandle lib = library_;
    const bool bound =
        Bind(lib, "FT_Open", &open_) && Bind(lib, "FT_OpenEx", &openEx_) &&
        Bind(lib, "FT_ListDevices", &listDevices_) && Bind(lib, "FT_Close", &close_) &&
        Bind(lib, "FT_Read", &read_) && Bind(lib, "FT_Write", &write_) &&
        Bind(lib, "FT_SetFlowControl", &setFlowControl_) &&
        Bind(lib, "FT_ResetDevice", &resetDevice_) && Bind(lib, "FT_SetChars", &setChars_) &&
        Bind(lib, "FT_SetTimeouts", &setTimeouts_) &&
        Bind(lib, "FT_GetQueueStatus", &getQueueStatus_) &&
        Bind(lib, "FT_SetLatencyTimer", &setLatencyTimer_) &&
        Bind(lib, "FT_SetBitMode", &setBitMode_) &&
        Bind(lib, "FT_SetUSBParameters", &setUSBParameters_) &&
        Bind(lib, "FT_GetDeviceInfo", &getDeviceInfo_) &&
        Bind(lib, "FT_CreateDeviceInfoList", &createDeviceInfoList_) &&
        Bind(lib, "FT_GetDeviceInfoList", &getDeviceInfoList_) &&
        Bind(lib, "FT_CyclePort", &cyclePort_);
    if (!bound) {
        Unbind();
        return 0;
    }
    return 1;
}

FT_STATUS CFtdi::Open(int32_t index, FT_HANDLE* handle) {
    return open_ ? open_(index, handle) : kNotBound;
}

FT_STATUS CFtdi::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    return openEx_ ? openEx_(arg, flags, handle) : kNotBound;
}

FT_STATUS CFtdi::ListDevices(void* arg1, void* arg2, uint32_t flags) {
    return listDevices_ ? listDevices_(arg1, arg2, flags) : kNotBound;
}

// The vendor's Windows edition has no VID/PID calls: answer success, do nothing.
FT_STATUS CFtdi::SetVidPid(uint32_t, uint32_t) {
    return FT_OK;
}
FT_STATUS CFtdi::GetVidPid(uint32_t*, uint32_t*) {
    return FT_OK;
}

FT_STATUS CFtdi::Close(FT_HANDLE handle) {
    return close_ ? close_(handle) : kNotBound;
}

FT_STATUS CFtdi::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    return read_ ? read_(handle, buffer, count, got) : kNotBound;
}

FT_STATUS CFtdi::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* put) {
    // The vendor declares the buffer without const; it does not write to it.
    return write_ ? write_(handle, const_cast<void*>(buffer), count, put) : kNotBound;
}

FT_STATUS CFtdi::SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return setFlowControl_ ? setFlowControl_(handle, mode, xon, xoff) : kNotBound;
}

FT_STATUS CFtdi::ResetDevice(FT_HANDLE handle) {
    return resetDevice_ ? resetDevice_(handle) : kNotBound;
}

FT_STATUS CFtdi::SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                          uint8_t errorChar, uint8_t errorEnable) {
    return setChars_ ? setChars_(handle, eventChar, eventEnable, errorChar, errorEnable)
                     : kNotBound;
}

FT_STATUS CFtdi::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    return setTimeouts_ ? setTimeouts_(handle, readMs, writeMs) : kNotBound;
}

FT_STATUS CFtdi::GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    return getQueueStatus_ ? getQueueStatus_(handle, waiting) : kNotBound;
}

FT_STATUS CFtdi::SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    return setLatencyTimer_ ? setLatencyTimer_(handle, ms) : kNotBound;
}

FT_STATUS CFtdi::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    return setBitMode_ ? setBitMode_(handle, mask, mode) : kNotBound;
}

FT_STATUS CFtdi::SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) {
    return setUSBParameters_ ? setUSBParameters_(handle, inSize, outSize) : kNotBound;
}

FT_STATUS CFtdi::GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                               char* description, void* reserved) {
    return getDeviceInfo_ ? getDeviceInfo_(handle, type, id, serial, description, reserved)
                          : kNotBound;
}

FT_STATUS CFtdi::CreateDeviceInfoList(uint32_t* count) {
    return createDeviceInfoList_ ? createDeviceInfoList_(count) : kNotBound;
}

FT_STATUS CFtdi::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    return getDeviceInfoList_ ? getDeviceInfoList_(nodes, count) : kNotBound;
}

FT_STATUS CFtdi::CyclePort(FT_HANDLE handle) {
    return cyclePort_ ? cyclePort_(handle) : kNotBound;
}

FT_STATUS CFtdi::Reserved() {
    return FT_OK;
}

CFT* CreateUsbDriver(const char* moduleName, const char* libraryDirectory) {
    auto* driver = new (std::nothrow) CFtdi();
    if (driver == nullptr) {
        return nullptr;
    }
    if (driver->Load(moduleName, libraryDirectory) == 0) {
        delete driver;
        return nullptr;
    }
    return driver;
}

}  // namespace lp3
