#include "tools/trace_decode.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>

#include "protocol/clock.h"
#include "protocol/mpsse.h"
#include "tools/frequency.h"

namespace lp3::tool {

namespace {

// ---- small texts ----

std::string HexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string ByteList(const uint8_t* bytes, size_t count) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%s%02x", i == 0 ? "" : " ", bytes[i]);
        text += byte;
    }
    return text;
}

// "0b011": the bits as a binary number, the first clocked rightmost.
std::string BinaryText(const Bits& bits) {
    std::string text = "0b";
    for (size_t i = bits.size(); i-- > 0;) {
        text += bits[i] != 0 ? '1' : '0';
    }
    return text;
}

std::string Plural(uint64_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

void Put(std::string* out, const std::string& text) {
    *out += "    ";
    *out += text;
    *out += '\n';
}

// ---- the command set ----

const char* Edge(bool negative) {
    return negative ? "-ve" : "+ve";
}

std::string ShiftName(uint8_t op) {
    const bool out = (op & (mpsse::kShiftTdi | mpsse::kShiftTms)) != 0;
    const bool in = (op & mpsse::kShiftRead) != 0;
    std::string name = (op & mpsse::kShiftTms) != 0    ? "TMS"
                       : (op & mpsse::kShiftBits) != 0 ? "clock bits"
                                                       : "clock bytes";
    if (out && in) {
        name += std::string(" out+in ") + Edge((op & mpsse::kShiftOutNegative) != 0) + "/" +
                Edge((op & mpsse::kShiftInNegative) != 0);
    } else if (out) {
        name += std::string(" out ") + Edge((op & mpsse::kShiftOutNegative) != 0);
    } else {
        name += std::string(" in ") + Edge((op & mpsse::kShiftInNegative) != 0);
    }
    if ((op & mpsse::kShiftTms) == 0) {
        name += (op & mpsse::kShiftLsbFirst) != 0 ? " LSB first" : " MSB first";
    }
    return name;
}

// The whole length of the command at bytes[0]; 0 when more bytes are needed.
size_t CommandLength(const uint8_t* bytes, size_t available) {
    const uint8_t op = bytes[0];
    size_t length = mpsse::CommandHeaderLength(op);
    if (mpsse::IsShiftOpcode(op) && (op & mpsse::kShiftBits) == 0) {
        if (available < length) {
            return 0;
        }
        if ((op & mpsse::kShiftTdi) != 0) {
            length += 1 + (bytes[1] | (bytes[2] << 8));
        }
    }
    return length <= available ? length : 0;
}

// ---- the TAP and the scans ----

bool IsShift(TapState state) {
    return state == TapState::kShiftDr || state == TapState::kShiftIr;
}

Scan* ScanBySerial(EngineTrack* engine, uint64_t serial) {
    if (serial < engine->firstScan || serial - engine->firstScan >= engine->scans.size()) {
        return nullptr;
    }
    return &engine->scans[serial - engine->firstScan];
}

std::string ScanText(const Scan& scan) {
    std::string text = std::string(scan.ir ? "IR" : "DR") + " scan " +
                       (scan.lengthKnown ? "" : "of unknown length, at least ") +
                       Plural(scan.tdi.size(), "bit") + ": TDI 0x" + HexFromBits(scan.tdi);
    const auto read = static_cast<size_t>(std::count(scan.tdoRead.begin(), scan.tdoRead.end(), 1));
    if (read == scan.tdo.size()) {
        text += ", TDO 0x" + HexFromBits(scan.tdo);
    } else if (read == 0) {
        text += ", TDO not read";
    } else {
        text += ", TDO (" + std::to_string(read) + " bits read, the others shown 0) 0x" +
                HexFromBits(scan.tdo);
    }
    if (scan.notKept != 0) {
        text += " (and " + Plural(scan.notKept, "bit") + " more, not kept)";
    }
    if (std::string_view(scan.end) != "Update-DR" && std::string_view(scan.end) != "Update-IR") {
        text += std::string(" (ended by ") + scan.end + ")";
    }
    return text;
}

// A DR scan's TDO while reset's instructions hold: each device gives a
// 32-bit IDCODE (bit 0 a one) or a BYPASS zero, nearest TDO first, until
// the ones that fill the scan past the chain.
std::string DevicesText(const Scan& scan) {
    constexpr size_t kMostDevices = 64;
    const Bits& bits = scan.tdo;
    std::string text = "read after reset, nearest TDO first:";
    size_t devices = 0;
    size_t i = 0;
    for (; i < bits.size() && devices < kMostDevices; ++devices) {
        if (bits[i] == 0) {
            text += devices == 0 ? " BYPASS" : ", BYPASS";
            ++i;
            continue;
        }
        if (i + 32 > bits.size()) {
            break;
        }
        const uint32_t word = ValueAt(bits, i, 32);
        if (word == UINT32_MAX) {
            return text + (devices == 0 ? " ones" : ", then ones");
        }
        char id[32];
        std::snprintf(id, sizeof id, "%sIDCODE 0x%08X", devices == 0 ? " " : ", ", word);
        text += id;
        i += 32;
    }
    if (i < bits.size()) {
        text += devices == 0 ? " " : ", ";
        text += "then " + Plural(bits.size() - i, "bit") + " not read as devices";
    }
    return text;
}

// Scans closed and answered are printed, in the order they were made.
void FlushScans(EngineTrack* engine, std::string* out) {
    while (!engine->scans.empty() && engine->scans.front().closed &&
           engine->scans.front().answersWaiting == 0) {
        const Scan& scan = engine->scans.front();
        if (!scan.tdi.empty()) {
            Put(out, ScanText(scan));
        }
        const bool allRead =
            std::find(scan.tdoRead.begin(), scan.tdoRead.end(), 0) == scan.tdoRead.end();
        if (scan.afterReset && !scan.tdo.empty() && allRead && scan.lengthKnown) {
            Put(out, "  " + DevicesText(scan));
        }
        engine->scans.pop_front();
        ++engine->firstScan;
    }
}

void CloseScan(EngineTrack* engine, const char* end) {
    if (engine->scanOpen && !engine->scans.empty()) {
        engine->scans.back().closed = true;
        engine->scans.back().end = end;
    }
    engine->scanOpen = false;
}

// Where one clocked bit went: the scan's serial and place, when it went to one.
struct Placed {
    bool inScan = false;
    uint64_t scan = 0;
    uint32_t at = 0;
};

// The bits a scan keeps; past them it only counts, so that a trace of
// long scans decodes in bounded time and memory.
constexpr size_t kScanBitsKept = size_t{1} << 16;

// A bit into the open scan, while it has room.
Placed ShiftIn(EngineTrack* engine, uint8_t tdi) {
    Scan& scan = engine->scans.back();
    if (scan.tdi.size() >= kScanBitsKept) {
        ++scan.notKept;
        return Placed{};
    }
    const Placed placed{true, engine->firstScan + engine->scans.size() - 1,
                        static_cast<uint32_t>(scan.tdi.size())};
    scan.tdi.push_back(tdi);
    scan.tdo.push_back(0);
    scan.tdoRead.push_back(0);
    return placed;
}

// One TCK edge with the given TMS (-1 unknown) and TDI: the bit goes into
// the open scan when the TAP shifts, then the TAP moves.
Placed Clock(EngineTrack* engine, int tms, uint8_t tdi) {
    Placed placed;
    const TapState before = engine->tap.state;
    if (IsShift(before) && engine->scanOpen) {
        placed = ShiftIn(engine, tdi);
    }
    if (tms < 0) {
        LoseTap(&engine->tap);
    } else {
        ClockTap(&engine->tap, tms != 0);
    }
    const TapState after = engine->tap.state;
    if (after == before) {
        return placed;
    }
    if (after == TapState::kTestLogicReset) {
        engine->instructionsReset = true;
    } else if (after == TapState::kUpdateIr || after == TapState::kUnknown) {
        engine->instructionsReset = false;
    }
    if (after == TapState::kCaptureDr || after == TapState::kCaptureIr) {
        CloseScan(engine, "Capture");
        engine->scans.push_back(Scan{});
        engine->scans.back().ir = after == TapState::kCaptureIr;
        engine->scans.back().afterReset =
            after == TapState::kCaptureDr && engine->instructionsReset;
        engine->scanOpen = true;
    } else if (after == TapState::kUpdateDr || after == TapState::kUpdateIr ||
               after == TapState::kTestLogicReset || after == TapState::kUnknown) {
        CloseScan(engine,
                  after == TapState::kUnknown ? "a lost TAP state" : protocol::TapStateName(after));
    }
    return placed;
}

void Place(AnswerSlot* slot, EngineTrack* engine, uint32_t bit, const Placed& placed) {
    if (slot == nullptr || !placed.inScan) {
        return;
    }
    if (!slot->ranges.empty()) {
        BitRange& last = slot->ranges.back();
        if (last.scan == placed.scan && last.from + last.count == bit &&
            last.at + last.count == placed.at) {
            ++last.count;
            return;
        }
    }
    const bool seen = std::any_of(slot->ranges.begin(), slot->ranges.end(),
                                  [&](const BitRange& r) { return r.scan == placed.scan; });
    if (!seen) {
        ++ScanBySerial(engine, placed.scan)->answersWaiting;
    }
    slot->ranges.push_back(BitRange{bit, 1, placed.scan, placed.at});
}

// "TAP Select-DR-Scan, Capture-DR, Shift-DR" for the states a TMS command
// passed through.
std::string PathText(const std::vector<TapState>& path) {
    std::string text = "TAP ";
    for (size_t i = 0; i < path.size(); ++i) {
        text += (i == 0 ? "" : ", ");
        text += protocol::TapStateName(path[i]);
    }
    return text;
}

// Whether a clock with the held TMS level leaves the TAP, and the run of
// ones that would reset it, as they are.
bool Holds(const TapTrack& tap, int tms) {
    if (tms < 0) {
        return tap.state == TapState::kUnknown && tap.ones == 0;
    }
    if (tms == 1) {
        return tap.state == TapState::kTestLogicReset;
    }
    return tap.ones == 0 && (tap.state == TapState::kUnknown ||
                             tap.state == TapState::kRunTestIdle || IsShift(tap.state) ||
                             tap.state == TapState::kPauseDr || tap.state == TapState::kPauseIr);
}

// count clocks without TMS of their own: the TAP moves with the TMS pin's
// level. TDI is data's bit i, or level without data. Within a few clocks
// the TAP settles; the rest only shift.
std::string ClockRun(EngineTrack* engine, uint32_t count, const Bits* data, uint8_t level,
                     AnswerSlot* slot) {
    const TapState before = engine->tap.state;
    const auto tdi = [&](uint32_t i) { return data != nullptr ? (*data)[i] : level; };
    uint32_t i = 0;
    for (; i < count && !Holds(engine->tap, engine->tms); ++i) {
        Place(slot, engine, i, Clock(engine, engine->tms, tdi(i)));
    }
    if (i < count && IsShift(engine->tap.state) && engine->scanOpen) {
        Scan& scan = engine->scans.back();
        for (; i < count && scan.tdi.size() < kScanBitsKept; ++i) {
            Place(slot, engine, i, ShiftIn(engine, tdi(i)));
        }
        scan.notKept += count - i;
    }
    if (engine->tap.state == before) {
        return "";
    }
    return std::string(", TMS held ") +
           (engine->tms < 0 ? "unknown"
            : engine->tms   ? "1"
                            : "0") +
           ": TAP " + protocol::TapStateName(engine->tap.state);
}

// Clocks of a count the chip decides (until a pin changes): the TAP stays
// only where the held TMS keeps it, and a scan takes an unknown number of
// bits; anywhere else where it ends is not known.
std::string ClockUnknownCount(EngineTrack* engine) {
    if (Holds(engine->tap, engine->tms)) {
        if (IsShift(engine->tap.state) && engine->scanOpen) {
            engine->scans.back().lengthKnown = false;
        }
        return "";
    }
    const bool wasKnown = engine->tap.state != TapState::kUnknown;
    Clock(engine, -1, 0);
    return wasKnown ? ": TAP unknown" : "";
}

uint8_t TdiLevel(const EngineTrack& engine) {
    return engine.tdi > 0 ? 1 : 0;
}

// ---- one command ----

std::string DecodeShift(EngineTrack* engine, const uint8_t* cmd) {
    const uint8_t op = cmd[0];
    const bool bitMode = (op & mpsse::kShiftBits) != 0;
    const bool lsb = (op & mpsse::kShiftLsbFirst) != 0;
    const bool read = (op & mpsse::kShiftRead) != 0;
    std::string text = HexByte(op) + " " + ShiftName(op) + ", ";
    AnswerSlot slot;
    slot.opcode = op;
    Bits bits;
    if ((op & mpsse::kShiftTms) != 0) {
        const uint32_t count = std::min(cmd[1] + 1u, 8u);
        const uint8_t tdi = (cmd[2] >> 7) & 1;
        for (uint32_t i = 0; i < count; ++i) {
            bits.push_back((cmd[2] >> i) & 1);
        }
        text += Plural(count, "bit") + " " + BinaryText(bits) + " TDI " + std::to_string(tdi);
        if (cmd[1] > 6) {
            text += " (a TMS command holds at most 7 bits)";
        }
        slot.kind = AnswerKind::kTms;
        slot.bits = count;
        std::vector<TapState> path;
        for (uint32_t i = 0; i < count; ++i) {
            Place(read ? &slot : nullptr, engine, i, Clock(engine, bits[i], tdi));
            path.push_back(engine->tap.state);
        }
        engine->tms = static_cast<int8_t>(bits.back());
        engine->tdi = static_cast<int8_t>(tdi);
        text += ": " + PathText(path);
    } else if (bitMode) {
        const uint32_t count = std::min(cmd[1] + 1u, 8u);
        slot.kind = lsb ? AnswerKind::kBitsLsb : AnswerKind::kBitsMsb;
        slot.bits = count;
        text += Plural(count, "bit");
        if ((op & mpsse::kShiftTdi) != 0) {
            for (uint32_t i = 0; i < count; ++i) {
                bits.push_back((cmd[2] >> (lsb ? i : 7 - i)) & 1);
            }
            text += " " + BinaryText(bits);
            engine->tdi = static_cast<int8_t>(bits.back());
        }
        if (cmd[1] > 7) {
            text += " (a bit command holds at most 8 bits)";
        }
        text += ClockRun(engine, count, bits.empty() ? nullptr : &bits, TdiLevel(*engine),
                         read ? &slot : nullptr);
    } else {
        const uint32_t count = (cmd[1] | (cmd[2] << 8)) + 1u;
        slot.kind = AnswerKind::kBytes;
        slot.bytes = count;
        text += Plural(count, "byte");
        if ((op & mpsse::kShiftTdi) != 0) {
            text += ": " + ByteList(cmd + 3, count);
            for (uint32_t k = 0; k < count; ++k) {
                for (uint32_t i = 0; i < 8; ++i) {
                    bits.push_back((cmd[3 + k] >> (lsb ? i : 7 - i)) & 1);
                }
            }
            engine->tdi = static_cast<int8_t>(bits.back());
        }
        text += ClockRun(engine, count * 8, bits.empty() ? nullptr : &bits, TdiLevel(*engine),
                         read ? &slot : nullptr);
    }
    if (read) {
        engine->slots.push_back(std::move(slot));
    }
    return text;
}

// The clock of a divisor on a base and the command that selects the base.
std::string BaseClockText(const ClockBase& base, uint16_t divisor) {
    char command[8];
    std::snprintf(command, sizeof command, "0x%02X", base.command);
    return FormatHertz(DivisorHertz(base, divisor)) + " with " + command;
}

std::string ClockText(uint16_t divisor, int8_t divideBy5) {
    const std::string fast = BaseClockText(kHighSpeedBases[0], divisor);
    const std::string slow = BaseClockText(kHighSpeedBases[1], divisor);
    char text[32];
    std::snprintf(text, sizeof text, "clock divisor 0x%04X (", divisor);
    return text + (divideBy5 < 0 ? fast + ", " + slow : divideBy5 == 0 ? fast : slow) + ")";
}

// The pins of a low byte write: TMS is bit 3, TDI bit 1, each driven only
// as an output.
void TakePins(EngineTrack* engine, uint8_t value, uint8_t direction) {
    engine->tdi = (direction & 0x02) != 0 ? static_cast<int8_t>((value >> 1) & 1) : -1;
    engine->tms = (direction & 0x08) != 0 ? static_cast<int8_t>((value >> 3) & 1) : -1;
}

std::string PinsAsked(EngineTrack* engine, uint8_t op) {
    AnswerSlot slot;
    slot.opcode = op;
    slot.kind = AnswerKind::kPins;
    engine->slots.push_back(std::move(slot));
    return HexByte(op) + (op == mpsse::kReadLowByte ? " read low byte" : " read high byte");
}

std::string BadCommand(EngineTrack* engine, uint8_t op) {
    AnswerSlot slot;
    slot.opcode = op;
    slot.kind = AnswerKind::kBadCommand;
    slot.bytes = 2;
    engine->slots.push_back(std::move(slot));
    const char* what = op == 0xAA || op == 0xAB ? "bad-command probe" : "bad command";
    return HexByte(op) + " " + what + " (answered 0xFA " + HexByte(op) + ")";
}

std::string OnOff(uint8_t op, const char* what, bool on) {
    return HexByte(op) + " " + what + (on ? " on" : " off");
}

std::string DecodeOther(EngineTrack* engine, const uint8_t* cmd) {
    const uint8_t op = cmd[0];
    // Only the three-byte commands read their length.
    const auto length = [cmd] { return static_cast<uint16_t>(cmd[1] | (cmd[2] << 8)); };
    char text[96];
    switch (op) {
        case mpsse::kSetLowByte:
        case mpsse::kSetHighByte:
            std::snprintf(text, sizeof text, "0x%02X set %s byte value 0x%02x dir 0x%02x", op,
                          op == mpsse::kSetLowByte ? "low" : "high", cmd[1], cmd[2]);
            if (op == mpsse::kSetLowByte) {
                TakePins(engine, cmd[1], cmd[2]);
            }
            return text;
        case mpsse::kReadLowByte:
        case mpsse::kReadHighByte:
            return PinsAsked(engine, op);
        case mpsse::kLoopbackOn:
        case mpsse::kLoopbackOff:
            return OnOff(op, "loopback", op == mpsse::kLoopbackOn);
        case mpsse::kSetDivisor:
            return HexByte(op) + " " + ClockText(length(), engine->divideBy5);
        case mpsse::kSendImmediate:
            return HexByte(op) + " send immediate";
        case mpsse::kWaitHigh:
        case mpsse::kWaitLow:
            return HexByte(op) + " wait until GPIOL1 is " +
                   (op == mpsse::kWaitHigh ? "high" : "low");
        case mpsse::kDisableDivideBy5:
        case mpsse::kEnableDivideBy5:
            engine->divideBy5 = op == mpsse::kEnableDivideBy5 ? 1 : 0;
            return OnOff(op, "clock divide by 5", op == mpsse::kEnableDivideBy5);
        case mpsse::kThreePhaseOn:
        case mpsse::kThreePhaseOff:
            return OnOff(op, "3-phase clocking", op == mpsse::kThreePhaseOn);
        case mpsse::kClockBitsNoData: {
            const uint32_t count = std::min(cmd[1] + 1u, 8u);
            return HexByte(op) + " clock " + Plural(count, "bit") + " without data" +
                   (cmd[1] > 7 ? " (the command clocks at most 8)" : "") +
                   ClockRun(engine, count, nullptr, TdiLevel(*engine), nullptr);
        }
        case mpsse::kClockBytesNoData:
        case mpsse::kClockBytesUntilHigh:
        case mpsse::kClockBytesUntilLow: {
            const uint32_t count = (length() + 1u) * 8u;
            if (op == mpsse::kClockBytesNoData) {
                return HexByte(op) + " clock " + Plural(count, "bit") + " without data" +
                       ClockRun(engine, count, nullptr, TdiLevel(*engine), nullptr);
            }
            return HexByte(op) + " clock up to " + Plural(count, "bit") + " until GPIOL1 is " +
                   (op == mpsse::kClockBytesUntilHigh ? "high" : "low") + ClockUnknownCount(engine);
        }
        case mpsse::kClockUntilHigh:
        case mpsse::kClockUntilLow:
            return HexByte(op) + " clock until GPIOL1 is " +
                   (op == mpsse::kClockUntilHigh ? "high" : "low") + ClockUnknownCount(engine);
        case mpsse::kAdaptiveOn:
        case mpsse::kAdaptiveOff:
            return OnOff(op, "adaptive clocking", op == mpsse::kAdaptiveOn);
        case mpsse::kDriveOnlyZero:
            std::snprintf(text, sizeof text, "0x9E drive only zero: low 0x%02x high 0x%02x", cmd[1],
                          cmd[2]);
            return text;
        default:
            return BadCommand(engine, op);
    }
}

std::string DecodeCommand(EngineTrack* engine, const uint8_t* cmd) {
    return mpsse::IsShiftOpcode(cmd[0]) ? DecodeShift(engine, cmd) : DecodeOther(engine, cmd);
}

// ---- answers ----

Bits AnswerBits(const AnswerSlot& slot, const std::vector<uint8_t>& bytes) {
    Bits bits;
    const uint32_t n = std::min(slot.bits, 8u);
    switch (slot.kind) {
        case AnswerKind::kBytes:
            for (uint8_t byte : bytes) {
                for (uint32_t i = 0; i < 8; ++i) {
                    bits.push_back(
                        (byte >> ((slot.opcode & mpsse::kShiftLsbFirst) != 0 ? i : 7 - i)) & 1);
                }
            }
            break;
        case AnswerKind::kBitsLsb:
        case AnswerKind::kTms:
            // The bits come in at the top of the byte and move down.
            for (uint32_t i = 0; i < n; ++i) {
                bits.push_back((bytes[0] >> (8 - n + i)) & 1);
            }
            break;
        case AnswerKind::kBitsMsb:
            // The bits come in at the bottom of the byte and move up.
            for (uint32_t i = 0; i < n; ++i) {
                bits.push_back((bytes[0] >> (n - 1 - i)) & 1);
            }
            break;
        default:
            break;
    }
    return bits;
}

std::string AnswerText(const AnswerSlot& slot, const std::vector<uint8_t>& bytes,
                       const Bits& bits) {
    const std::string op = HexByte(slot.opcode);
    switch (slot.kind) {
        case AnswerKind::kBytes:
            return op + " TDO " + Plural(bytes.size(), "byte") + ": " +
                   ByteList(bytes.data(), bytes.size());
        case AnswerKind::kBitsLsb:
        case AnswerKind::kBitsMsb:
        case AnswerKind::kTms:
            return op + " TDO " + Plural(bits.size(), "bit") + " " + BinaryText(bits) + " (byte " +
                   HexByte(bytes[0]) + ")";
        case AnswerKind::kPins:
            return op + (slot.opcode == mpsse::kReadLowByte ? " low" : " high") + " byte pins " +
                   HexByte(bytes[0]);
        case AnswerKind::kBadCommand:
            if (bytes[0] == mpsse::kBadCommandAnswer && bytes[1] == slot.opcode) {
                return "0xFA " + op + " bad command " + op + " answered";
            }
            return "bad command " + op + " answered " + ByteList(bytes.data(), 2) + " where 0xFA " +
                   op + " was due";
    }
    return "";
}

void CompleteSlot(EngineTrack* engine, std::string* out) {
    const AnswerSlot& slot = engine->slots.front();
    const Bits bits = AnswerBits(slot, engine->answer);
    Put(out, AnswerText(slot, engine->answer, bits));
    std::vector<uint64_t> fed;  // each scan counts this answer once
    for (const BitRange& range : slot.ranges) {
        Scan* scan = ScanBySerial(engine, range.scan);
        if (scan == nullptr) {
            continue;
        }
        for (uint32_t k = 0; k < range.count && range.from + k < bits.size(); ++k) {
            scan->tdo[range.at + k] = bits[range.from + k];
            scan->tdoRead[range.at + k] = 1;
        }
        if (std::find(fed.begin(), fed.end(), range.scan) == fed.end()) {
            fed.push_back(range.scan);
            scan->answersWaiting -= scan->answersWaiting > 0 ? 1 : 0;
        }
    }
    engine->slots.pop_front();
    engine->answer.clear();
    FlushScans(engine, out);
}

void FlushStray(EngineTrack* engine, std::string* out) {
    const std::vector<uint8_t>& stray = engine->stray;
    if (stray.size() == 2 && stray[0] == mpsse::kBadCommandAnswer) {
        Put(out, "0xFA " + HexByte(stray[1]) + " bad command " + HexByte(stray[1]) +
                     " answered (no command here was refused)");
    } else if (!stray.empty()) {
        Put(out, "answer bytes no command asked for: " + ByteList(stray.data(), stray.size()));
    }
    engine->stray.clear();
}

EngineTrack* EngineFor(TraceDecoder* decoder, const std::string& handle) {
    for (EngineTrack& engine : decoder->engines) {
        if (engine.handle == handle) {
            return &engine;
        }
    }
    decoder->engines.push_back(EngineTrack{});
    decoder->engines.back().handle = handle;
    return &decoder->engines.back();
}

}  // namespace

// ---- the public pieces ----

void ClockTap(TapTrack* tap, bool tms) {
    tap->ones = tms ? static_cast<uint8_t>(std::min(tap->ones + 1, 5)) : 0;
    if (tap->ones == 5) {
        tap->state = TapState::kTestLogicReset;
        return;
    }
    tap->state = protocol::NextTapState(tap->state, tms);
}

void LoseTap(TapTrack* tap) {
    tap->state = TapState::kUnknown;
    tap->ones = 0;
}

void DecodeWriteBytes(EngineTrack* engine, const std::vector<uint8_t>& bytes, std::string* out) {
    if (engine == nullptr || out == nullptr) {
        return;
    }
    if (!engine->mpsse) {
        Put(out, "(not in MPSSE mode: no commands)");
        return;
    }
    std::vector<uint8_t> stream = std::move(engine->partial);
    engine->partial.clear();
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < stream.size()) {
        const size_t length = CommandLength(stream.data() + at, stream.size() - at);
        if (length == 0) {
            engine->partial.assign(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
            Put(out, HexByte(stream[at]) + " continues in the next write (" +
                         Plural(engine->partial.size(), "byte") + " so far)");
            return;
        }
        Put(out, DecodeCommand(engine, stream.data() + at));
        FlushScans(engine, out);
        at += length;
    }
}

void DecodeReadBytes(EngineTrack* engine, const std::vector<uint8_t>& bytes, std::string* out) {
    if (engine == nullptr || out == nullptr) {
        return;
    }
    for (uint8_t byte : bytes) {
        if (engine->slots.empty()) {
            engine->stray.push_back(byte);
            continue;
        }
        engine->answer.push_back(byte);
        if (engine->answer.size() >= engine->slots.front().bytes) {
            CompleteSlot(engine, out);
        }
    }
    FlushStray(engine, out);
    if (!engine->answer.empty()) {
        Put(out, HexByte(engine->slots.front().opcode) + " answer continues in the next read (" +
                     Plural(engine->answer.size(), "byte") + " so far)");
    }
}

void DropBuffers(EngineTrack* engine, const char* why, std::string* out) {
    if (engine == nullptr || out == nullptr) {
        return;
    }
    if (!engine->partial.empty()) {
        Put(out, std::string("a command cut short by ") + why + ": " +
                     ByteList(engine->partial.data(), engine->partial.size()));
    }
    if (!engine->slots.empty()) {
        Put(out, Plural(engine->slots.size(), "answer") + " never read, dropped by " + why);
    }
    engine->partial.clear();
    engine->slots.clear();
    engine->answer.clear();
    for (Scan& scan : engine->scans) {
        scan.answersWaiting = 0;
    }
    FlushScans(engine, out);
}

void DecodeTraceLine(TraceDecoder* decoder, std::string_view line, std::string* out) {
    if (decoder == nullptr || out == nullptr) {
        return;
    }
    *out += TrimLineEnd(line);
    *out += '\n';
    TraceLine call;
    if (!ParseTraceLine(line, &call)) {
        if (!TrimLineEnd(line).empty()) {
            Put(out, "(not a trace line: kept as it is)");
        }
        return;
    }
    EngineTrack* engine = EngineFor(decoder, call.handle);
    if (call.call == "Write" && call.withBytes) {
        DecodeWriteBytes(engine, call.bytes, out);
    } else if (call.call == "Read" && call.withBytes) {
        DecodeReadBytes(engine, call.bytes, out);
    } else if (call.call == "SetBitMode" && call.args.size() >= 2) {
        DropBuffers(engine, "the bit mode", out);
        engine->mpsse = call.args[1] == 0x2;
    } else if (call.call == "ResetDevice" || call.call == "Close" || call.call == "CyclePort" ||
               call.call == "Purge") {
        DropBuffers(engine, call.call.c_str(), out);
    }
}

void FinishTrace(TraceDecoder* decoder, std::string* out) {
    if (decoder == nullptr || out == nullptr) {
        return;
    }
    for (EngineTrack& engine : decoder->engines) {
        std::string tail;
        CloseScan(&engine, "the end of the trace");
        DropBuffers(&engine, "the end of the trace", &tail);
        if (!tail.empty()) {
            *out += "at the end" + (engine.handle.empty() ? "" : " (" + engine.handle + ")") +
                    ":\n" + tail;
        }
    }
}

void DecodeTrace(std::istream& in, std::ostream& out) {
    TraceDecoder decoder;
    std::string line;
    std::string text;
    while (std::getline(in, line)) {
        text.clear();
        DecodeTraceLine(&decoder, line, &text);
        out << text;
    }
    text.clear();
    FinishTrace(&decoder, &text);
    out << text;
}

}  // namespace lp3::tool
