// The command line of jsc-host:
//   jsc-host [--board FILE] [--sim] [--trace FILE] [--vcd FILE] [--lib PATH]
//            [--sim-lib PATH] [--real-d2xx PATH] COMMAND ...
#pragma once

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
    std::string command;
    std::vector<std::string> args;  // the command's own words, options included
};

// False with a message for an unknown option or a missing value or command.
[[nodiscard]] bool ParseCommandLine(int argc, const char* const* argv, Options* out,
                                    std::string* error);

// The command's words without its --name value options, which go to named.
struct CommandArgs {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> named;  // "--pre" -> "3"
    std::vector<std::string> flags;                          // "--settle"
};
[[nodiscard]] bool SplitCommandArgs(const std::vector<std::string>& args,
                                    const std::vector<std::string>& valueOptions,
                                    const std::vector<std::string>& flagOptions, CommandArgs* out,
                                    std::string* error);
[[nodiscard]] const std::string* NamedValue(const CommandArgs& args, const std::string& name);
[[nodiscard]] bool HasFlag(const CommandArgs& args, const std::string& name);

[[nodiscard]] std::string UsageText();

}  // namespace lp3::tool
