// Serial Vector Format files as the player reads them: the text split into
// commands (each ended by ';', comments from '!' or '//' to the end of the
// line, keywords in any letter case, hex strings of any length across lines)
// and each command checked for its own shape. Nothing here touches a probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/svf_tap.h"

namespace lp3::tool {

// A bit vector: bit j is bit (j mod 32) of word (j div 32); bit 0 is the one
// the hex string has rightmost, shifted first.
struct SvfBits {
    uint32_t length = 0;
    std::vector<uint32_t> words;
};
using SharedBits = std::shared_ptr<const SvfBits>;

[[nodiscard]] bool SvfBit(const SvfBits& bits, uint32_t index);
[[nodiscard]] SharedBits SvfOnes(uint32_t length);

enum class SvfKind : uint8_t {
    kEndDr,
    kEndIr,
    kFrequency,
    kHdr,
    kHir,
    kRunTest,
    kSdr,
    kSir,
    kState,
    kTdr,
    kTir,
    kTrst,
};

[[nodiscard]] const char* SvfKindName(SvfKind kind);

enum class TrstMode : uint8_t { kOn, kOff, kZ, kAbsent };

// The values as the command gives them; carrying over from the previous
// command of the same kind is the player's.
struct SvfShiftFields {
    uint32_t length = 0;
    SharedBits tdi, tdo, mask, smask;  // null where the command leaves it out
};

struct SvfRunTestFields {
    std::optional<SvfState> runState;
    std::optional<uint64_t> runCount;
    bool systemClock = false;  // run_count counts SCK, not TCK
    std::optional<double> minSeconds;
    std::optional<double> maxSeconds;
    std::optional<SvfState> endState;
};

struct SvfCommand {
    SvfKind kind = SvfKind::kState;
    uint32_t line = 0;
    uint32_t column = 0;
    size_t endOffset = 0;  // file bytes up to and including its ';'
    SvfShiftFields shift;  // HDR, HIR, SDR, SIR, TDR, TIR
    SvfRunTestFields runTest;
    std::vector<SvfState> path;      // STATE: the states in order, a stable one last
    SvfState endState{};             // ENDDR, ENDIR
    std::optional<double> hertz;     // FREQUENCY; none is full speed
    TrstMode trst = TrstMode::kOff;  // TRST
};

struct SvfError {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
};

// The longest scan taken (256 Mbit): every value of it is held in memory.
inline constexpr uint32_t kSvfMaxLength = 1u << 28;

// False with the first fault's line and column (both counted from 1).
[[nodiscard]] bool ParseSvf(std::string_view text, std::vector<SvfCommand>* commands,
                            SvfError* error);

}  // namespace lp3::tool
