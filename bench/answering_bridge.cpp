#include "bench/answering_bridge.h"

#include <cstring>

namespace lp3::bench {

AnsweringBridge::AnsweringBridge(const uint32_t* announced) : announced_(announced) {
    std::memset(answer_, kAnswerByte, sizeof answer_);
}

BridgeStatus AnsweringBridge::Write(std::span<const uint8_t> bytes, uint32_t* put) {
    *put = static_cast<uint32_t>(bytes.size());
    bytes_ += bytes.size();
    ++writes_;
    pending_ += *announced_;
    return BridgeStatus::kOk;
}

BridgeStatus AnsweringBridge::Waiting(uint32_t* waiting) {
    *waiting = pending_;
    return BridgeStatus::kOk;
}

BridgeStatus AnsweringBridge::Read(std::span<uint8_t> into, uint32_t* got) {
    *got = 0;
    if (into.size() > pending_ || into.size() > sizeof answer_) {
        return BridgeStatus::kFailed;
    }
    std::memcpy(into.data(), answer_, into.size());
    pending_ -= static_cast<uint32_t>(into.size());
    *got = static_cast<uint32_t>(into.size());
    return BridgeStatus::kOk;
}

// The answer is there at once or never: no clock is read.
BridgeStatus AnsweringBridge::Receive(std::span<uint8_t> into, uint32_t) {
    if (pending_ != into.size()) {
        return pending_ < into.size() ? BridgeStatus::kTimedOut : BridgeStatus::kTooMany;
    }
    uint32_t got = 0;
    return Read(into, &got);
}

BridgeStatus AnsweringBridge::CountDevices(uint32_t* count) {
    *count = 0;
    return BridgeStatus::kOk;
}

BridgeStatus AnsweringBridge::ListDevices(std::span<BridgeListing>, uint32_t* listed) {
    *listed = 0;
    return BridgeStatus::kOk;
}

BridgeStatus AnsweringBridge::IsHighSpeed(bool* highSpeed) {
    *highSpeed = true;
    return BridgeStatus::kOk;
}

std::unique_ptr<Bridge> NewAnsweringBridge(const uint32_t* announced) {
    return std::make_unique<AnsweringBridge>(announced);
}

}  // namespace lp3::bench
