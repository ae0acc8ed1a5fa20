// Whatever is thrown below the tool's top level ends the tool with its
// failure code and a message, never past main.
#include <gtest/gtest.h>

#include <ios>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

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

TEST(ToolTopLevel, AnExceptionBelowEndsTheToolWithAMessage) {
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    out.exceptions(std::ios::badbit | std::ios::failbit);
    std::ostringstream err;
    const char* argv[] = {"jsc-host", "--lib", LP3_COMPONENT_PATH, "info"};
    int code = -1;
    EXPECT_NO_THROW(code = RunCommandLine(4, argv, out, err));
    EXPECT_EQ(code, 1);
    ASSERT_FALSE(err.str().empty());
    EXPECT_EQ(err.str().rfind("jsc-host: ", 0), 0u) << err.str();
    EXPECT_EQ(err.str().back(), '\n') << err.str();
}

}  // namespace
}  // namespace lp3::tool
