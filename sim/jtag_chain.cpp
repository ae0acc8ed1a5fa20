#include "sim/jtag_chain.h"

// Only for the check that the diagram below agrees with the published one.
#include "protocol/tap.h"

namespace lp3::sim {
namespace {

struct Transition {
    TapState onLow;
    TapState onHigh;
};

// IEEE 1149.1 state diagram, indexed by the state's encoding.
constexpr Transition kTransitions[16] = {
    {TapState::kRunTestIdle, TapState::kTestLogicReset},  // Test-Logic-Reset
    {TapState::kCaptureDr, TapState::kSelectIr},          // Select-DR-Scan
    {TapState::kShiftDr, TapState::kExit1Dr},             // Capture-DR
    {TapState::kShiftDr, TapState::kExit1Dr},             // Shift-DR
    {TapState::kPauseDr, TapState::kUpdateDr},            // Exit1-DR
    {TapState::kPauseDr, TapState::kExit2Dr},             // Pause-DR
    {TapState::kShiftDr, TapState::kUpdateDr},            // Exit2-DR
    {TapState::kRunTestIdle, TapState::kSelectDr},        // Update-DR
    {TapState::kRunTestIdle, TapState::kSelectDr},        // Run-Test/Idle
    {TapState::kCaptureIr, TapState::kTestLogicReset},    // Select-IR-Scan
    {TapState::kShiftIr, TapState::kExit1Ir},             // Capture-IR
    {TapState::kShiftIr, TapState::kExit1Ir},             // Shift-IR
    {TapState::kPauseIr, TapState::kUpdateIr},            // Exit1-IR
    {TapState::kPauseIr, TapState::kExit2Ir},             // Pause-IR
    {TapState::kShiftIr, TapState::kUpdateIr},            // Exit2-IR
    {TapState::kRunTestIdle, TapState::kSelectDr},        // Update-IR
};

// Walking every TMS sequence of up to eight clocks from Test-Logic-Reset
// here and in the published diagram, each state here always meets the same
// published state, and the sixteen meet sixteen different ones: the two
// diagrams are the same but for the encoding.
constexpr bool AgreesWithPublishedDiagram() {
    using protocol::TapState;
    TapState met[16] = {};
    for (uint32_t length = 0; length <= 8; ++length) {
        for (uint32_t bits = 0; bits < (1u << length); ++bits) {
            auto here = static_cast<size_t>(sim::TapState::kTestLogicReset);
            TapState there = TapState::kTestLogicReset;
            for (uint32_t i = 0; i < length; ++i) {
                const bool tms = ((bits >> i) & 1u) != 0;
                here =
                    static_cast<size_t>(tms ? kTransitions[here].onHigh : kTransitions[here].onLow);
                there = protocol::NextTapState(there, tms);
            }
            if (met[here] == TapState::kUnknown) {
                met[here] = there;
            } else if (met[here] != there) {
                return false;
            }
        }
    }
    for (size_t i = 0; i < 16; ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (met[i] == TapState::kUnknown || met[i] == met[j]) {
                return false;
            }
        }
    }
    return met[0] != TapState::kUnknown;
}
static_assert(AgreesWithPublishedDiagram());

constexpr const char* kStateNames[16] = {
    "Test-Logic-Reset", "Select-DR", "Capture-DR",    "Shift-DR",  "Exit1-DR",   "Pause-DR",
    "Exit2-DR",         "Update-DR", "Run-Test/Idle", "Select-IR", "Capture-IR", "Shift-IR",
    "Exit1-IR",         "Pause-IR",  "Exit2-IR",      "Update-IR",
};

uint64_t Mask(uint32_t length) {
    return length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

// Eight shifts of a register of 1..64 bits (bit 0 on TDO): the bits that
// leave, first in bit 0. They are the register's own bits followed by the
// ones coming in, and the register keeps the next length of that stream.
uint8_t ShiftEight(uint64_t* reg, uint32_t length, uint8_t in) {
    const uint64_t r = *reg;
    if (length >= 8) {
        *reg = (r >> 8) | (uint64_t{in} << (length - 8));
        return static_cast<uint8_t>(r);
    }
    *reg = (uint64_t{in} >> (8 - length)) & Mask(length);
    return static_cast<uint8_t>(r | (uint64_t{in} << length));
}

}  // namespace

TapState NextTapState(TapState state, bool tms) {
    const Transition& t = kTransitions[static_cast<size_t>(state) & 15u];
    return tms ? t.onHigh : t.onLow;
}

const char* TapStateName(TapState state) {
    return kStateNames[static_cast<size_t>(state) & 15u];
}

ChainDevice::ChainDevice(const ChainDeviceConfig& config)
    : config_(config), long_(config.configBits) {
    config_.idcode |= 1u;
    AsyncReset();
}

uint32_t ChainDevice::BypassOpcode() const {
    return static_cast<uint32_t>(Mask(config_.irLength));
}

DataRegister ChainDevice::Selected() const {
    if (instruction_ == BypassOpcode()) {
        return DataRegister::kBypass;
    }
    if (config_.hasIdcode && instruction_ == config_.idcodeOpcode) {
        return DataRegister::kIdcode;
    }
    if (config_.configBits != 0 && instruction_ == config_.configOpcode) {
        return DataRegister::kConfig;
    }
    if (config_.userBits != 0 && instruction_ == config_.userOpcode) {
        return DataRegister::kUser;
    }
    return DataRegister::kGeneral;
}

uint32_t ChainDevice::SelectedLength() const {
    switch (Selected()) {
        case DataRegister::kBypass:
            return 1;
        case DataRegister::kIdcode:
            return 32;
        case DataRegister::kConfig:
            return config_.configBits;
        case DataRegister::kUser:
            return config_.userBits;
        case DataRegister::kGeneral:
            break;
    }
    return config_.drLength;
}

uint64_t ChainDevice::CaptureValue() const {
    switch (Selected()) {
        case DataRegister::kBypass:
            return 0;
        case DataRegister::kIdcode:
            return config_.idcode;
        case DataRegister::kUser:
            return user_;
        case DataRegister::kConfig:  // shifts in place, nothing to load
        case DataRegister::kGeneral:
            break;
    }
    return general_;
}

void ChainDevice::AsyncReset() {
    state_ = TapState::kTestLogicReset;
    instruction_ = config_.hasIdcode ? config_.idcodeOpcode : BypassOpcode();
    tdo_ = true;
}

void ChainDevice::Rise(bool tms, bool tdi) {
    switch (state_) {
        case TapState::kCaptureIr:
            // Bit 0 = 1, bit 1 = 0: a scan of the IR finds where each device
            // starts.
            irShift_ = 0x1;
            break;
        case TapState::kShiftIr:
            irShift_ = (irShift_ >> 1) | (static_cast<uint32_t>(tdi) << (config_.irLength - 1));
            break;
        case TapState::kCaptureDr:
            drSelected_ = Selected();
            drShiftLength_ = SelectedLength();
            drShift_ = ShiftsLong() ? 0 : CaptureValue() & Mask(drShiftLength_);
            break;
        case TapState::kShiftDr:
            if (ShiftsLong()) {
                long_.Shift(tdi);
            } else {
                drShift_ = (drShift_ >> 1) | (static_cast<uint64_t>(tdi) << (drShiftLength_ - 1));
            }
            break;
        default:
            break;
    }
    state_ = NextTapState(state_, tms);
}

void ChainDevice::Fall() {
    switch (state_) {
        case TapState::kTestLogicReset:
            instruction_ = config_.hasIdcode ? config_.idcodeOpcode : BypassOpcode();
            break;
        case TapState::kUpdateIr:
            instruction_ = irShift_ & static_cast<uint32_t>(Mask(config_.irLength));
            break;
        case TapState::kUpdateDr:
            Update();
            break;
        default:
            break;
    }
    if (state_ == TapState::kShiftDr) {
        tdo_ = ShiftsLong() ? long_.Front() : (drShift_ & 1u) != 0;
    } else if (state_ == TapState::kShiftIr) {
        tdo_ = (irShift_ & 1u) != 0;
    } else {
        tdo_ = true;  // not driven: the pull-up wins
    }
}

void ChainDevice::Update() {
    lastDrLength_ = drShiftLength_;
    if (ShiftsLong()) {
        // Its first 64 bits stand for it here.
        lastDrShifted_ = 0;
        for (uint32_t i = 0; i < 64 && i < long_.Length(); ++i) {
            lastDrShifted_ |= static_cast<uint64_t>(long_.Bit(i)) << i;
        }
        return;
    }
    lastDrShifted_ = drShift_;
    if (drSelected_ == DataRegister::kGeneral) {
        general_ = drShift_;
    } else if (drSelected_ == DataRegister::kUser) {
        user_ = drShift_;
    }
}

uint8_t ChainDevice::ShiftByte(uint8_t tdi) {
    uint8_t out = 0;
    if (state_ == TapState::kShiftIr) {
        uint64_t ir = irShift_;
        out = ShiftEight(&ir, config_.irLength, tdi);
        irShift_ = static_cast<uint32_t>(ir);
        tdo_ = (irShift_ & 1u) != 0;
    } else if (ShiftsLong()) {
        out = long_.ShiftByte(tdi);
        tdo_ = long_.Front();
    } else {
        out = ShiftEight(&drShift_, drShiftLength_, tdi);
        tdo_ = (drShift_ & 1u) != 0;
    }
    return out;
}

JtagChain::JtagChain(const std::vector<ChainDeviceConfig>& devices) {
    // Each device is built once: a configuration register is allocated
    // here and never again.
    devices_.reserve(devices.size());
    for (const ChainDeviceConfig& d : devices) {
        devices_.emplace_back(d);
    }
    inputs_.resize(devices_.size());
}

void JtagChain::Clock(bool tms, bool tdi) {
    // Every device samples what its neighbour drove before this edge.
    for (size_t i = 0; i < devices_.size(); ++i) {
        inputs_[i] = i == 0 ? tdi : devices_[i - 1].Tdo();
    }
    for (size_t i = 0; i < devices_.size(); ++i) {
        devices_[i].Rise(tms, inputs_[i]);
    }
    for (ChainDevice& d : devices_) {
        d.Fall();
    }
}

void JtagChain::AsyncReset() {
    for (ChainDevice& d : devices_) {
        d.AsyncReset();
    }
}

bool JtagChain::AllShifting() const {
    for (const ChainDevice& d : devices_) {
        if (!d.Shifting()) {
            return false;
        }
    }
    return !devices_.empty();
}

uint8_t JtagChain::ShiftByte(uint8_t tdi) {
    // Each device's output over the eight cycles is the next one's input.
    uint8_t bits = tdi;
    for (ChainDevice& d : devices_) {
        bits = d.ShiftByte(bits);
    }
    return bits;
}

bool JtagChain::Tdo() const {
    return devices_.empty() ? true : devices_.back().Tdo();
}

}  // namespace lp3::sim
