#include "transport/null_bridge.h"

namespace lp3 {

BridgeStatus NullBridge::CountDevices(uint32_t*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::ListDevices(std::span<BridgeListing>, uint32_t*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Open(const BridgeListing&, OpenBy, const char*) {
    return BridgeStatus::kFailed;
}

const void* NullBridge::Device() const {
    return nullptr;
}

BridgeStatus NullBridge::Close() {
    return BridgeStatus::kFailed;
}

void NullBridge::CyclePort() {}

BridgeStatus NullBridge::Reset() {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::IsHighSpeed(bool*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::HasHighByte(bool*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Configure() {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::SetMode(BridgeMode) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Write(std::span<const uint8_t>, uint32_t*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Waiting(uint32_t*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Buffered(uint32_t*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Read(std::span<uint8_t>, uint32_t*) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::Receive(std::span<uint8_t>, uint32_t) {
    return BridgeStatus::kFailed;
}

BridgeStatus NullBridge::ReceiveFirst(std::span<uint8_t>, const TimeSource&, uint32_t) {
    return BridgeStatus::kFailed;
}

}  // namespace lp3
