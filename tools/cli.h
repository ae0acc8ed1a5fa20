// The command line of jsc-host:
//   jsc-host [--board FILE] [--sim] [--trace FILE] [--vcd FILE] [--lib PATH]
//            [--sim-lib PATH] [--real-d2xx PATH] COMMAND ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lp3::tool {

struct Options {
    std::string boardPath;
    bool sim = false;
    std::string tracePath;
    std::string vcdPath;
    std::string libPath;       // the component; empty: next to the tool
    std::string simLibPath;    // the virtual probe; empty: sim/ next to the tool
    std::string realD2xxPath;  // the vendor library behind the tracing shim
    bool help = false;         // --help: the usage, exit 0
    bool version = false;      // --version: the tool's and the component's versions
    std::string command;
    std::vector<std::string> args;  // the command's own words, options included
};

// False with a message for an unknown option or a missing value or command.
[[nodiscard]] bool ParseCommandLine(int argc, const char* const* argv, Options* out,
                                    std::string* error);

// A place among the command's words that no word holds.
inline constexpr size_t kNoWord = static_cast<size_t>(-1);

// The command's words without its --name value options, which go to named.
// The places say where each came from among the command's words, so that a
// refusal can point at the word it is about.
struct CommandArgs {
    std::vector<std::string> words;
    std::vector<size_t> wordAt;
    std::vector<std::pair<std::string, std::string>> named;  // "--pre" -> "3"
    std::vector<size_t> namedAt;                             // the place of "--pre"
    std::vector<std::string> flags;                          // "--settle"
    size_t errorAt = kNoWord;                                // on a refusal: the word it is about
};
// On a refusal only out->errorAt is set.
[[nodiscard]] bool SplitCommandArgs(const std::vector<std::string>& args,
                                    const std::vector<std::string>& valueOptions,
                                    const std::vector<std::string>& flagOptions, CommandArgs* out,
                                    std::string* error);
[[nodiscard]] const std::string* NamedValue(const CommandArgs& args, const std::string& name);
// The place of the option's value (the last one given), kNoWord without it.
[[nodiscard]] size_t NamedValueAt(const CommandArgs& args, const std::string& name);
// The place of the k-th word, kNoWord past the last.
[[nodiscard]] size_t WordAt(const CommandArgs& args, size_t k);
[[nodiscard]] bool HasFlag(const CommandArgs& args, const std::string& name);

// The exit codes every command keeps.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

[[nodiscard]] std::string UsageText();
// One command's usage and what it does; empty for no such command.
[[nodiscard]] std::string CommandHelpText(const std::string& command);
// Asked for with --help among the command's own words.
[[nodiscard]] bool AsksForHelp(const std::vector<std::string>& args);

}  // namespace lp3::tool
