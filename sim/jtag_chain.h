// The JTAG chain behind the probe: up to eight devices, each with the full
// sixteen-state TAP controller, an instruction register, BYPASS, an optional
// IDCODE register and one general data register that keeps what was shifted
// in. TDI enters device 0 (nearest the bridge); the last device's TDO goes
// back to the bridge.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board_config.h"

namespace lp3::sim {

// The common 4-bit encoding of the TAP states; the probe reports device 0's
// state through its status banks in this encoding.
enum class TapState : uint8_t {
    kTestLogicReset = 0,
    kSelectDr = 1,
    kCaptureDr = 2,
    kShiftDr = 3,
    kExit1Dr = 4,
    kPauseDr = 5,
    kExit2Dr = 6,
    kUpdateDr = 7,
    kRunTestIdle = 8,
    kSelectIr = 9,
    kCaptureIr = 10,
    kShiftIr = 11,
    kExit1Ir = 12,
    kPauseIr = 13,
    kExit2Ir = 14,
    kUpdateIr = 15,
};

// The state after one rising TCK edge with the given TMS level.
[[nodiscard]] TapState NextTapState(TapState state, bool tms);
[[nodiscard]] const char* TapStateName(TapState state);

// Which data register an instruction connects between TDI and TDO.
enum class DataRegister : uint8_t { kBypass, kIdcode, kGeneral };

class ChainDevice {
public:
    explicit ChainDevice(const ChainDeviceConfig& config);

    // Rising TCK edge: shift or capture in the current state, then move.
    void Rise(bool tms, bool tdi);
    // Falling TCK edge: the update latches act, TDO takes its next bit.
    void Fall();
    // Asynchronous reset (TRST): Test-Logic-Reset, IDCODE or BYPASS selected.
    void AsyncReset();

    [[nodiscard]] TapState State() const { return state_; }
    // Level the device drives on its TDO (1 while not shifting: pulled up).
    [[nodiscard]] bool Tdo() const { return tdo_; }
    // The instruction latched at the last Update-IR (or after reset).
    [[nodiscard]] uint32_t Instruction() const { return instruction_; }
    [[nodiscard]] DataRegister Selected() const;
    // What the last Update-DR found in the selected register's shift stage,
    // and that register's length.
    [[nodiscard]] uint64_t LastDrShifted() const { return lastDrShifted_; }
    [[nodiscard]] uint32_t LastDrLength() const { return lastDrLength_; }
    // What the last Update-IR took in (the instruction shifted).
    [[nodiscard]] uint32_t LastIrShifted() const { return instruction_; }
    // Contents of the general data register.
    [[nodiscard]] uint64_t GeneralRegister() const { return general_; }
    [[nodiscard]] const ChainDeviceConfig& Config() const { return config_; }
    [[nodiscard]] uint32_t BypassOpcode() const;

private:
    [[nodiscard]] uint32_t SelectedLength() const;
    [[nodiscard]] uint64_t CaptureValue() const;

    ChainDeviceConfig config_;
    TapState state_ = TapState::kTestLogicReset;
    uint32_t instruction_ = 0;
    uint32_t irShift_ = 0;
    uint64_t drShift_ = 0;
    uint32_t drShiftLength_ = 1;
    uint64_t general_ = 0;
    uint64_t lastDrShifted_ = 0;
    uint32_t lastDrLength_ = 0;
    bool tdo_ = true;
};

class JtagChain {
public:
    explicit JtagChain(const std::vector<ChainDeviceConfig>& devices);

    // One full TCK cycle: every device samples its TDI (the previous
    // device's TDO) on the rising edge, then all act on the falling edge.
    void Clock(bool tms, bool tdi);
    void AsyncReset();

    // TDO of the last device, as driven now.
    [[nodiscard]] bool Tdo() const;
    [[nodiscard]] size_t Size() const { return devices_.size(); }
    [[nodiscard]] const ChainDevice& Device(size_t index) const { return devices_.at(index); }

private:
    std::vector<ChainDevice> devices_;
    std::vector<bool> inputs_;
};

}  // namespace lp3::sim
