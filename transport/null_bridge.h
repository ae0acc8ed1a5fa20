// A backend that reaches no bus: every member answers kFailed and no device
// is ever open. A new backend starts from it, and test doubles derive from
// it to answer only the members they stand for. Nothing the caller hands
// it is touched.
#pragma once

#include "transport/bridge.h"

namespace lp3 {

class NullBridge : public Bridge {
public:
    BridgeStatus CountDevices(uint32_t*) override { return kNoBus; }
    BridgeStatus ListDevices(std::span<BridgeListing>, uint32_t*) override { return kNoBus; }
    BridgeStatus Open(const BridgeListing&, OpenBy, const char*) override { return kNoBus; }
    const void* Device() const override { return nullptr; }
    BridgeStatus Close() override { return kNoBus; }
    void CyclePort() override {}
    BridgeStatus Reset() override { return kNoBus; }
    BridgeStatus IsHighSpeed(bool*) override { return kNoBus; }
    BridgeStatus HasHighByte(bool*) override { return kNoBus; }
    BridgeStatus Configure() override { return kNoBus; }
    BridgeStatus SetMode(BridgeMode) override { return kNoBus; }
    BridgeStatus Write(std::span<const uint8_t>, uint32_t*) override { return kNoBus; }
    BridgeStatus Waiting(uint32_t*) override { return kNoBus; }
    BridgeStatus Buffered(uint32_t*) override { return kNoBus; }
    BridgeStatus Read(std::span<uint8_t>, uint32_t*) override { return kNoBus; }
    BridgeStatus Receive(std::span<uint8_t>, uint32_t) override { return kNoBus; }
    BridgeStatus ReceiveFirst(std::span<uint8_t>, const TimeSource&, uint32_t) override {
        return kNoBus;
    }

private:
    // What every member answers: there is no bus behind it.
    static constexpr BridgeStatus kNoBus = BridgeStatus::kFailed;
};

}  // namespace lp3
