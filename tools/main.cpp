// jsc-host: a small host that loads the linkport3 component and drives a
// probe through its operation table.
#include <iostream>

#include "tools/commands.h"

int main(int argc, char** argv) {
    return lp3::tool::RunCommandLine(argc, argv, std::cout, std::cerr);
}
