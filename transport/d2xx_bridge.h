// The bridge over the vendor's D2XX library, bound at run time so that the
// component loads without it. Every member makes the vendor calls, in the
// order and with the arguments, that the component has always made.
#pragma once

#include "core/probe_block.h"
#include "transport/bridge.h"
#include "transport/d2xx.h"
#include "transport/dynlib.h"
#include "transport/timebase.h"

namespace lp3 {

// The vendor library's entry points, in the order the bridge binds them.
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
// a bridge asks for it, and stays loaded until the component is unloaded:
// bridges come and go with every open and close of a probe, on whatever
// thread the host uses, and must not load and unload the vendor's library
// under each other. A library that cannot be bound completely is unloaded
// again and tried anew by the next Load. True with *entries filled when the
// library is bound.
[[nodiscard]] bool BindVendorLibrary(const char* libraryName, VendorEntries* entries);

class D2xxBridge final : public Bridge {
public:
    // libraryName is what the loader is asked for; tests pass a path. The
    // time base paces Receive.
    explicit D2xxBridge(const TimeSource& time, const char* libraryName = VendorLibraryName());
    ~D2xxBridge() override = default;

    // Binds the vendor library; true when every entry point is there. The
    // members of a bridge that is not bound answer kFailed.
    [[nodiscard]] bool Load();

    [[nodiscard]] BridgeStatus CountDevices(uint32_t* count) override;
    [[nodiscard]] BridgeStatus ListDevices(std::span<BridgeListing> listings,
                                           uint32_t* listed) override;
    [[nodiscard]] BridgeStatus Open(const BridgeListing& listing, OpenBy by,
                                    const char* key) override;
    [[nodiscard]] const void* Device() const override { return device_; }
    [[nodiscard]] BridgeStatus Close() override;
    void CyclePort() override;
    [[nodiscard]] BridgeStatus Reset() override;
    [[nodiscard]] BridgeStatus IsHighSpeed(bool* highSpeed) override;
    [[nodiscard]] BridgeStatus HasHighByte(bool* present) override;
    [[nodiscard]] BridgeStatus Configure() override;
    [[nodiscard]] BridgeStatus SetMode(BridgeMode mode) override;
    [[nodiscard]] BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) override;
    [[nodiscard]] BridgeStatus Waiting(uint32_t* count) override;
    [[nodiscard]] BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) override;
    [[nodiscard]] BridgeStatus Receive(std::span<uint8_t> into, uint32_t limitMicros) override;

private:
    TimeSource time_;
    const char* libraryName_;
    // Copied from the process-wide binding of the library; all null until
    // Load succeeds.
    VendorEntries entries_{};
    FT_HANDLE device_ = nullptr;
    // The open device's type as IsHighSpeed learnt it, kNoType before.
    static constexpr uint32_t kNoType = 0xFFFFFFFFu;
    uint32_t type_ = kNoType;
};

// A bound D2xxBridge; null when the library or one of its entry points is
// missing.
[[nodiscard]] BridgePtr CreateD2xxBridge(const TimeSource& time);

}  // namespace lp3
