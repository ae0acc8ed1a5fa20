// The commands of jsc-host, run against the loaded component.
#pragma once

#include <ostream>
#include <string>

#include "tools/board_file.h"
#include "tools/cli.h"
#include "tools/component.h"
#include "tools/host_abi.h"

namespace lp3::tool {

// Runs the whole tool for parsed options; answers the exit code.
[[nodiscard]] int RunTool(const Options& options, std::ostream& out, std::ostream& err);

// The tool from its command line, as main runs it; answers the exit code.
[[nodiscard]] int RunCommandLine(int argc, const char* const* argv, std::ostream& out,
                                 std::ostream& err);

// The failure's status with its meaning and, for a board value the component
// refused, the key (and its value) that the code or the host points at.
[[nodiscard]] std::string FormatFailure(const Failure& failure, const HostContext& host,
                                        const Board& board);

}  // namespace lp3::tool
