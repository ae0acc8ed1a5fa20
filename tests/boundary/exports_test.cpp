#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

#ifdef LP3_COMPONENT_PATH

// Every dynamic symbol the shipped library defines, by name.
std::set<std::string> DefinedSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string word;
        std::string last;
        while (fields >> word) {
            last = word;
        }
        if (!last.empty()) {
            names.insert(last);
        }
    }
    pclose(pipe);
    return names;
}

TEST(Exports, TheLibraryExportsTheSixEntryPointsAndTheExtensions) {
    const std::set<std::string> symbols = DefinedSymbols(LP3_COMPONENT_PATH);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << LP3_COMPONENT_PATH;
    // Nothing of the core or of the C++ runtime leaks out past the version
    // script: the defined dynamic symbols are the entry points alone.
    const std::set<std::string> expected = {"JSC_CreateProperty",  "JSC_DeleteProperty",
                                            "JSC_CreateInterface", "JSC_DeleteInterface",
                                            "JSC_CreateHandle",    "JSC_DeleteHandle",
                                            "JSC_GetExtensions"};
    EXPECT_EQ(symbols, expected);
}

#endif

}  // namespace
