// A bridge double for unit tests: records, by name, every vendor call the
// D2XX bridge would make for each member, and every written byte, and
// answers reads from a queue that a test fills or that a responder fills
// from the bytes written (a chat with the probe).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "transport/bridge.h"
#include "transport/d2xx.h"
#include "transport/timebase.h"

namespace lp3::test {

class ScriptedDriver final : public Bridge {
public:
    using Responder =
        std::function<void(const std::vector<uint8_t>& written, std::deque<uint8_t>& receiveQueue)>;

    // The vendor calls the bridge stood for, in order, and beside each the
    // arguments the D2XX bridge gives it (empty for the calls whose
    // arguments no test looks at).
    std::vector<std::string> calls;
    std::vector<std::vector<uint32_t>> callArgs;
    std::vector<std::vector<uint8_t>> writes;
    // Bytes waiting to be read by the component.
    std::deque<uint8_t> receiveQueue;
    // Called after each successful write with the written bytes.
    Responder responder;

    // Failure injection: a call named here fails (once when failOnce is
    // set, else every time).
    std::string failCall;
    bool failOnce = false;
    // The next write reports this many bytes written (when set).
    int64_t shortWrite = -1;
    // The next read reports this many bytes read (when set).
    int64_t shortRead = -1;
    // Set when the object is destroyed.
    bool* destroyed = nullptr;
    // Called with each call's name before it is answered (e.g. to change the
    // device list when the port is cycled).
    std::function<void(const std::string& name)> onCall;
    // What the last OpenEx was given.
    std::string openExArg;
    uint32_t openExFlags = 0;
    // The clock Receive waits on (a test's virtual time).
    TimeSource time{};

    ~ScriptedDriver() override;

    // All bytes written so far, in one run.
    std::vector<uint8_t> AllWritten() const;
    void Reply(std::initializer_list<uint8_t> bytes);
    // The device as open from the start (as a connect leaves it), without a
    // recorded call.
    void OpenedAs(const void* device) { device_ = device; }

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

    // Device list and type for the discovery calls.
    std::vector<FT_DEVICE_LIST_INFO_NODE> devices;
    uint32_t deviceType = FT_DEVICE_2232H;

private:
    // Records the call; false when the injected failure is for it.
    [[nodiscard]] bool Enter(const char* name, std::initializer_list<uint32_t> args = {});

    const void* device_ = nullptr;
};

}  // namespace lp3::test
