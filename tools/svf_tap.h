// The TAP controller as the player follows it: the sixteen states, their
// transitions, and how a path through them is clocked with the component's
// moves (whose TMS sequences are fixed per pair of states and path kind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lp3::tool {

// The sixteen TAP controller states by their names in the format.
enum class SvfState : uint8_t {
    kReset,
    kIdle,
    kDrSelect,
    kDrCapture,
    kDrShift,
    kDrExit1,
    kDrPause,
    kDrExit2,
    kDrUpdate,
    kIrSelect,
    kIrCapture,
    kIrShift,
    kIrExit1,
    kIrPause,
    kIrExit2,
    kIrUpdate,
};

[[nodiscard]] const char* SvfStateName(SvfState state);
[[nodiscard]] std::optional<SvfState> SvfStateByName(std::string_view upperName);
// RESET, IDLE, DRPAUSE and IRPAUSE: where the bus may rest between commands.
[[nodiscard]] bool IsStableState(SvfState state);
// The state one TCK with the given TMS level leads to.
[[nodiscard]] SvfState NextState(SvfState from, int tms);
// The component's TAP state code of a state it can record, else none.
[[nodiscard]] std::optional<uint32_t> ComponentStateCode(SvfState state);

// One step of a path as the component clocks it: a move to a state by a path
// kind, or clocks that stay in a stable state.
struct TapStep {
    enum class What : uint8_t { kMove, kClocks } what = What::kMove;
    uint32_t kind = 1;    // JSC_PATH_* of the move
    SvfState target{};    // where the move ends
    uint32_t clocks = 0;  // kClocks: TCK cycles in the state
};

// The steps that clock exactly the path (each state one TCK after the one
// before, from `from`); none when a step is no transition or the component's
// moves cannot follow the path. `badIndex` is the first state that is no
// transition from the one before (path.size() when they all are).
[[nodiscard]] bool PlanPath(SvfState from, const std::vector<SvfState>& path,
                            std::vector<TapStep>* steps, size_t* badIndex);

// The TMS bits the component clocks for a move from `from` to `to` by path
// kind (bit 0 first); none where it refuses the move.
struct TmsRun {
    uint32_t bits = 0;
    uint32_t count = 0;
};
[[nodiscard]] std::optional<TmsRun> ComponentMoveTms(SvfState from, uint32_t kind, SvfState to);

}  // namespace lp3::tool
