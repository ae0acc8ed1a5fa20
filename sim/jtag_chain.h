// The JTAG chain behind the probe: up to eight devices, each with the full
// sixteen-state TAP controller, an instruction register, BYPASS, an optional
// IDCODE register, one general data register that keeps what was shifted
// in, and optionally a long configuration register and a user register with
// instructions of their own. TDI enters device 0 (nearest the bridge); the
// last device's TDO goes back to the bridge.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board_config.h"
#include "sim/long_register.h"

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
enum class DataRegister : uint8_t { kBypass, kIdcode, kGeneral, kConfig, kUser };

class ChainDevice {
public:
    explicit ChainDevice(const ChainDeviceConfig& config);

    // Rising TCK edge: shift or capture in the current state, then move.
    void Rise(bool tms, bool tdi);
    // Falling TCK edge: the update latches act, TDO takes its next bit.
    void Fall();
    // Asynchronous reset (TRST): Test-Logic-Reset, IDCODE or BYPASS selected.
    void AsyncReset();
    // In Shift-DR or Shift-IR: eight full cycles with TMS low at once, as
    // eight Rise/Fall pairs would do them. Bit j of tdi goes in on cycle j;
    // bit j of the answer is what TDO put out before cycle j.
    uint8_t ShiftByte(uint8_t tdi);
    [[nodiscard]] bool Shifting() const {
        return state_ == TapState::kShiftDr || state_ == TapState::kShiftIr;
    }

    [[nodiscard]] TapState State() const { return state_; }
    // Level the device drives on its TDO (1 while not shifting: pulled up).
    [[nodiscard]] bool Tdo() const { return tdo_; }
    // The instruction latched at the last Update-IR (or after reset).
    [[nodiscard]] uint32_t Instruction() const { return instruction_; }
    [[nodiscard]] DataRegister Selected() const;
    // What the last Update-DR found in the selected register's shift stage
    // (of the configuration register, its first 64 bits), and that
    // register's length.
    [[nodiscard]] uint64_t LastDrShifted() const { return lastDrShifted_; }
    [[nodiscard]] uint32_t LastDrLength() const { return lastDrLength_; }
    // What the last Update-IR took in (the instruction shifted).
    [[nodiscard]] uint32_t LastIrShifted() const { return instruction_; }
    // Contents of the general data register.
    [[nodiscard]] uint64_t GeneralRegister() const { return general_; }
    // Contents of the user register (what its last Update-DR took in).
    [[nodiscard]] uint64_t UserRegister() const { return user_; }
    // The configuration register (length 0 when the device has none).
    [[nodiscard]] const LongRegister& ConfigRegister() const { return long_; }
    [[nodiscard]] const ChainDeviceConfig& Config() const { return config_; }
    [[nodiscard]] uint32_t BypassOpcode() const;

private:
    [[nodiscard]] uint32_t SelectedLength() const;
    [[nodiscard]] uint64_t CaptureValue() const;
    // Update-DR: the selected register takes in what was shifted.
    void Update();

    // The selected register's shift stage: the configuration register
    // shifts in place, every other one through drShift_.
    [[nodiscard]] bool ShiftsLong() const { return drSelected_ == DataRegister::kConfig; }

    ChainDeviceConfig config_;
    TapState state_ = TapState::kTestLogicReset;
    uint32_t instruction_ = 0;
    uint32_t irShift_ = 0;
    uint64_t drShift_ = 0;
    uint32_t drShiftLength_ = 1;
    uint64_t general_ = 0;
    uint64_t user_ = 0;
    LongRegister long_;
    // What the last Capture-DR connected.
    DataRegister drSelected_ = DataRegister::kBypass;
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
    // True while every device is in Shift-DR or Shift-IR, where ShiftByte
    // may run eight cycles with TMS low at once.
    [[nodiscard]] bool AllShifting() const;
    // Eight cycles with TMS low: bit j of tdi enters device 0 on cycle j;
    // bit j of the answer is the chain's TDO before cycle j.
    uint8_t ShiftByte(uint8_t tdi);

    // TDO of the last device, as driven now.
    [[nodiscard]] bool Tdo() const;
    [[nodiscard]] size_t Size() const { return devices_.size(); }
    [[nodiscard]] const ChainDevice& Device(size_t index) const { return devices_.at(index); }

private:
    std::vector<ChainDevice> devices_;
    std::vector<bool> inputs_;
};

}  // namespace lp3::sim
