// The component's bridge on the virtual bus: every member makes the same
// D2XX calls on a World that the D2XX bridge makes on the vendor's library,
// so the component runs unchanged against the virtual probe in process, and
// the world's call log and its faults at vendor calls mean the same things.
#pragma once

#include "core/probe_block.h"
#include "sim/world.h"
#include "transport/bridge.h"
#include "transport/platform.h"

namespace lp3::sim {

class SimDriver final : public lp3::Bridge {
public:
    // Receive runs on the world's clock unless another time base is given.
    explicit SimDriver(World& world);
    SimDriver(World& world, const TimeSource& time) : world_(world), time_(time) {}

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

    // The world's handle of the open device, nullptr when none is open.
    [[nodiscard]] FT_HANDLE Handle() const { return device_; }

private:
    World& world_;
    TimeSource time_;
    FT_HANDLE device_ = nullptr;
    // The open device's type as IsHighSpeed learnt it, kNoType before.
    static constexpr uint32_t kNoType = 0xFFFFFFFFu;
    uint32_t type_ = kNoType;
};

// A BridgeFactory: world is the World* the platform carries; null without
// one.
BridgePtr CreateSimDriver(void* world, const TimeSource& time, const char* moduleName,
                          const char* libraryDirectory);

// The platform that puts the component on this world: bridges from
// CreateSimDriver and the world's virtual clock.
Platform SimPlatform(World& world);

}  // namespace lp3::sim
