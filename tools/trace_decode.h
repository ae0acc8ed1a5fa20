// `jsc-host decode TRACE`: a trace of USB library calls read back line by
// line, each Write's bytes decoded as the bridge's MPSSE commands, the TAP
// followed through the TMS and clock edges they make, and each Read's bytes
// paired in order with the commands that asked for answers. It knows only
// the bridge's published command set and the TAP's state machine, so it
// checks whatever sent the bytes rather than repeating it.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/tap.h"
#include "tools/bits.h"
#include "tools/trace_line.h"

namespace lp3::tool {

using protocol::TapState;

// The TAP as TCK edges move it: unknown until five TMS ones in a row put it
// in Test-Logic-Reset whatever it was in.
struct TapTrack {
    TapState state = TapState::kUnknown;
    uint8_t ones = 0;
};
void ClockTap(TapTrack* tap, bool tms);
void LoseTap(TapTrack* tap);

// One scan from Capture-xR to Update-xR: the bits shifted in Shift-xR, bit 0
// first.
struct Scan {
    bool ir = false;
    bool afterReset = false;  // a DR scan while reset's instructions hold
    Bits tdi;
    Bits tdo;
    Bits tdoRead;             // 1 where an answer gave the TDO bit
    uint64_t notKept = 0;     // bits shifted past the ones it keeps
    bool lengthKnown = true;  // false after clocks "until a pin changes"
    bool closed = false;
    const char* end = "";  // the state that closed it
    uint32_t answersWaiting = 0;
};

// Bits [from, from + count) of a command's bits went to bits [at, at +
// count) of one scan.
struct BitRange {
    uint32_t from = 0;
    uint32_t count = 0;
    uint64_t scan = 0;
    uint32_t at = 0;
};

enum class AnswerKind : uint8_t { kBytes, kBitsLsb, kBitsMsb, kTms, kPins, kBadCommand };

// An answer the bridge owes: what asked for it, how long it is, and where
// its bits go.
struct AnswerSlot {
    uint8_t opcode = 0;
    AnswerKind kind = AnswerKind::kBytes;
    uint32_t bytes = 1;
    uint32_t bits = 0;
    std::vector<BitRange> ranges;
};

// What the decoder knows of one open interface (one MPSSE engine).
struct EngineTrack {
    std::string handle;
    bool mpsse = true;  // until a bit mode other than MPSSE is set
    TapTrack tap;
    int8_t tms = -1;  // the TMS and TDI pin levels; -1 unknown
    int8_t tdi = -1;
    int8_t divideBy5 = -1;         // -1 unknown, 0 off (0x8A), 1 on (0x8B)
    std::vector<uint8_t> partial;  // a command a write ended inside
    std::deque<AnswerSlot> slots;
    std::vector<uint8_t> answer;  // bytes of the front slot read so far
    std::vector<uint8_t> stray;   // answer bytes no command asked for
    std::deque<Scan> scans;
    uint64_t firstScan = 0;  // the serial number of scans.front()
    bool scanOpen = false;
    bool instructionsReset = false;  // Test-Logic-Reset since the last Update-IR
};

// The bytes of one Write: a line per command, "    "-indented.
void DecodeWriteBytes(EngineTrack* engine, const std::vector<uint8_t>& bytes, std::string* out);
// The bytes of one Read, paired with the answers owed.
void DecodeReadBytes(EngineTrack* engine, const std::vector<uint8_t>& bytes, std::string* out);
// The bridge's buffers dropped (reset, bit mode change): owed answers too.
void DropBuffers(EngineTrack* engine, const char* why, std::string* out);

struct TraceDecoder {
    std::deque<EngineTrack> engines;
};
// The line as written, then what it holds decoded; a line of no known shape
// is kept with a note.
void DecodeTraceLine(TraceDecoder* decoder, std::string_view line, std::string* out);
// What is still open at the end: a command cut short, answers never read.
void FinishTrace(TraceDecoder* decoder, std::string* out);
// A whole trace, line by line.
void DecodeTrace(std::istream& in, std::ostream& out);

}  // namespace lp3::tool
