// Plays parsed SVF commands: keeps what the format carries from command to
// command (end states, headers and trailers, the values of the last scan of
// each kind, the run state), follows the TAP state, and turns each command
// into probe steps. The same walk without a probe checks a file before
// anything is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "protocol/clock.h"
#include "tools/capture_batch.h"
#include "tools/svf_parse.h"

namespace lp3::tool {

// One scan as the component takes it: the data between `pre` and `post`
// bits of ones, with or without capture, ending in `end`.
struct SvfScanStep {
    bool instruction = false;
    uint32_t pre = 0;
    uint32_t post = 0;
    uint32_t bits = 0;
    const uint32_t* out = nullptr;
    uint32_t* in = nullptr;  // null: no capture
    // The words behind `in` may be filled later, by the batch's sync.
    bool deferred = false;
    TapState end = TapState::kRunTestIdle;
};

// What the player asks of the probe; each answers a component status.
struct SvfProbe {
    std::function<int32_t(uint32_t kind, TapState to)> move;
    std::function<int32_t(uint64_t clocks)> clocks;  // in the current stable state
    std::function<int32_t(const SvfScanStep& scan)> scan;
    // Programs at most `hertz` (none: full speed); answers the clock the
    // bridge runs at, or the fastest it may run at where the bridge may be
    // slower.
    std::function<int32_t(std::optional<double> hertz, double* programmed)> frequency;
    std::function<int32_t(bool assert)> testReset;
};

// A probe that takes every step: the walk then only checks the file.
[[nodiscard]] SvfProbe DryRunProbe();

// The fastest test clock a probe runs at: the bound for time waits before
// any FREQUENCY.
inline constexpr double kFastestTck = ClockHertzAtOrBelow(HighestFrequency(mpsse::kChipHighSpeed));

struct SvfMismatch {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string text;  // the command, expected, captured and mask in hex
};

struct SvfPlayOptions {
    bool keepGoing = false;  // count mismatches instead of stopping
    // The check of a file before anything is sent: every command is walked
    // and refused where the player would refuse it, but no bits are built
    // and no TDO is compared (the file's vectors may be summaries).
    bool checkOnly = false;
    std::function<void(size_t offset, size_t commandsDone)> progress;
    std::function<void(const std::string& note)> note;  // once per kind of note
    // Where checked scans are queued; null: each is compared as it comes in.
    // FREQUENCY, TRST, a failing step and the end of the file settle it.
    CaptureBatch* batch = nullptr;
};

struct SvfPlayResult {
    size_t commandsDone = 0;
    size_t checks = 0;
    std::vector<SvfMismatch> mismatches;
    std::optional<SvfError> refused;  // a command the player cannot carry out
    int32_t status = 0;               // the first failing probe step's status
    std::string failedStep;           // and the step ("SDR", "RUNTEST" ...)
    uint32_t failedLine = 0;
};

[[nodiscard]] SvfPlayResult PlaySvf(const std::vector<SvfCommand>& commands, const SvfProbe& probe,
                                    const SvfPlayOptions& options);
// Reads and plays one command at a time; a fault of the text is refused
// where it stands.
[[nodiscard]] SvfPlayResult PlaySvf(SvfReader& reader, const SvfProbe& probe,
                                    const SvfPlayOptions& options);

// The bits [from, from + count) of words as hex digits, most significant
// first.
[[nodiscard]] std::string HexOfBits(std::span<const uint32_t> words, size_t from, size_t count);

}  // namespace lp3::tool
