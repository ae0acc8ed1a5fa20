// `jsc-host run FILE`: the tool's own commands, one per line, in one
// session, with checks of what the scans capture. Every line is checked
// before anything is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bits.h"
#include "tools/board_file.h"
#include "tools/cli.h"
#include "tools/component.h"

namespace lp3::tool {

inline constexpr size_t kMaxCommandFileBytes = 16u << 20;
inline constexpr size_t kMaxCommandLines = 100000;
inline constexpr uint64_t kMaxSleepMicros = 3600ull * 1000 * 1000;

// The bits a capture must have where the mask has ones.
struct Expectation {
    Bits value;
    Bits mask;
};

struct FileLine {
    size_t number = 0;  // from 1
    std::string name;   // the command
    size_t nameColumn = 0;
    std::vector<std::string> args;      // its words, --expect and --mask taken out
    std::vector<size_t> columns;        // each word's column, from 1
    std::optional<Expectation> expect;  // on a scan its own capture, on expect the last one
    uint64_t sleepMicros = 0;
    bool needsChain = false;
    bool checked = false;  // a scan whose capture an expectation checks
};

struct CommandFile {
    std::string name;             // as messages name it
    std::vector<FileLine> lines;  // the lines with a command
    // Every capture checked before the next line is sent (--check-each);
    // else checked captures are queued and checked in batches.
    bool checkEach = false;
};

// Where and why a line was refused.
struct FileProblem {
    size_t line = 0;
    size_t column = 0;
    std::string message;
};

// Every line of the text checked; false with the first line refused.
[[nodiscard]] bool ParseCommandFile(std::string_view text, CommandFile* file, FileProblem* problem);

// The run command's words: FILE ("-" for `in`) and --check-each. Answers 0
// with the file read and checked, else the exit code with the message
// printed: 1 when it cannot be read, 2 for a usage mistake or a line
// refused.
[[nodiscard]] int LoadCommandFile(const std::vector<std::string>& args, std::istream& in,
                                  CommandFile* file, std::ostream& err);

// Lets the given time pass before the next command.
using PassTime = std::function<void(uint64_t micros)>;

// Runs the file's lines in one session and answers the exit code: 0 every
// line done and every expectation met, 1 a line failed or a capture did not
// match (the run stops there), 2 a line refused against the chain before
// any line ran. Scans whose captures are checked are queued and checked
// when the batch settles (before any other kind of line, and at the end),
// and print their captures then; the lines after a failing check in the
// same batch have reached the target by then.
[[nodiscard]] int RunCommandFile(const CommandFile& file, const Component& component,
                                 const Board& board, const Options& options,
                                 const PassTime& passTime, std::ostream& out, std::ostream& err);

}  // namespace lp3::tool
