// Board keys nobody reads. The component asks the host for every key it
// knows while a handle is created, and the virtual probe reads the SIM.*
// keys; a key in the file that neither reads is most likely misspelt.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board_file.h"

namespace lp3::tool {

// The keys the component asked for, by their lower-case spelling.
using AskedKeys = std::map<std::string, std::string>;

void NoteAskedKey(AskedKeys* asked, std::string_view key);

// Edits (insert, delete, replace one character) from a to b, without regard
// to case.
[[nodiscard]] size_t KeyDistance(std::string_view a, std::string_view b);

// One line per key of the board that neither the component asked for nor
// the virtual probe reads, with the nearest known key when one is close.
[[nodiscard]] std::vector<std::string> UnknownKeyWarnings(const Board& board,
                                                          const AskedKeys& asked);

}  // namespace lp3::tool
