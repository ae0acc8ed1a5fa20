// jsc-host svf FILE [--keep-going] [--check-each] [--quiet]: the file is
// read and checked whole before the probe is opened, then read again and
// played through one session, one command at a time; checked scans are
// compared in batches unless --check-each.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/component.h"
#include "tools/svf_parse.h"

namespace lp3::tool {

struct SvfJob {
    std::string path;
    size_t bytes = 0;
    size_t commands = 0;  // as the check counted them
    bool keepGoing = false;
    bool checkEach = false;  // each TDO check made before the next command is sent
    bool quiet = false;
};

// Exit codes: a file refused before anything is sent is a fault of the
// input, not of the board, and says so with 2; a run that fails is 1.
inline constexpr int kSvfExitRefused = 2;
// The status of a run whose TDO checks failed or that met a command it
// cannot carry out on this probe: no component status.
inline constexpr int32_t kSvfRunFailed = -1;

// Reads and checks the file; 0, or kSvfExitRefused (or 1 when the file
// cannot be read) after the message.
[[nodiscard]] int PrepareSvf(const std::vector<std::string>& args, SvfJob* job, std::ostream& err);

// Plays the job; JSC_OK, kSvfRunFailed, or the failing step's status
// (recorded in failure).
[[nodiscard]] int32_t RunSvf(Session& session, const SvfJob& job, std::ostream& out,
                             std::ostream& err, Failure* failure);

}  // namespace lp3::tool
