// A backend that reaches no bus: every member answers kFailed and no device
// is ever open. A new backend starts from it, and test doubles derive from
// it to answer only the members they stand for.
#pragma once

#include "transport/bridge.h"

namespace lp3 {

class NullBridge : public Bridge {
public:
    [[nodiscard]] BridgeStatus CountDevices(uint32_t* count) override;
    [[nodiscard]] BridgeStatus ListDevices(std::span<BridgeListing> listings,
                                           uint32_t* listed) override;
    [[nodiscard]] BridgeStatus Open(const BridgeListing& listing, OpenBy by,
                                    const char* key) override;
    [[nodiscard]] const void* Device() const override;
    [[nodiscard]] BridgeStatus Close() override;
    void CyclePort() override;
    [[nodiscard]] BridgeStatus Reset() override;
    [[nodiscard]] BridgeStatus IsHighSpeed(bool* highSpeed) override;
    [[nodiscard]] BridgeStatus HasHighByte(bool* present) override;
    [[nodiscard]] BridgeStatus Configure() override;
    [[nodiscard]] BridgeStatus SetMode(BridgeMode mode) override;
    [[nodiscard]] BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) override;
    [[nodiscard]] BridgeStatus Waiting(uint32_t* count) override;
    [[nodiscard]] BridgeStatus Buffered(uint32_t* count) override;
    [[nodiscard]] BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) override;
    [[nodiscard]] BridgeStatus Receive(std::span<uint8_t> into, uint32_t limitMicros) override;
    [[nodiscard]] BridgeStatus ReceiveFirst(std::span<uint8_t> into, const TimeSource& time,
                                            uint32_t limitMicros) override;
};

}  // namespace lp3
