// The bridge double of the benchmark: it answers every batch at once with as
// many bytes as the batch announced, from a reply buffer filled once, so
// that only the component is measured (no USB, no target). Its own cost
// per transfer is two counter updates on Write and one memcpy of the answer
// on Receive or Read; bench/scan_bench.cpp times it alone as well.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/command_queue.h"
#include "transport/bridge.h"

namespace lp3::bench {

// Every byte of an answer, pin samples included: all ones, so that every
// captured bit is 1 whichever part of a byte a command takes it from.
inline constexpr uint8_t kAnswerByte = 0xFF;

class AnsweringBridge final : public Bridge {
public:
    // announced: where the batch being written says how many answer bytes
    // it expects (the command queue's replyBytes), read at each Write.
    explicit AnsweringBridge(const uint32_t* announced);

    // What was written since the last Forget.
    uint64_t BytesWritten() const { return bytes_; }
    uint64_t Writes() const { return writes_; }
    void Forget() {
        bytes_ = 0;
        writes_ = 0;
    }

    BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) override;
    BridgeStatus Waiting(uint32_t* waiting) override;
    BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) override;
    BridgeStatus Receive(std::span<uint8_t> into, uint32_t limitMicros) override;

    // The probe is always open and set up.
    const void* Device() const override { return this; }
    BridgeStatus CountDevices(uint32_t* count) override;
    BridgeStatus ListDevices(std::span<BridgeListing>, uint32_t* listed) override;
    BridgeStatus Open(const BridgeListing&, OpenBy, const char*) override {
        return BridgeStatus::kOk;
    }
    BridgeStatus Close() override { return BridgeStatus::kOk; }
    void CyclePort() override {}
    BridgeStatus Reset() override { return BridgeStatus::kOk; }
    BridgeStatus IsHighSpeed(bool* highSpeed) override;
    BridgeStatus Configure() override { return BridgeStatus::kOk; }
    BridgeStatus SetMode(BridgeMode) override { return BridgeStatus::kOk; }

private:
    const uint32_t* announced_;
    uint32_t pending_ = 0;  // answer bytes written for and not read yet
    uint64_t bytes_ = 0;
    uint64_t writes_ = 0;
    uint8_t answer_[kQueueBytes + kQueueSlack];
};

// The double behind the bridge interface, made where the caller cannot see
// its type: calls through it stay virtual, as the component's are.
std::unique_ptr<Bridge> NewAnsweringBridge(const uint32_t* announced);

}  // namespace lp3::bench
