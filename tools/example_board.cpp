#include "tools/example_board.h"

#include <fstream>

#include "tools/platform.h"

namespace lp3::tool {

std::vector<std::string> ExampleBoardCandidates(const std::string& toolFolder) {
    return {InFolder(toolFolder, "boards/example.board"),
            InFolder(toolFolder, "../share/linkport3/boards/example.board"),
            // installed: lib/linkport3/jsc-host
            InFolder(toolFolder, "../../share/linkport3/boards/example.board")};
}

std::string FindExampleBoard(const std::string& toolFolder) {
    for (const std::string& path : ExampleBoardCandidates(toolFolder)) {
        if (std::ifstream(path).good()) {
            return path;
        }
    }
    return "";
}

}  // namespace lp3::tool
