// The TAP controller as the player follows it: how a path through the
// states is clocked with the component's moves (whose TMS sequences are
// fixed per pair of states and path kind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/tap.h"

namespace lp3::tool {

using protocol::TapState;

// RESET, IDLE, DRPAUSE and IRPAUSE: where the bus may rest between commands.
[[nodiscard]] bool IsStableState(TapState state);
// The component's TAP state code of a state it can record, else none.
[[nodiscard]] std::optional<uint32_t> ComponentStateCode(TapState state);

// One step of a path as the component clocks it: a move to a state by a path
// kind, or clocks that stay in a stable state.
struct TapStep {
    enum class What : uint8_t { kMove, kClocks } what = What::kMove;
    uint32_t kind = 1;    // JSC_PATH_* of the move
    TapState target{};    // where the move ends
    uint32_t clocks = 0;  // kClocks: TCK cycles in the state
};

// The steps that clock exactly the path (each state one TCK after the one
// before, from `from`); none when a step is no transition or the component's
// moves cannot follow the path. `badIndex` is the first state that is no
// transition from the one before (path.size() when they all are).
[[nodiscard]] bool PlanPath(TapState from, const std::vector<TapState>& path,
                            std::vector<TapStep>* steps, size_t* badIndex);

// The TMS bits the component clocks for a move from `from` to `to` by path
// kind (bit 0 first); none where it refuses the move. A move via
// Run-Test/Idle is its two paths in one run.
struct TmsRun {
    uint32_t bits = 0;
    uint32_t count = 0;
};
[[nodiscard]] std::optional<TmsRun> ComponentMoveTms(TapState from, uint32_t kind, TapState to);

}  // namespace lp3::tool
