// Whatever is thrown below the tool's top level ends the tool with its
// failure code and a message, never past main.
#include <gtest/gtest.h>

#include <cstdio>
#include <ios>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"
#include "tools/commands.h"

namespace lp3::tool {
namespace {

// An output that takes nothing: a stream set to throw on failure throws at
// the first byte, as a full disk or a closed pipe can make it.
class RefusingBuffer : public std::streambuf {
protected:
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Under the leak checker this also shows that what the tool had made (the
// identity record, the handle and its interface) is released on the way out.
TEST(ToolTopLevel, AnExceptionBelowEndsTheToolWithAMessage) {
    const std::string board = testing::BoardPath("example.board");
    const std::string file = testing::WriteTemp("guard.run", "faults\nfaults\n");
    const std::vector<std::vector<const char*>> commandLines = {
        {"jsc-host", "--lib", LP3_COMPONENT_PATH, "info"},
        {"jsc-host", "--lib", LP3_COMPONENT_PATH, "--sim", "--sim-lib", LP3SIM_LIBRARY_PATH,
         "--board", board.c_str(), "chain"},
        {"jsc-host", "--lib", LP3_COMPONENT_PATH, "--sim", "--sim-lib", LP3SIM_LIBRARY_PATH,
         "--board", board.c_str(), "run", file.c_str()},
    };
    for (const std::vector<const char*>& argv : commandLines) {
        SCOPED_TRACE(argv.back());
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        out.exceptions(std::ios::badbit | std::ios::failbit);
        std::ostringstream err;
        int code = -1;
        EXPECT_NO_THROW(code =
                            RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err));
        EXPECT_EQ(code, 1);
        ASSERT_FALSE(err.str().empty());
        EXPECT_EQ(err.str().rfind("jsc-host: ", 0), 0u) << err.str();
        EXPECT_EQ(err.str().back(), '\n') << err.str();
    }
    std::remove(file.c_str());
}

}  // namespace
}  // namespace lp3::tool
