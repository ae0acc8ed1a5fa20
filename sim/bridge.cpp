#include "sim/bridge.h"

#include <algorithm>
#include <bit>

#include "sim/mpsse_opcodes.h"

namespace lp3::sim {
namespace {

constexpr uint16_t kTck = 0x0001;
constexpr uint16_t kTdi = 0x0002;
constexpr uint16_t kTdo = 0x0004;
constexpr uint16_t kTms = 0x0008;
constexpr unsigned kGpiol1Bit = 5;
constexpr unsigned kReturnClockBit = 7;  // GPIOL3
constexpr unsigned kHistory = 64;        // bits of tdoHistory_, beyond any link delay

constexpr uint8_t kBadCommand = 0xFA;

uint16_t Bit(unsigned bit) {
    return static_cast<uint16_t>(1u << bit);
}

uint8_t Reverse(uint8_t b) {
    b = static_cast<uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    return static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

}  // namespace

Bridge::Bridge(const BoardConfig& config) : config_(config), chain_(config.devices) {
    config_.linkDelay = std::min(config_.linkDelay, kMaxLinkDelay);
    targetAbsent_ = !config_.targetPresent;
    noReturnClock_ = !config_.returnClock;
    cableDisconnect_ = config_.cableDisconnect;
    clockFail_ = config_.clockFail;
    powerLossIndicator_ = config_.powerLoss;
    divideBy5_ = config_.divideBy5;
    // The latch strobe comes up at its resting level: power-up is no edge.
    // A strobe already high at power-up began its pulse with ALTERNATE_IO
    // as the lines hold it now.
    strobeHigh_ = SignalFromLines(Signal::kPowerLossReset);
    strobeAlternate_ = AlternateIo();
    BoardUpdate();
}

// ---------------------------------------------------------------------------
// The channel as the bus drives it.

void Bridge::Reset() {
    tx_.Clear(nanos_);
    stopped_ = false;
    stopAtCycle_.reset();
    SetBitMode(0, 0);
}

void Bridge::PurgeAnswers() {
    tx_.Clear(nanos_);
}

void Bridge::PurgeCommands() {
    pending_.clear();
    progress_ = {};
    stalled_ = false;
}

void Bridge::SetBitMode(uint8_t mask, uint8_t mode) {
    bitMask_ = mask;
    pending_.clear();
    progress_ = {};
    stalled_ = false;
    // Entering MPSSE starts the engine afresh; the lines keep what they were
    // set to until the first set-bits command. The divider keeps its state:
    // only 0x8A and 0x8B change it.
    adaptive_ = false;
    internalLoopback_ = false;
    threePhase_ = false;
    waitingOnIo_ = false;
    divisor_ = 0;
    if (mode == 0) {
        value_ = 0;
        direction_ = 0;
    }
    bitMode_ = mode;
    BoardUpdate();
}

void Bridge::Write(const uint8_t* data, size_t n) {
    if (!InMpsse() || stopped_ || data == nullptr || n == 0) {
        return;
    }
    pending_.insert(pending_.end(), data, data + n);
    Run();
}

size_t Bridge::Read(uint8_t* out, size_t n) {
    return tx_.Read(out, n);
}

void Bridge::TakeSent(uint64_t nowNanos, uint8_t latencyMs, std::vector<SentPacket>* out) {
    constexpr uint64_t kNanosPerMilli = 1000000;
    const uint64_t period = std::max<uint8_t>(latencyMs, 1) * kNanosPerMilli;
    tx_.TakeSent(nowNanos, period, HighSpeed() ? kHighSpeedPacketData : kFullSpeedPacketData, out);
}

void Bridge::ScheduleStop(uint64_t cycles) {
    if (cycles == 0) {
        stopped_ = true;
        return;
    }
    stopAtCycle_ = cycles_ + cycles;
}

void Bridge::Advance(uint64_t nanos) {
    nanos_ += nanos;
}

// ---------------------------------------------------------------------------
// Clock.

uint32_t Bridge::MasterHz() const {
    if (!HighSpeed()) {
        return 12000000;
    }
    return divideBy5_ ? 12000000 : 60000000;
}

double Bridge::TckHz() const {
    return static_cast<double>(MasterHz()) / ((1.0 + divisor_) * 2.0);
}

// ---------------------------------------------------------------------------
// Command processing.

OpcodeKind Bridge::Kind(uint8_t op) const {
    // The strict setting also refuses what the chip would take but the
    // component never sends, so that a stray opcode shows at once.
    if (config_.strictOpcodes && !ComponentOpcode(op)) {
        return OpcodeKind::kBad;
    }
    return ChipOpcode(config_.deviceType, op);
}

bool Bridge::CarriesShift(uint8_t op) const {
    return Kind(op) == OpcodeKind::kShift;
}

bool Bridge::ClocksCommand(uint8_t op) const {
    switch (Kind(op)) {
        case OpcodeKind::kShift:
        case OpcodeKind::kClockBits:
        case OpcodeKind::kClockBytes:
        case OpcodeKind::kClockBytesUntilHigh:
        case OpcodeKind::kClockBytesUntilLow:
            return true;
        default:
            return false;
    }
}

size_t Bridge::CommandLength(size_t at) const {
    const uint8_t op = pending_[at];
    const OpcodeKind kind = Kind(op);
    const size_t header = HeaderLength(kind, op);
    // Only a byte shift that writes TDI carries data after its header.
    const bool byteData =
        kind == OpcodeKind::kShift && (op & (kShiftBits | kShiftTms)) == 0 && (op & kShiftTdi) != 0;
    if (!byteData || pending_.size() - at < header) {
        return header;
    }
    return header + 1 +
           (static_cast<size_t>(pending_[at + 1]) | (static_cast<size_t>(pending_[at + 2]) << 8));
}

std::optional<bool> Bridge::WaitLevel(uint8_t op) const {
    switch (Kind(op)) {
        case OpcodeKind::kWaitHigh:
        case OpcodeKind::kClockWaitHigh:
        case OpcodeKind::kClockBytesUntilHigh:
            return true;
        case OpcodeKind::kWaitLow:
        case OpcodeKind::kClockWaitLow:
        case OpcodeKind::kClockBytesUntilLow:
            return false;
        default:
            return std::nullopt;
    }
}

bool Bridge::Gpiol1() const {
    return LineLevel(kGpiol1Bit);
}

void Bridge::Run() {
    if (running_) {
        return;
    }
    running_ = true;
    size_t at = 0;
    while (at < pending_.size() && !stopped_) {
        const size_t need = CommandLength(at);
        if (pending_.size() - at < need) {
            break;  // the rest of the command comes with the next write
        }
        const uint8_t* cmd = &pending_[at];
        const std::optional<bool> level = WaitLevel(cmd[0]);
        waitingOnIo_ = level && !ClocksCommand(cmd[0]) && Gpiol1() != *level;
        if (waitingOnIo_) {
            break;  // the commands behind it wait for GPIOL1's level
        }
        if (ClocksCommand(cmd[0])) {
            if (!Clock(cmd)) {
                break;  // waits at the cycle it reached
            }
        } else {
            Execute(cmd);
        }
        at += need;
    }
    if (stopped_) {
        // Gone from the bus: what was still to run never runs.
        pending_.clear();
        progress_ = {};
    } else {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    running_ = false;
}

Bridge::ClockPlan Bridge::PlanOf(const uint8_t* cmd) const {
    const uint8_t op = cmd[0];
    ClockPlan plan;
    if (!CarriesShift(op)) {
        // 0x8E: 1..8 cycles, 0x8F/0x9C/0x9D: 8 cycles per count, no data;
        // 0x9C/0x9D stop early once GPIOL1 is at their level.
        plan.cycles = Kind(op) == OpcodeKind::kClockBits
                          ? std::min<uint64_t>(cmd[1], 7) + 1
                          : 8 * (1 + (static_cast<uint64_t>(cmd[1]) | (cmd[2] << 8)));
        plan.until = WaitLevel(op);
        return plan;
    }
    plan.read = (op & kShiftRead) != 0;
    if ((op & kShiftTms) != 0) {
        // Bit 7 of the data byte sits on TDI for the whole run, so a TMS run
        // clocks at most seven bits, LSB first.
        plan.tms = true;
        plan.cycles = std::min<unsigned>(cmd[1], 6) + 1;
        plan.group = static_cast<unsigned>(plan.cycles);
        return plan;
    }
    plan.lsbFirst = (op & kShiftLsb) != 0;
    if ((op & kShiftBits) != 0) {
        // Lengths above 7 still clock at most one byte.
        plan.cycles = std::min<unsigned>(cmd[1], 7) + 1;
        plan.group = static_cast<unsigned>(plan.cycles);
        return plan;
    }
    plan.cycles = 8 * (1 + (static_cast<uint64_t>(cmd[1]) | (static_cast<uint64_t>(cmd[2]) << 8)));
    return plan;
}

void Bridge::CycleLines(const uint8_t* cmd, const ClockPlan& plan, uint64_t i, bool* tdi,
                        bool* tms) const {
    const uint8_t op = cmd[0];
    // Lines a command does not drive hold their level.
    *tdi = (value_ & kTdi) != 0;
    *tms = (value_ & kTms) != 0;
    if (!CarriesShift(op)) {
        return;
    }
    if (plan.tms) {
        *tdi = (cmd[2] & 0x80) != 0;
        *tms = ((cmd[2] >> i) & 1u) != 0;
        return;
    }
    if ((op & kShiftTdi) == 0) {
        return;
    }
    // LSB first: data from bit 0 up; MSB first: from bit 7 down.
    const unsigned j = static_cast<unsigned>(i % plan.group);
    const uint8_t data = (op & kShiftBits) != 0 ? cmd[2] : cmd[3 + i / 8];
    *tdi = ((data >> (plan.lsbFirst ? j : 7 - j)) & 1u) != 0;
}

bool Bridge::FastShiftAllowed(const uint8_t* cmd) const {
    // Whole bytes only, and only while nothing can happen between two
    // cycles: no waveform observer, no fault or stop due at a cycle, no
    // clock to wait for, and the plain path from TDI through the chain to
    // TDO. Anything else takes the cycle-by-cycle path.
    const bool tmsHigh = SeenLevel(kTms, (value_ & kTms) != 0);
    const bool bytes = (cmd[0] & (kShiftBits | kShiftTms)) == 0;
    return CarriesShift(cmd[0]) && bytes && progress_.done % 8 == 0 && !observer_ &&
           scheduled_.empty() && !stopAtCycle_ && !stopped_ && (!adaptive_ || ReturnClockWorks()) &&
           (direction_ & kTck) != 0 && !tmsHigh && (direction_ & kTdo) == 0 && !internalLoopback_ &&
           !latch_.loopback && TargetReachable() && !testReset_ && chain_.AllShifting();
}

void Bridge::FastShift(const uint8_t* cmd, const ClockPlan& plan) {
    const uint8_t op = cmd[0];
    const bool tdiDriven = (direction_ & kTdi) != 0;
    const bool held = (value_ & kTdi) != 0;
    const uint64_t step = static_cast<uint64_t>(2) * (1 + divisor_) * 1000000000ull;
    bool lastTdi = held;
    stalled_ = false;
    while (progress_.done < plan.cycles) {
        const size_t k = static_cast<size_t>(progress_.done / 8);
        // The byte's bits in the order they go out, first in bit 0.
        uint8_t out = (op & kShiftTdi) != 0 ? cmd[3 + k] : (held ? 0xFF : 0x00);
        if (!plan.lsbFirst) {
            out = Reverse(out);
        }
        lastTdi = (out & 0x80) != 0;
        const uint8_t fresh = chain_.ShiftByte(tdiDriven ? out : 0xFF);
        // The eight new bits into the history, then the eight the bridge
        // samples, the link delay earlier (the history's first bits are
        // ones, as before the first cycle).
        const unsigned at = static_cast<unsigned>(cycles_ % kHistory);
        tdoHistory_ = (tdoHistory_ & ~std::rotl(uint64_t{0xFF}, static_cast<int>(at))) |
                      std::rotl(uint64_t{fresh}, static_cast<int>(at));
        const uint64_t from = (cycles_ - config_.linkDelay) % kHistory;
        const auto samples = static_cast<uint8_t>(std::rotr(tdoHistory_, static_cast<int>(from)));
        cycles_ += 8;
        // Eight periods at once come to the same nanoseconds as eight steps.
        remainder_ += 8 * step;
        nanos_ += remainder_ / MasterHz();
        remainder_ %= MasterHz();
        progress_.done += 8;
        if (plan.read) {
            Answer(plan.lsbFirst ? samples : Reverse(samples));
        }
    }
    value_ = static_cast<uint16_t>((value_ & ~kTdi) | (lastTdi ? kTdi : 0));
}

bool Bridge::Clock(const uint8_t* cmd) {
    const ClockPlan plan = PlanOf(cmd);
    if (FastShiftAllowed(cmd)) {
        FastShift(cmd, plan);
    }
    while (progress_.done < plan.cycles) {
        if (stopped_) {
            return false;
        }
        if (plan.until && Gpiol1() == *plan.until) {
            break;
        }
        if (adaptive_ && !ReturnClockWorks()) {
            stalled_ = true;  // waits for a returned clock edge
            return false;
        }
        stalled_ = false;
        bool tdi = false;
        bool tms = false;
        CycleLines(cmd, plan, progress_.done, &tdi, &tms);
        const bool sample = Cycle(tdi, tms);
        // LSB first (and TMS runs) the samples come in from the top of the
        // answer byte, MSB first from the bottom; a full byte reads the same
        // either way round.
        progress_.in = plan.lsbFirst
                           ? static_cast<uint8_t>((progress_.in >> 1) | (sample ? 0x80 : 0))
                           : static_cast<uint8_t>((progress_.in << 1) | (sample ? 1 : 0));
        ++progress_.done;
        if (plan.read && progress_.done % plan.group == 0) {
            Answer(progress_.in);
            progress_.in = 0;
        }
    }
    progress_ = {};
    return true;
}

void Bridge::Execute(const uint8_t* cmd) {
    const uint8_t op = cmd[0];
    switch (Kind(op)) {
        case OpcodeKind::kSetLow:
        case OpcodeKind::kSetHigh:
            SetByte(op == 0x82, cmd[1], cmd[2]);
            return;
        case OpcodeKind::kReadLow:
            Answer(static_cast<uint8_t>(LineLevels() & 0xFF));
            return;
        case OpcodeKind::kReadHigh:
            Answer(static_cast<uint8_t>(LineLevels() >> 8));
            return;
        case OpcodeKind::kLoopbackOn:
        case OpcodeKind::kLoopbackOff:
            internalLoopback_ = op == 0x84;
            return;
        case OpcodeKind::kDivisor:
            divisor_ = static_cast<uint16_t>(cmd[1] | (cmd[2] << 8));
            return;
        case OpcodeKind::kSendImmediate:
            tx_.MarkSendImmediate(nanos_);
            return;
        case OpcodeKind::kDivideBy5Off:
        case OpcodeKind::kDivideBy5On:
            divideBy5_ = op == 0x8B;
            return;
        case OpcodeKind::kThreePhaseOn:
        case OpcodeKind::kThreePhaseOff:
            threePhase_ = op == 0x8C;
            return;
        case OpcodeKind::kAdaptiveOn:
        case OpcodeKind::kAdaptiveOff:
            adaptive_ = op == 0x96;
            return;
        case OpcodeKind::kWaitHigh:
        case OpcodeKind::kWaitLow:
        case OpcodeKind::kClockWaitHigh:
        case OpcodeKind::kClockWaitLow:
            return;  // Run held it until GPIOL1 reached the level
        default:
            Bad(op);
            return;
    }
}

void Bridge::Bad(uint8_t op) {
    Answer(kBadCommand);
    Answer(op);
}

void Bridge::SetByte(bool high, uint8_t value, uint8_t direction) {
    const unsigned shift = high ? 8 : 0;
    const uint16_t mask = static_cast<uint16_t>(0xFF << shift);
    value_ = static_cast<uint16_t>((value_ & ~mask) | (value << shift));
    direction_ =
        static_cast<uint16_t>(((direction_ & ~mask) | (direction << shift)) & UsableLines());
    BoardUpdate();
}

// ---------------------------------------------------------------------------
// One TCK cycle.

bool Bridge::TckLevel() const {
    return (direction_ & kTck) != 0 && (tckHigh_ || (value_ & kTck));
}

bool Bridge::ProbeTdo(bool tdi) const {
    if (latch_.loopback) {
        return tdi;
    }
    if (!TargetReachable()) {
        return true;  // the probe's pull-up
    }
    return chain_.Tdo();
}

bool Bridge::DelayedTdo(uint64_t cycle, bool fresh) const {
    const uint32_t delay = config_.linkDelay;
    if (delay == 0) {
        return fresh;
    }
    return cycle >= delay ? ((tdoHistory_ >> ((cycle - delay) % kHistory)) & 1u) != 0 : true;
}

bool Bridge::Cycle(bool tdi, bool tms) {
    // Falling edge before the cycle: TDI and TMS take their new levels.
    value_ = static_cast<uint16_t>((value_ & ~(kTdi | kTms)) | (tdi ? kTdi : 0) | (tms ? kTms : 0));
    const bool tdiSeen = SeenLevel(kTdi, tdi);
    const bool tmsSeen = SeenLevel(kTms, tms);
    const bool clocking = (direction_ & kTck) != 0;

    // Rising edge: the bridge samples what the probe put out delay cycles ago.
    const bool fresh = ProbeTdo(tdiSeen);
    const uint64_t bit = uint64_t{1} << (cycles_ % kHistory);
    tdoHistory_ = fresh ? tdoHistory_ | bit : tdoHistory_ & ~bit;
    bool sample = DelayedTdo(cycles_, fresh);
    if ((direction_ & kTdo) != 0) {
        sample = (value_ & kTdo) != 0;  // a driven TDO line reads itself
    }
    if (internalLoopback_) {
        sample = tdi;  // TDI is read back inside the chip, not at the pins
    }
    const uint64_t half = PeriodNanos() / 2;
    nanos_ += half;
    tckHigh_ = clocking;
    NotifyLines();
    if (clocking && TargetReachable() && !testReset_) {
        chain_.Clock(tmsSeen, tdiSeen);
        NotifyTap();  // the state moved at this rising edge
    }
    AdvancePeriod();
    nanos_ -= half;
    tckHigh_ = false;
    ++cycles_;
    NotifyLines();
    Tick();
    return sample;
}

uint64_t Bridge::PeriodNanos() const {
    return static_cast<uint64_t>(2) * (1 + divisor_) * 1000000000ull / MasterHz();
}

void Bridge::AdvancePeriod() {
    // Exact in the long run: the fraction of a nanosecond is carried.
    remainder_ += static_cast<uint64_t>(2) * (1 + divisor_) * 1000000000ull;
    nanos_ += remainder_ / MasterHz();
    remainder_ %= MasterHz();
}

void Bridge::Tick() {
    if (stopAtCycle_ && cycles_ >= *stopAtCycle_) {
        stopAtCycle_.reset();
        stopped_ = true;
    }
    for (size_t i = 0; i < scheduled_.size();) {
        if (scheduled_[i].atCycle <= cycles_) {
            const Fault fault = scheduled_[i].fault;
            scheduled_.erase(scheduled_.begin() + static_cast<std::ptrdiff_t>(i));
            RaiseFault(fault);
        } else {
            ++i;
        }
    }
}

bool Bridge::TargetReachable() const {
    return !targetAbsent_ && !cableDisconnect_ && !latch_.isolate;
}

bool Bridge::ReturnClockWorks() const {
    return !noReturnClock_ && TargetReachable() && (direction_ & kTck) != 0 &&
           (direction_ & Bit(kReturnClockBit)) == 0;
}

// ---------------------------------------------------------------------------
// The board.

bool Bridge::SeenLevel(uint16_t line, bool level) const {
    return (direction_ & line) == 0 || level;
}

bool Bridge::RestingLevel(unsigned bit) const {
    if (!config_.latchLinesHeld) {
        return true;
    }
    for (const LineFunction* f : {&config_.gpio[bit], &config_.apio[bit]}) {
        if (f->kind == LineFunction::Kind::kSignal &&
            (f->signal == Signal::kAlternateIo || f->signal == Signal::kPowerLossReset)) {
            return f->activeLow;
        }
    }
    return true;
}

bool Bridge::OutputLevel(unsigned bit) const {
    if ((direction_ & Bit(bit)) == 0) {
        return RestingLevel(bit);
    }
    return (value_ & Bit(bit)) != 0;
}

const LineFunction* Bridge::ServedFunction(unsigned bit, bool alternate) const {
    const LineFunction& g = config_.gpio[bit];
    const LineFunction& a = config_.apio[bit];
    const bool hasG = g.kind == LineFunction::Kind::kSignal;
    const bool hasA = a.kind == LineFunction::Kind::kSignal;
    if (hasG && hasA) {
        return alternate ? &a : &g;
    }
    if (hasG) {
        return &g;
    }
    return hasA ? &a : nullptr;
}

bool Bridge::SignalFromLines(Signal signal) const {
    bool asserted = false;
    for (unsigned bit = 4; bit < 16; ++bit) {
        if ((UsableLines() & Bit(bit)) == 0) {
            continue;
        }
        for (const LineFunction* f : {&config_.gpio[bit], &config_.apio[bit]}) {
            if (f->kind == LineFunction::Kind::kSignal && f->signal == signal) {
                asserted = asserted || (OutputLevel(bit) != f->activeLow);
            }
        }
    }
    return asserted;
}

bool Bridge::AlternateIo() const {
    return SignalFromLines(Signal::kAlternateIo);
}

bool Bridge::HeldSignal(Signal signal, bool alternate, bool held) const {
    bool served = false;
    bool asserted = false;
    for (unsigned bit = 4; bit < 16; ++bit) {
        if ((UsableLines() & Bit(bit)) == 0) {
            continue;
        }
        const LineFunction* f = ServedFunction(bit, alternate);
        if (f != nullptr && f->signal == signal) {
            served = true;
            asserted = asserted || (OutputLevel(bit) != f->activeLow);
        }
    }
    return served ? asserted : held;
}

uint8_t Bridge::TapIndex() const {
    return chain_.Size() == 0 ? 0 : static_cast<uint8_t>(chain_.Device(0).State());
}

int Bridge::StatusBank() const {
    if (!AlternateIo() || !SignalFromLines(Signal::kEmuPinEnable)) {
        return -1;
    }
    const int bit1 = SignalFromLines(Signal::kEmuPin1) ? 0 : 2;
    const int bit0 = SignalFromLines(Signal::kEmuPin0) ? 0 : 1;
    return bit1 | bit0;
}

bool Bridge::StatusValue(unsigned index) const {
    const uint8_t tap = TapIndex();
    switch (StatusBank()) {
        case 1:
            return ((tap >> index) & 1u) != 0;
        case 2: {
            const bool bits[3] = {latch_.clockFailEnable, latch_.loopback, latch_.isolate};
            return bits[index];
        }
        case 3: {
            const bool bits[3] = {systemReset_, !targetAbsent_ && !cableDisconnect_,
                                  (tap & 8u) != 0};
            return bits[index];
        }
        default:
            return false;
    }
}

bool Bridge::InputSignalValue(Signal signal) const {
    switch (signal) {
        case Signal::kClockFailDetect:
            return clockFail_ && latch_.clockFailEnable;
        case Signal::kPowerLossDetect:
            return powerLossIndicator_;
        case Signal::kCableDisconnect:
            return cableDisconnect_;
        case Signal::kAdaptiveClock:
            return ReturnClockWorks() && TckLevel();
        case Signal::kStatus0:
            return StatusValue(0);
        case Signal::kStatus1:
            return StatusValue(1);
        case Signal::kStatus2:
            return StatusValue(2);
        default:
            return false;
    }
}

uint16_t Bridge::BoardDrive() const {
    uint16_t drive = 0;
    const bool alternate = AlternateIo();
    for (unsigned bit = 4; bit < 16; ++bit) {
        const LineFunction* f = ServedFunction(bit, alternate);
        if (f != nullptr && IsBoardInput(f->signal) &&
            InputSignalValue(f->signal) != f->activeLow) {
            drive = static_cast<uint16_t>(drive | Bit(bit));
        }
    }
    if (ReturnClockWorks()) {
        // The target's returned clock follows TCK on GPIOL3.
        drive = static_cast<uint16_t>((drive & ~Bit(kReturnClockBit)) |
                                      (TckLevel() ? Bit(kReturnClockBit) : 0));
    }
    const bool tdiSeen = SeenLevel(kTdi, (value_ & kTdi) != 0);
    if (DelayedTdo(cycles_, ProbeTdo(tdiSeen))) {
        drive = static_cast<uint16_t>(drive | kTdo);
    }
    return drive;
}

uint16_t Bridge::BoardDriven() const {
    uint16_t driven = kTdo;
    const bool alternate = AlternateIo();
    for (unsigned bit = 4; bit < 16; ++bit) {
        const LineFunction* f = ServedFunction(bit, alternate);
        if (f != nullptr && IsBoardInput(f->signal)) {
            driven = static_cast<uint16_t>(driven | Bit(bit));
        }
    }
    if (ReturnClockWorks()) {
        driven = static_cast<uint16_t>(driven | Bit(kReturnClockBit));
    }
    return driven;
}

uint16_t Bridge::LineLevels() const {
    // A line neither the bridge nor the board drives sits at its resting
    // level.
    uint16_t resting = 0x000F;  // the JTAG lines float up on the bridge's pull-ups
    for (unsigned bit = 4; bit < 16; ++bit) {
        resting = static_cast<uint16_t>(resting | (RestingLevel(bit) ? Bit(bit) : 0));
    }
    const uint16_t board = static_cast<uint16_t>(BoardDrive() | (resting & ~BoardDriven()));
    uint16_t levels = static_cast<uint16_t>((value_ & direction_) | (board & ~direction_));
    if ((direction_ & kTck) != 0) {
        levels = static_cast<uint16_t>((levels & ~kTck) | (TckLevel() ? kTck : 0));
    }
    return static_cast<uint16_t>(levels & UsableLines());
}

void Bridge::BoardUpdate() {
    const bool alternate = AlternateIo();
    testReset_ = HeldSignal(Signal::kTrstN, alternate, testReset_);
    systemReset_ = HeldSignal(Signal::kSrstN, alternate, systemReset_);
    dot7Bypass_ = HeldSignal(Signal::kDot7Bypass, alternate, dot7Bypass_);
    emuAtTarget_[0] = HeldSignal(Signal::kEmuPin0, alternate, emuAtTarget_[0]);
    emuAtTarget_[1] = HeldSignal(Signal::kEmuPin1, alternate, emuAtTarget_[1]);
    emuAtTarget_[2] = HeldSignal(Signal::kEmuPinEnable, alternate, emuAtTarget_[2]);

    // The power-loss reset line doubles as the latch strobe: with the
    // alternate interface selected its rising edge takes the latch bits,
    // otherwise a complete pulse clears the power-loss indicator.
    const bool strobe = SignalFromLines(Signal::kPowerLossReset);
    if (strobe && !strobeHigh_) {
        strobeAlternate_ = alternate;
        if (alternate) {
            latch_.clockFailEnable = SignalFromLines(Signal::kClockFailEnable);
            latch_.loopback = SignalFromLines(Signal::kJtagLoopback);
            latch_.isolate = SignalFromLines(Signal::kJtagIsolate);
        }
    } else if (!strobe && strobeHigh_ && !strobeAlternate_) {
        powerLossIndicator_ = false;
    }
    strobeHigh_ = strobe;
    if (powerLost_) {
        powerLossIndicator_ = true;
    }
    if (testReset_ && TargetReachable()) {
        chain_.AsyncReset();
        NotifyTap();
    }
    NotifyLines();
}

void Bridge::SetTapObserver(TapObserver observer) {
    tapObserver_ = std::move(observer);
    if (tapObserver_ && chain_.Size() > 0) {
        tapReported_ = chain_.Device(0).State();
        tapObserver_(nanos_, tapReported_);
    }
}

void Bridge::NotifyTap() {
    if (!tapObserver_ || chain_.Size() == 0) {
        return;
    }
    const TapState now = chain_.Device(0).State();
    if (now != tapReported_) {
        tapReported_ = now;
        tapObserver_(nanos_, now);
    }
}

void Bridge::NotifyLines() {
    if (observer_) {
        observer_(nanos_, LineLevels(), direction_);
    }
}

// ---------------------------------------------------------------------------
// Faults.

void Bridge::SetFault(Fault fault, bool on) {
    switch (fault) {
        case Fault::kCableDisconnect:
            cableDisconnect_ = on;
            break;
        case Fault::kPowerLoss:
            powerLost_ = on;
            break;
        case Fault::kClockFail:
            clockFail_ = on;
            break;
        case Fault::kTargetAbsent:
            targetAbsent_ = on;
            break;
        case Fault::kNoReturnClock:
            noReturnClock_ = on;
            break;
    }
    BoardUpdate();
    Run();  // a stalled engine may go on now
}

void Bridge::RaiseFault(Fault fault) {
    SetFault(fault, true);
}

void Bridge::ClearFault(Fault fault) {
    SetFault(fault, false);
}

bool Bridge::FaultActive(Fault fault) const {
    switch (fault) {
        case Fault::kCableDisconnect:
            return cableDisconnect_;
        case Fault::kPowerLoss:
            return powerLost_;
        case Fault::kClockFail:
            return clockFail_;
        case Fault::kTargetAbsent:
            return targetAbsent_;
        case Fault::kNoReturnClock:
            return noReturnClock_;
    }
    return false;
}

void Bridge::ScheduleFault(Fault fault, uint64_t cycles) {
    if (cycles == 0) {
        RaiseFault(fault);
        return;
    }
    scheduled_.push_back({fault, cycles_ + cycles});
}

}  // namespace lp3::sim
