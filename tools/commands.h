// The commands of jsc-host, run against the loaded component.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/bits.h"
#include "tools/board_file.h"
#include "tools/cli.h"
#include "tools/component.h"
#include "tools/host_abi.h"
#include "tools/session.h"

namespace lp3::tool {

// Runs the whole tool for parsed options; answers the exit code.
[[nodiscard]] int RunTool(const Options& options, std::ostream& out, std::ostream& err);

// The tool from its command line, as main runs it; answers the exit code.
[[nodiscard]] int RunCommandLine(int argc, const char* const* argv, std::ostream& out,
                                 std::ostream& err);

// Where a scan hands its capture when it comes in with the session's batch.
struct LateCapture {
    CapturePlace place;
    // The capture and the line the scan prints of it; false stops the run.
    std::function<bool(const Bits& capture, const std::string& printed)> arrived;
};

// What one session command tells the caller besides what it prints.
struct CommandNote {
    bool needsChain = false;  // it addresses devices of the chain
    bool scan = false;        // it is a scan: bits is its length
    uint32_t bits = 0;
    Bits capture;  // after a scan ran: what came back from the addressed register
    // Given: a scan queues its capture into the session's batch, when that
    // defers captures, and hands it here instead of printing it.
    std::shared_ptr<const LateCapture> late;
    bool queued = false;  // the scan did: capture stays empty
};

// A session command's words refused: why, and the place of the word it is
// about among the command's words (kNoWord: the command as a whole).
struct CommandRefusal {
    std::string message;
    size_t word = kNoWord;
};

enum class CommandOutcome { kDone, kRefused, kFailed };

// The commands that run in a session (chain, ir, dr, clock, reset, faults,
// feature).
[[nodiscard]] bool IsSessionCommand(const std::string& name);

// One session command in an open session. With checkOnly nothing is sent:
// the words are checked, and against the chain too once the view holds it.
// kFailed: a step failed and is recorded in the failure; kRefused: the
// refusal says why.
[[nodiscard]] CommandOutcome RunSessionCommandWords(const std::string& name,
                                                    const std::vector<std::string>& args,
                                                    Session& session, ChainView& chain,
                                                    bool checkOnly, std::ostream& out,
                                                    Failure* failure, CommandNote* note,
                                                    CommandRefusal* refusal);

}  // namespace lp3::tool
