#include "transport/probe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "config/parse.h"
#include "protocol/clock.h"
#include "core/device_class.h"
#include "transport/guarded_list.h"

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
// How long the synchronisation waits for its answer.
constexpr uint32_t kSyncLimitMicros = 1000000;

// The device handles that probe blocks of this process hold, with the bus
// (the platform's bridge context) they came from. Blocks of different
// probes open and close on different threads, so every look and change
// takes the list's lock; it is never held while a bridge is called.
struct HeldDevice {
    const void* bus;
    const void* device;
    const ProbeBlock* block;
    HeldDevice* next;
};

GuardedList<HeldDevice>& Held() {
    static GuardedList<HeldDevice> held;
    return held;
}

enum class HoldResult { kTaken, kHeldByAnother, kNoMemory };

// Records that block holds device, unless another block does.
[[nodiscard]] HoldResult Hold(const void* bus, const void* device, const ProbeBlock* block) {
    return Held().Locked([&](auto& held) {
        if (const HeldDevice* h = held.Find(
                [&](const HeldDevice& d) { return d.bus == bus && d.device == device; })) {
            return h->block == block ? HoldResult::kTaken : HoldResult::kHeldByAnother;
        }
        auto* entry = new (std::nothrow) HeldDevice{bus, device, block, nullptr};
        if (entry == nullptr) {
            return HoldResult::kNoMemory;
        }
        held.PushFront(entry);
        return HoldResult::kTaken;
    });
}

// Forgets what block holds: all of it, or only device when one is given.
void LetGo(const ProbeBlock* block, const void* device) {
    Held().Locked([&](auto& held) {
        held.Unlink(
            [&](const HeldDevice& h) {
                return h.block == block && (device == nullptr || h.device == device);
            },
            [](HeldDevice* h) { delete h; });
    });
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

[[nodiscard]] bool DescriptionMarksProbe(const BridgeListing& node) {
    char folded[kDescriptionCompared + 1] = {};
    // CopyCounted answers true on failure, like the parsers.
    if (CopyCounted(folded, node.description, kDescriptionCompared)) {
        return false;
    }
    folded[kDescriptionCompared] = '\0';
    return std::strstr(UpperCaseInPlace(folded), kProbeMark) != nullptr;
}

[[nodiscard]] bool IdentifierMatches(const BridgeListing& node, uint32_t wanted) {
    if (node.id == wanted) {
        return true;
    }
    const bool makerDefault = std::find(std::begin(kMakerDefaultIds), std::end(kMakerDefaultIds),
                                        node.id) != std::end(kMakerDefaultIds);
    return makerDefault && DescriptionMarksProbe(node);
}

// Channel A of the bridge, and the configured serial when there is one.
[[nodiscard]] bool SerialMatches(const BridgeListing& node, const char* serial) {
    const size_t length = strnlen(node.serial, sizeof node.serial);
    if (length == 0 || node.serial[length - 1] != 'A') {
        return false;
    }
    return serial[0] == '\0' ||
           (std::strlen(serial) == length && std::memcmp(node.serial, serial, length) == 0);
}

uint32_t WantedIdentifier(const JSC_Handle* handle) {
    return static_cast<uint32_t>(handle->pinMap.usbVid << 16 | handle->pinMap.usbPid);
}

// Opens the matched node's device: by serial when one is configured, else
// by description. A device this process holds already (the list shows it)
// is taken as it is, unless another probe block holds it: a second block
// for the same bridge (port settings that name it in other words) would
// reset it and later close it under the first, so the bridge is refused
// instead.
[[nodiscard]] int32_t TakeDevice(JSC_Handle* handle, const BridgeListing& node,
                                 const char* serial) {
    ProbeBlock* block = handle->block;
    Bridge& bridge = *block->bridge;
    const void* bus = handle->platform->bridgeContext;
    if (node.held != nullptr) {
        if (Hold(bus, node.held, block) != HoldResult::kTaken) {
            return JSC_ERR_PROBE_NOT_FOUND;
        }
        return bridge.Open(node, OpenBy::kSerial, serial) == BridgeStatus::kOk
                   ? JSC_OK
                   : JSC_ERR_PROBE_NOT_FOUND;
    }
    const bool bySerial = serial[0] != '\0';
    const BridgeStatus opened = bridge.Open(node, bySerial ? OpenBy::kSerial : OpenBy::kDescription,
                                            bySerial ? serial : node.description);
    if (opened != BridgeStatus::kOk || bridge.Device() == nullptr) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    const HoldResult held = Hold(bus, bridge.Device(), block);
    if (held == HoldResult::kNoMemory) {
        (void)bridge.Close();
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    if (held == HoldResult::kHeldByAnother) {
        // A device another block holds is never closed from here: the
        // bridge is let go without closing it.
        block->bridge.reset();
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    return JSC_OK;
}

// Enumerates the bridge maker's devices and takes the first that is our
// probe; JSC_ERR_PROBE_NOT_FOUND when none is.
[[nodiscard]] int32_t FindAndOpen(JSC_Handle* handle) {
    Bridge& bridge = *handle->block->bridge;
    uint32_t count = 0;
    if (bridge.CountDevices(&count) != BridgeStatus::kOk || count == 0) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    std::unique_ptr<BridgeListing[]> nodes(new (std::nothrow) BridgeListing[count]);
    SerialCopy serial;
    if (!nodes || !MakeSerialCopy(handle->port, &serial)) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    uint32_t listed = 0;
    if (bridge.ListDevices(std::span<BridgeListing>(nodes.get(), count), &listed) !=
        BridgeStatus::kOk) {
        return JSC_ERR_PROBE_NOT_FOUND;
    }
    // The list may have shrunk since it was counted; never look past the array.
    listed = std::min(listed, count);
    const uint32_t wanted = WantedIdentifier(handle);
    for (uint32_t i = 0; i < listed; ++i) {
        const BridgeListing& node = nodes[i];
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
    return handle->block->bridge->Read(std::span<uint8_t>(handle->block->queue.reply, asked),
                                       &got) == BridgeStatus::kOk;
}

// USB and MPSSE parameters of the open device; false at the first refusal.
[[nodiscard]] bool SetUpDevice(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    Bridge& bridge = *block->bridge;
    bool highSpeed = false;
    bool highByte = true;
    if (bridge.Reset() != BridgeStatus::kOk ||
        bridge.IsHighSpeed(&highSpeed) != BridgeStatus::kOk ||
        bridge.HasHighByte(&highByte) != BridgeStatus::kOk) {
        return false;
    }
    block->deviceClass = highSpeed ? kDeviceClassHighSpeed : kDeviceClassOther;
    block->lowByteOnly = highByte ? 0 : 1;
    // The latency timer is set before the stale bytes are looked for: with
    // the bridge's default of 16 ms, finding none would take that long.
    if (bridge.Configure() != BridgeStatus::kOk) {
        return false;
    }
    uint32_t waiting = 0;
    if (bridge.Waiting(&waiting) != BridgeStatus::kOk) {
        return false;
    }
    if (waiting != 0) {
        (void)DrainWaiting(handle, waiting);  // stale bytes are dropped either way
    }
    // The bit mode is reset before MPSSE starts, and MPSSE starts with every
    // line an input: the first pin write sets the directions the board's
    // pin map gives, so no line (TDO, the returned clock) is driven before.
    if (bridge.SetMode(BridgeMode::kReset) != BridgeStatus::kOk ||
        bridge.SetMode(BridgeMode::kMpsse) != BridgeStatus::kOk) {
        return false;
    }
    DelayMicros(handle->platform->time, kSettleUnits);
    return true;
}

// Sends send-immediate behind four no-op bytes and waits for the answer; a
// probe that stays silent past the limit is accepted. The clock is read
// only while the answer is awaited. On a high-speed bridge the same write
// first selects the clock base the block's divisors are reckoned on: the
// bridge keeps its divide-by-5 from whoever used it last, and the block's
// clock (the test-reset clocks of the connect among them) would otherwise
// run five times too fast or too slow. The command drives no line; the
// restore of a resynchronisation sends it again.
[[nodiscard]] bool Synchronise(JSC_Handle* handle) {
    ProbeBlock* block = handle->block;
    Bridge& bridge = *block->bridge;
    block->clockBaseCommand = ClockBaseCommand(block->deviceClass, block->baseClock);
    uint8_t bytes[1 + sizeof kSyncBytes] = {block->clockBaseCommand};
    std::memcpy(bytes + 1, kSyncBytes, sizeof kSyncBytes);
    const size_t from = block->clockBaseCommand != 0 ? 0 : 1;
    uint32_t put = 0;
    if (bridge.Write(std::span<const uint8_t>(bytes + from, sizeof bytes - from), &put) !=
        BridgeStatus::kOk) {
        return false;
    }
    // The answer is a USB transfer away: wait for it as for any answer,
    // sleeping between looks. A probe that stays silent is accepted.
    uint32_t waiting = 0;
    if (!AwaitWaiting(bridge, handle->platform->time, 1, kSyncLimitMicros, &waiting)) {
        return false;
    }
    return waiting == 0 || DrainWaiting(handle, waiting);
}

// Drops the device after a failed attempt so that it enumerates afresh;
// the pause lets it come back before a next attempt.
void AbandonAttempt(JSC_Handle* handle, bool another) {
    ProbeBlock* block = handle->block;
    Bridge& bridge = *block->bridge;
    const void* device = bridge.Device();
    bridge.CyclePort();
    (void)bridge.Close();
    LetGo(block, device);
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
        handle->platform->createBridge == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    if (ProbeOpen(block)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // A block without a device holds none.
    LetGo(block, nullptr);
    // A bridge left behind by an earlier failed open goes before the new one.
    block->bridge.reset();
    const Platform& platform = *handle->platform;
    block->bridge =
        platform.createBridge(platform.bridgeContext, platform.time, "linkport3.dll", "..\\bin\\");
    if (!block->bridge) {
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

bool ProbeOpen(const ProbeBlock* block) {
    return block != nullptr && block->bridge && block->bridge->Device() != nullptr;
}

Bridge* OpenBridge(const JSC_Handle* handle) {
    if (handle == nullptr || !ProbeOpen(handle->block)) {
        return nullptr;
    }
    return handle->block->bridge.get();
}

int32_t ReenterMpsse(JSC_Handle* handle) {
    Bridge* bridge = OpenBridge(handle);
    if (bridge == nullptr) {
        return JSC_ERR_PROBE_CLOSED;
    }
    if (bridge->SetMode(BridgeMode::kReset) != BridgeStatus::kOk ||
        bridge->SetMode(BridgeMode::kMpsse) != BridgeStatus::kOk) {
        return JSC_ERR_BAD_REPLY;
    }
    return JSC_OK;
}

void ForgetHeldDevices(const ProbeBlock* block) {
    if (block != nullptr) {
        LetGo(block, nullptr);
    }
}

int32_t CloseProbe(JSC_Handle* handle) {
    if (handle == nullptr || !ProbeOpen(handle->block)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    ProbeBlock* block = handle->block;
    const void* device = block->bridge->Device();
    const BridgeStatus status = block->bridge->Close();
    // Even a refused close ends this block's hold: the device is forgotten.
    LetGo(block, device);
    block->bridge.reset();
    // Commands staged for this device can never reach it, and the next open
    // sets the bridge up afresh.
    EmptyCommandQueue(block->queue);
    block->holdWrites = 0;
    block->pendingSamples = 0;
    block->outOfStep = 0;
    block->linesDriven = 0;
    return status == BridgeStatus::kOk ? JSC_OK : JSC_ERR_CLOSE_FAILED;
}

}  // namespace lp3
