#include "transport/cftdi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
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

[[nodiscard]] bool BindAll(LibraryHandle lib, VendorEntries* e) {
    return Bind(lib, "FT_Open", &e->open) && Bind(lib, "FT_OpenEx", &e->openEx) &&
           Bind(lib, "FT_ListDevices", &e->listDevices) && Bind(lib, "FT_Close", &e->close) &&
           Bind(lib, "FT_Read", &e->read) && Bind(lib, "FT_Write", &e->write) &&
           Bind(lib, "FT_SetFlowControl", &e->setFlowControl) &&
           Bind(lib, "FT_ResetDevice", &e->resetDevice) && Bind(lib, "FT_SetChars", &e->setChars) &&
           Bind(lib, "FT_SetTimeouts", &e->setTimeouts) &&
           Bind(lib, "FT_GetQueueStatus", &e->getQueueStatus) &&
           Bind(lib, "FT_SetLatencyTimer", &e->setLatencyTimer) &&
           Bind(lib, "FT_SetBitMode", &e->setBitMode) &&
           Bind(lib, "FT_SetUSBParameters", &e->setUSBParameters) &&
           Bind(lib, "FT_GetDeviceInfo", &e->getDeviceInfo) &&
           Bind(lib, "FT_CreateDeviceInfoList", &e->createDeviceInfoList) &&
           Bind(lib, "FT_GetDeviceInfoList", &e->getDeviceInfoList) &&
           Bind(lib, "FT_CyclePort", &e->cyclePort);
}

// One library bound for the process; the list is only ever added to.
struct BoundLibrary {
    char* name;  // owned, NUL-terminated
    LibraryHandle library;
    VendorEntries entries;
    BoundLibrary* next;
};

// The libraries bound so far (one in the shipped library; tests bind others
// by path). `lock` guards the list. The libraries stay loaded until the
// component itself is unloaded, when no driver object is left to use them.
struct Bindings {
    std::mutex lock;
    BoundLibrary* first = nullptr;

    Bindings() = default;
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;
    ~Bindings() {
        while (first != nullptr) {
            BoundLibrary* known = first;
            first = known->next;
            CloseLibrary(known->library);
            std::free(known->name);
            delete known;
        }
    }
};

Bindings& ProcessBindings() {
    static Bindings bindings;
    return bindings;
}

const BoundLibrary* FindBound(const Bindings& b, const char* name) {
    for (const BoundLibrary* known = b.first; known != nullptr; known = known->next) {
        if (std::strcmp(known->name, name) == 0) {
            return known;
        }
    }
    return nullptr;
}

[[nodiscard]] bool Remember(Bindings& b, const char* name, LibraryHandle library,
                            const VendorEntries& entries) {
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    auto* known = new (std::nothrow) BoundLibrary{copy, library, entries, b.first};
    if (copy == nullptr || known == nullptr) {
        std::free(copy);
        delete known;
        return false;
    }
    std::memcpy(copy, name, length + 1);
    b.first = known;
    return true;
}

}  // namespace

bool BindVendorLibrary(const char* libraryName, VendorEntries* entries) {
    if (libraryName == nullptr || entries == nullptr) {
        return false;
    }
    *entries = VendorEntries{};
    Bindings& b = ProcessBindings();
    const std::lock_guard<std::mutex> guard(b.lock);
    if (const BoundLibrary* known = FindBound(b, libraryName); known != nullptr) {
        *entries = known->entries;
        return true;
    }
    const LibraryHandle library = OpenLibrary(libraryName);
    if (library == nullptr) {
        return false;
    }
    VendorEntries found{};
    if (!BindAll(library, &found) || !Remember(b, libraryName, library, found)) {
        CloseLibrary(library);
        return false;
    }
    *entries = found;
    return true;
}

CFtdi::CFtdi(const char* libraryName) : libraryName_(libraryName) {}

CFtdi::~CFtdi() = default;

int CFtdi::Load(const char*, const char*) {
    return BindVendorLibrary(libraryName_, &entries_) ? 1 : 0;
}

FT_STATUS CFtdi::Open(int32_t index, FT_HANDLE* handle) {
    return entries_.open ? entries_.open(index, handle) : kNotBound;
}

FT_STATUS CFtdi::OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
    return entries_.openEx ? entries_.openEx(arg, flags, handle) : kNotBound;
}

FT_STATUS CFtdi::ListDevices(void* arg1, void* arg2, uint32_t flags) {
    return entries_.listDevices ? entries_.listDevices(arg1, arg2, flags) : kNotBound;
}

// The vendor's Windows edition has no VID/PID calls: answer success, do nothing.
FT_STATUS CFtdi::SetVidPid(uint32_t, uint32_t) {
    return FT_OK;
}
FT_STATUS CFtdi::GetVidPid(uint32_t*, uint32_t*) {
    return FT_OK;
}

FT_STATUS CFtdi::Close(FT_HANDLE handle) {
    return entries_.close ? entries_.close(handle) : kNotBound;
}

FT_STATUS CFtdi::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    return entries_.read ? entries_.read(handle, buffer, count, got) : kNotBound;
}

FT_STATUS CFtdi::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* put) {
    // The vendor declares the buffer without const; it does not write to it.
    return entries_.write ? entries_.write(handle, const_cast<void*>(buffer), count, put)
                          : kNotBound;
}

FT_STATUS CFtdi::SetFlowControl(FT_HANDLE handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return entries_.setFlowControl ? entries_.setFlowControl(handle, mode, xon, xoff) : kNotBound;
}

FT_STATUS CFtdi::ResetDevice(FT_HANDLE handle) {
    return entries_.resetDevice ? entries_.resetDevice(handle) : kNotBound;
}

FT_STATUS CFtdi::SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                          uint8_t errorChar, uint8_t errorEnable) {
    return entries_.setChars
               ? entries_.setChars(handle, eventChar, eventEnable, errorChar, errorEnable)
               : kNotBound;
}

FT_STATUS CFtdi::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    return entries_.setTimeouts ? entries_.setTimeouts(handle, readMs, writeMs) : kNotBound;
}

FT_STATUS CFtdi::GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    return entries_.getQueueStatus ? entries_.getQueueStatus(handle, waiting) : kNotBound;
}

FT_STATUS CFtdi::SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    return entries_.setLatencyTimer ? entries_.setLatencyTimer(handle, ms) : kNotBound;
}

FT_STATUS CFtdi::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    return entries_.setBitMode ? entries_.setBitMode(handle, mask, mode) : kNotBound;
}

FT_STATUS CFtdi::SetUSBParameters(FT_HANDLE handle, uint32_t inSize, uint32_t outSize) {
    return entries_.setUSBParameters ? entries_.setUSBParameters(handle, inSize, outSize)
                                     : kNotBound;
}

FT_STATUS CFtdi::GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serial,
                               char* description, void* reserved) {
    return entries_.getDeviceInfo
               ? entries_.getDeviceInfo(handle, type, id, serial, description, reserved)
               : kNotBound;
}

FT_STATUS CFtdi::CreateDeviceInfoList(uint32_t* count) {
    return entries_.createDeviceInfoList ? entries_.createDeviceInfoList(count) : kNotBound;
}

FT_STATUS CFtdi::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    return entries_.getDeviceInfoList ? entries_.getDeviceInfoList(nodes, count) : kNotBound;
}

FT_STATUS CFtdi::CyclePort(FT_HANDLE handle) {
    return entries_.cyclePort ? entries_.cyclePort(handle) : kNotBound;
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
