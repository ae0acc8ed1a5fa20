// One connection for many operations: the probe opened and connected once,
// the chain read once (again after a reset of the TAPs), what each device's
// data register is as the instructions loaded since then select it, and the
// disconnect at the end whatever happened in between.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tools/board_file.h"
#include "tools/chain_position.h"
#include "tools/cli.h"
#include "tools/component.h"
#include "tools/host_abi.h"
#include "tools/scan_ops.h"

namespace lp3::tool {

// What the session knows of the chain behind the probe.
struct ChainView {
    std::optional<ChainReport> report;  // empty until read, and again after a reset
    RegisterLengths dataPath;           // per device, nearest TDI first; empty: not known
};

// The chain as this session read it: read the first time it is asked for
// (which leaves every TAP reset and every data register as reset selects
// it), the same report afterwards. A chain that cannot be read is a report
// with a problem and answers JSC_OK.
[[nodiscard]] int32_t KnownChain(Session& session, ChainView* view, const ChainReport** report,
                                 Failure* failure);
// The TAPs were reset: the chain is read again when next asked for.
void ForgetChain(ChainView* view);
// An instruction went into device's register and BYPASS into the others:
// their data registers are one bit, the device's own is not known.
void InstructionLoaded(ChainView* view, size_t device);
// An instruction scan the tool did not address: no data register is known.
void InstructionsUnknown(ChainView* view);

// The work done in a session: answers the exit code it wants (0 done, 1
// failed, 2 refused as a usage mistake). A failing step it records in the
// failure is printed after the session is closed and makes the exit code 1.
using SessionWork = std::function<int(Session& session, ChainView& chain, Failure* failure)>;

// Opens a session over the board, does the work and closes the session,
// also when the work throws (the exception goes on after the close).
[[nodiscard]] int RunInSession(const Component& component, const Board& board,
                               const Options& options, std::ostream& err, const SessionWork& work);

// The failure's status with its meaning and, for a board value the component
// refused, the key (and its value) that the code or the host points at.
[[nodiscard]] std::string FormatFailure(const Failure& failure, const HostContext& host,
                                        const Board& board);

}  // namespace lp3::tool
