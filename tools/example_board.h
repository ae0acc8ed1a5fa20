// The example board the tool ships with, which --sim takes when no board is
// named.
#pragma once

#include <string>
#include <vector>

namespace lp3::tool {

// Where the example board may be, first found first: boards/ beside the
// tool (the build tree), then the installed share folder beside bin/.
[[nodiscard]] std::vector<std::string> ExampleBoardCandidates(const std::string& toolFolder);
// The first candidate that can be read; empty when none can.
[[nodiscard]] std::string FindExampleBoard(const std::string& toolFolder);

}  // namespace lp3::tool
