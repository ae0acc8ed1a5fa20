#include "transport/probe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "config/parse.h"
#include "transport/buffers.h"

namespace lp3 {

namespace {

constexpr int kSetUpAttempts = 3;
constexpr uint32_t kMakerDefaultIds[] = {0x04036010, 0x04036011};
constexpr const char* kProbeMark = "VYNLITE";
constexpr uint32_t kDescriptionCompared = 63;
constexpr uint32_t kSettleUnits = 500000;
constexpr uint32_t kRetryPauseUnits = 3000000;
// The same pause in microseconds, rounded up.
constexpr uint32_t kRetryPauseMicros =
    static_cast<uint32_t>((uint64_t{kRetryPauseUnits} * 1000000 + 1048575) / 1048576);
static_assert(kRetryPauseMicros < kSetUpWindowMicros);
constexpr uint8_t kSyncBytes[] = {0x00, 0x00, 0x00, 0x00, 0x87};

// The device handles that probe blocks of this process hold, with the bus
// (the platform's driver context) they came from. Blocks of different
// probes open and close on different threads, so `lock` guards the list;
// it is never held while the USB driver is called.
struct HeldDevice {
    const void* bus;
    FT_HANDLE device;
    const ProbeBlock* block;
    HeldDevice* next;
};

struct HeldDevices {
    std::mutex lock;
    HeldDevice* first = nullptr;
};

HeldDevices& Held() {
    static HeldDevices held;
    return held;
}

enum class HoldResult { kTaken, kHeldByAnother, kNoMemory };

// Records that block holds device, unless another block does.
[[nodiscard]] HoldResult Hold(const void* bus, FT_HANDLE device, const ProbeBlock* block) {
    HeldDevices& held = Held();
    const std::lock_guard<std::mutex> guard(held.lock);
    for (const HeldDevice* h = held.first; h != nullptr; h = h->next) {
        if (h->bus == bus && h->device == device) {
            return h->block == block ? HoldResult::kTaken : HoldResult::kHeldByAnother;
        }
    }
    auto* entry = new (std::nothrow) HeldDevice{bus, device, block, held.first};
    if (entry == nullptr) {
        return HoldResult::kNoMemory;
    }
    held.first = entry;
    return HoldResult::kTaken;
}

// Forgets what block holds: all of it, or only device when one is given.
void LetGo(const ProbeBlock* block, FT_HANDLE device) {
    HeldDevices& held = Held();
    const std::lock_guard<std::mutex> guard(held.lock);
    for (HeldDevice** at = &held.first; *at != nullptr;) {
        HeldDevice* h = *at;
        if (h->block == block && (device == nullptr || h->device == device)) {
            *at = h->next;
            delete h;
        } else {
            at = &h->next;
        }
    }
}

// The configured serial with the channel suffix "A", or empty.
struct SerialCopy {
    std::unique_ptr<char[]> text;
};

[[nodiscard]] bool MakeSerialCopy(const PortSettings& port, SerialCopy* copy) {
    const size_t length = strnlen(port.podSerial, sizeof port.podSerial);
    copy->text.reset(new (std::nothrow) char[length + 2]);
    if (!copy->text) {
        return false;
    }
    std::memcpy(copy->text.get(), port.podSerial, length);
    copy->text[length] = '\0';
    if (length != 0) {
        copy->text[length] = 'A';
        copy->text[length + 1] = '\0';
    }
    return true;
}

[[nodiscard]] bool DescriptionMarksProbe(const FT_DEVICE_LIST_INFO_NODE& node) {
    char folded[kDescriptionCompared + 1] = {};
    // CopyCounted answers true on failure, like the parsers.
    if (CopyCounted(folded, node.Description, kDescriptionCompared)) {
        return false;
    }
    folded[kDescriptionCompared] = '\0';
    return std::strstr(UpperCaseInPlace(folded), kProbeMark) != nullptr;
}

[[nodiscard]] bool IdentifierMatches(const FT_DEVICE_LIST_INFO_NODE& node, uint32_t wanted) {
    if (node.ID == wanted) {
        return true;
    }
    const bool makerDefault = std::find(std::begin(kMakerDefaultIds), std::end(kMakerDefaultIds),
                                        node.ID) != std::end(kMakerDefaultIds);
    return makerDefault && DescriptionMarksProbe(node);
}

// Channel A of the bridge, and the configured serial when there is one.
[[nodiscard]] bool SerialMatches(const FT_DEVICE_LIST_INFO_NODE& node, const char* serial) {
    const size_t length = strnlen(node.SerialNumber, sizeof node.SerialNumber);
    if (length == 0 || node.SerialNumber[length - 1] != 'A') {
        return false;
    }
    return serial[0] == '\0' ||
           (std::strlen(serial) == length && std::memcmp(node.SerialNumber, serial, length) == 0);
}

uint32_t WantedIdentifier(const JSC_Handle* handle) {
    return static_cast<uint32_t>(handle->pinMap.usbVid << 16 | handle->pinMap.usbPid);
}

// Opens the matched node's device: by serial when one is configured, else
// by description. A device this process holds already (the list shows its
// handle) is taken as it is, unless another probe block holds it: a second
// block for the same bridge (port settings that name it in other words)
// would reset it and later close it under the first, so the bridge is
// refused instead.
[[nodiscard]] int32_t TakeDevice(JSC_Handle* handle, FT_DEVICE_LIST_INFO_NODE& node,
                                 const char* serial) {
    ProbeBlock* block = handle->block;
    const void* bus = handle->platform->driverContext;
    block->ftHandle = nullptr;
    if (node.ftHandle != nullptr) {
        if (Hold(bus, node.ftHandle, block) != HoldResult::kTaken) {
            return JSC_ERR_PROBE_NOT_FOUND;
        }
        block->ftHandle = node.ftHandle;
        return JSC_OK;
    }
    FT_HANDLE opened = nullptr;
    FT_STATUS status;
    if (serial[0] != '\0') {
        status =
            block->driver->OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &opened);
    } else {
        char description[sizeof node.Description + 1] = {};
        std::memcpy(description, node.Description, sizeof node.Description);
        status = block->driver->OpenEx(description, FT_OPEN_BY_DESCRIPTION, &opened);
    }
    if (status != FT_OK || opened == nullptr) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    const HoldResult held = Hold(bus, opened, block);
    if (held != HoldResult::kTaken) {
        // A handle value another block holds is never closed from here.
        if (held == HoldResult::kNoMemory) {
            (void)block->driver->Close(opened);
        }
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    block->ftHandle = opened;
    return JSC_OK;
}

// Enumerates the bridge maker's devices and takes the first that is our
// probe; -151 when none is.
[[nodiscard]] int32_t FindAndOpen(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    CFT* driver = block->driver;
    block->ftHandle = nullptr;
    uint32_t count = 0;
    if (driver->CreateDeviceInfoList(&count) != FT_OK || count == 0) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    std::unique_ptr<FT_DEVICE_LIST_INFO_NODE[]> nodes(new (std::nothrow)
                                                          FT_DEVICE_LIST_INFO_NODE[count]);
    SerialCopy serial;
    if (!nodes || !MakeSerialCopy(handle->port, &serial)) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    uint32_t listed = count;
    if (driver->GetDeviceInfoList(nodes.get(), &listed) != FT_OK) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    // The list may have shrunk since it was counted; never look past the array.
    listed = std::min(listed, count);
    const uint32_t wanted = WantedIdentifier(handle);
    for (uint32_t i = 0; i < listed; ++i) {
        FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        if (IdentifierMatches(node, wanted) && SerialMatches(node, serial.text.get())) {
            return TakeDevice(handle, node, serial.text.get());
        }
    }
    return JSC_ERR_PROBE_NOT_FOUND;
}

// Reads whatever is waiting into the reply buffer; true when all of it came.
[[nodiscard]] bool DrainWaiting(JSC_Handle* handle, uint32_t waiting) {
    const uint32_t asked = std::min(waiting, kBufferSize);
    uint32_t got = 0;
    const FT_STATUS status =
        handle->block->driver->Read(handle->block->ftHandle, handle->replyBuf, asked, &got);
    return status == FT_OK && got == asked;
}

// USB and MPSSE parameters of the open device; false at the first refusal.
[[nodiscard]] bool SetUpDevice(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    CFT* d = block->driver;
    FT_HANDLE h = block->ftHandle;
    uint32_t type = 0;
    if (d->ResetDevice(h) != FT_OK ||
        d->GetDeviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr) != FT_OK) {
        return false;
    }
    block->deviceClass = type == FT_DEVICE_2232H || type == FT_DEVICE_4232H ? 6 : 4;
    uint32_t waiting = 0;
    if (d->GetQueueStatus(h, &waiting) != FT_OK) {
        return false;
    }
    if (waiting != 0) {
        (void)DrainWaiting(handle, waiting);  // stale bytes are dropped either way
    }
    const bool ok = d->SetUSBParameters(h, 65535, 65535) == FT_OK &&
                    d->SetChars(h, 0, 0, 0, 0) == FT_OK && d->SetTimeouts(h, 0, 5000) == FT_OK &&
                    d->SetLatencyTimer(h, 1) == FT_OK &&
                    d->SetFlowControl(h, 0x0100, 0, 0) == FT_OK &&
                    d->SetBitMode(h, 0xFF, FT_BITMODE_MPSSE) == FT_OK;
    if (!ok) {
        return false;
    }
    DelayMicros(handle->platform->time, kSettleUnits);
    return true;
}

// Sends send-immediate behind four no-op bytes and waits for the answer; a
// probe that stays silent past the limit is accepted.
[[nodiscard]] bool Synchronise(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    std::memcpy(handle->cmdBuf, kSyncBytes, sizeof kSyncBytes);
    uint32_t put = 0;
    if (block->driver->Write(block->ftHandle, handle->cmdBuf, sizeof kSyncBytes, &put) != FT_OK) {
        return false;
    }
    const TimeSource& time = handle->platform->time;
    const uint32_t start = NowMicros(time);
    const auto limit = static_cast<uint32_t>(ReplyTimeout(handle, 0));
    for (;;) {
        uint32_t waiting = 0;
        const FT_STATUS status = block->driver->GetQueueStatus(block->ftHandle, &waiting);
        const bool inTime = WithinDeadline(NowMicros(time), start, limit, false);
        if (status != FT_OK) {
            return false;
        }
        if (waiting != 0) {
            return DrainWaiting(handle, waiting);
        }
        if (!inTime) {
            return true;
        }
    }
}

// Drops the device after a failed attempt so that it enumerates afresh;
// the pause lets it come back before a next attempt.
void AbandonAttempt(JSC_Handle* handle, bool another) {
    ProbeBlock* block = handle->block;
    (void)block->driver->CyclePort(block->ftHandle);
    (void)block->driver->Close(block->ftHandle);
    LetGo(block, block->ftHandle);
    block->ftHandle = nullptr;
    if (another) {
        DelayMicros(handle->platform->time, kRetryPauseUnits);
    }
    block->tapState = JSC_TAP_UNKNOWN;
}

// True while an attempt that waits `pause` microseconds first still starts
// within the set-up window.
[[nodiscard]] bool StartsInWindow(const TimeSource& time, uint32_t start, uint32_t pause) {
    return WithinDeadline(NowMicros(time), start, kSetUpWindowMicros - pause, false);
}

}  // namespace

int32_t OpenProbe(JSC_Handle* handle) {
    if (handle == nullptr || handle->platform == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    return OpenProbeSince(handle, NowMicros(handle->platform->time));
}

int32_t OpenProbeSince(JSC_Handle* handle, uint32_t startMicros) {
    if (handle == nullptr || handle->block == nullptr || handle->platform == nullptr ||
        handle->platform->createDriver == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (block->ftHandle != nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // A block without a device holds none.
    LetGo(block, nullptr);
    // A driver left behind by an earlier failed open goes before the new one.
    delete block->driver;
    const Platform& platform = *handle->platform;
    block->driver = platform.createDriver(platform.driverContext, "linkport3.dll", "..\\bin\\");
    if (block->driver == nullptr) {
        return JSC_ERR_NO_DRIVER;
    }
    const TimeSource& time = platform.time;
    if (!StartsInWindow(time, startMicros, 0)) {
        return JSC_ERR_PROBE_SETUP_FAILED;
    }
    for (int attempt = 1;; ++attempt) {
        const int32_t status = FindAndOpen(handle);
        if (status != JSC_OK) {
            return status;
        }
        if (SetUpDevice(handle) && Synchronise(handle)) {
            return JSC_OK;
        }
        const bool another =
            attempt < kSetUpAttempts && StartsInWindow(time, startMicros, kRetryPauseMicros);
        AbandonAttempt(handle, another);
        if (!another) {
            return JSC_ERR_PROBE_SETUP_FAILED;
        }
    }
}

void ForgetHeldDevices(const ProbeBlock* block) {
    if (block != nullptr) {
        LetGo(block, nullptr);
    }
}

int32_t CloseProbe(JSC_Handle* handle) {
    if (handle == nullptr || handle->block == nullptr || handle->block->ftHandle == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (block->driver == nullptr) {
        return JSC_OK;
    }
    const FT_STATUS status = block->driver->Close(block->ftHandle);
    // Even a refused close ends this block's hold: the handle is forgotten.
    LetGo(block, block->ftHandle);
    block->ftHandle = nullptr;
    delete block->driver;
    block->driver = nullptr;
    // Commands staged for this device can never reach it, and the next open
    // sets the bridge up afresh.
    block->stageLen = 0;
    block->outOfStep = 0;
    block->broughtUp = 0;
    return status == FT_OK ? JSC_OK : JSC_ERR_CLOSE_FAILED;
}

}  // namespace lp3
