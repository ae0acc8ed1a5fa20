// jsc-host: a small host that loads the linkport3 component and drives a
// probe through its operation table.
#include <iostream>

#include "tools/cli.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
    lp3::tool::Options options;
    std::string error;
    if (!lp3::tool::ParseCommandLine(argc, argv, &options, &error)) {
        std::cerr << "jsc-host: " << error << "\n" << lp3::tool::UsageText();
        return 2;
    }
    return lp3::tool::RunTool(options, std::cout, std::cerr);
}
