// A USB driver double for unit tests: records every call and every written
// byte, and answers reads from a queue that a test fills or that a responder
// fills from the bytes written (a chat with the probe).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "transport/cft.h"

namespace lp3::test {

class ScriptedDriver final : public CFT {
public:
    using Responder =
        std::function<void(const std::vector<uint8_t>& written, std::deque<uint8_t>& receiveQueue)>;

    // What the driver saw, in order.
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> writes;
    // Bytes waiting to be read by the component.
    std::deque<uint8_t> receiveQueue;
    // Called after each successful write with the written bytes.
    Responder responder;

    // Failure injection: a call named here answers this status (once when
    // failOnce is set, else every time).
    std::string failCall;
    FT_STATUS failStatus = 4;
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

    ~ScriptedDriver() override;

    // All bytes written so far, in one run.
    std::vector<uint8_t> AllWritten() const;
    void Reply(std::initializer_list<uint8_t> bytes);

    int Load(const char*, const char*) override { return 1; }
    FT_STATUS Open(int32_t, FT_HANDLE*) override;
    FT_STATUS OpenEx(void*, uint32_t, FT_HANDLE*) override;
    FT_STATUS ListDevices(void*, void*, uint32_t) override;
    FT_STATUS SetVidPid(uint32_t, uint32_t) override { return FT_OK; }
    FT_STATUS GetVidPid(uint32_t*, uint32_t*) override { return FT_OK; }
    FT_STATUS Close(FT_HANDLE) override;
    FT_STATUS Read(FT_HANDLE, void* buffer, uint32_t count, uint32_t* got) override;
    FT_STATUS Write(FT_HANDLE, const void* buffer, uint32_t count, uint32_t* put) override;
    FT_STATUS SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override;
    FT_STATUS ResetDevice(FT_HANDLE) override;
    FT_STATUS SetChars(FT_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t) override;
    FT_STATUS SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override;
    FT_STATUS GetQueueStatus(FT_HANDLE, uint32_t* waiting) override;
    FT_STATUS SetLatencyTimer(FT_HANDLE, uint8_t) override;
    FT_STATUS SetBitMode(FT_HANDLE, uint8_t, uint8_t) override;
    FT_STATUS SetUSBParameters(FT_HANDLE, uint32_t, uint32_t) override;
    FT_STATUS GetDeviceInfo(FT_HANDLE, uint32_t* type, uint32_t*, char*, char*, void*) override;
    FT_STATUS CreateDeviceInfoList(uint32_t* count) override;
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) override;
    FT_STATUS CyclePort(FT_HANDLE) override;
    FT_STATUS Reserved() override { return FT_OK; }

    // Device list and type for the discovery calls.
    std::vector<FT_DEVICE_LIST_INFO_NODE> devices;
    uint32_t deviceType = FT_DEVICE_2232H;

private:
    // Records the call; answers the injected failure for it, or FT_OK.
    FT_STATUS Enter(const char* name);
};

}  // namespace lp3::test
