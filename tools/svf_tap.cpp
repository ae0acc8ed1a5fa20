#include "tools/svf_tap.h"

#include <array>

#include "linkport3.h"

namespace lp3::tool {

namespace {

struct StateInfo {
    const char* name;
    SvfState onZero;
    SvfState onOne;
};

using S = SvfState;

constexpr std::array<StateInfo, 16> kStates = {{
    {"RESET", S::kIdle, S::kReset},
    {"IDLE", S::kIdle, S::kDrSelect},
    {"DRSELECT", S::kDrCapture, S::kIrSelect},
    {"DRCAPTURE", S::kDrShift, S::kDrExit1},
    {"DRSHIFT", S::kDrShift, S::kDrExit1},
    {"DREXIT1", S::kDrPause, S::kDrUpdate},
    {"DRPAUSE", S::kDrPause, S::kDrExit2},
    {"DREXIT2", S::kDrShift, S::kDrUpdate},
    {"DRUPDATE", S::kIdle, S::kDrSelect},
    {"IRSELECT", S::kIrCapture, S::kReset},
    {"IRCAPTURE", S::kIrShift, S::kIrExit1},
    {"IRSHIFT", S::kIrShift, S::kIrExit1},
    {"IREXIT1", S::kIrPause, S::kIrUpdate},
    {"IRPAUSE", S::kIrPause, S::kIrExit2},
    {"IREXIT2", S::kIrShift, S::kIrUpdate},
    {"IRUPDATE", S::kIdle, S::kDrSelect},
}};

const StateInfo& Info(SvfState state) {
    return kStates[static_cast<size_t>(state)];
}

// The component's fixed moves, by target: Run-Test/Idle, Shift-DR, Shift-IR,
// Pause-DR, Pause-IR, Exit1-DR, Exit1-IR. A count of -1 is a refused move.
struct Cell {
    uint8_t bits;
    int8_t count;
};
using Row = std::array<Cell, 7>;
constexpr Cell kNo{0, -1};

constexpr Row kFromReset = {{{0x00, 1}, {0x02, 4}, {0x06, 5}, {0x0A, 5}, {0x16, 6}, kNo, kNo}};
constexpr Row kFromIdle = {
    {{0x00, 3}, {0x01, 3}, {0x03, 4}, {0x05, 4}, {0x0B, 5}, {0x05, 3}, {0x0B, 4}}};
// Kind 1 from Shift-DR, Shift-IR, Pause-DR, Pause-IR, Exit1-DR, Exit1-IR.
constexpr std::array<Row, 6> kDirect = {{
    {{{0x03, 3}, {0x00, 0}, {0x0F, 6}, {0x01, 2}, {0x2F, 7}, kNo, kNo}},
    {{{0x03, 3}, {0x07, 5}, {0x00, 0}, {0x17, 6}, {0x01, 2}, kNo, kNo}},
    {{{0x03, 3}, {0x01, 2}, {0x0F, 6}, {0x00, 0}, {0x2F, 7}, kNo, kNo}},
    {{{0x03, 3}, {0x07, 5}, {0x01, 2}, {0x17, 6}, {0x00, 0}, kNo, kNo}},
    {{{0x01, 2}, {0x02, 3}, {0x07, 5}, {0x00, 1}, {0x17, 6}, kNo, kNo}},
    {{{0x01, 2}, {0x03, 4}, {0x02, 3}, {0x0B, 5}, {0x00, 1}, kNo, kNo}},
}};
// Kind 2 from the shift and pause states, and from the Exit1 states.
constexpr Row kThroughSelect = {
    {kNo, {0x07, 5}, {0x0F, 6}, {0x17, 6}, {0x2F, 7}, {0x17, 5}, {0x2F, 6}}};
constexpr Row kThroughSelectFromExit1 = {
    {kNo, {0x03, 4}, {0x07, 5}, {0x0B, 5}, {0x17, 6}, {0x0B, 4}, {0x17, 5}}};

std::optional<size_t> Column(SvfState to) {
    switch (to) {
        case S::kIdle:
            return 0;
        case S::kDrShift:
            return 1;
        case S::kIrShift:
            return 2;
        case S::kDrPause:
            return 3;
        case S::kIrPause:
            return 4;
        case S::kDrExit1:
            return 5;
        case S::kIrExit1:
            return 6;
        default:
            return std::nullopt;
    }
}

std::optional<TmsRun> FromCell(const Cell& cell) {
    if (cell.count < 0) {
        return std::nullopt;
    }
    return TmsRun{cell.bits, static_cast<uint32_t>(cell.count)};
}

bool IsExit1(SvfState state) {
    return state == S::kDrExit1 || state == S::kIrExit1;
}

// The level that holds a stable state.
int HoldLevel(SvfState state) {
    return state == S::kReset ? 1 : 0;
}

}  // namespace

const char* SvfStateName(SvfState state) {
    return Info(state).name;
}

std::optional<SvfState> SvfStateByName(std::string_view upperName) {
    for (size_t i = 0; i < kStates.size(); ++i) {
        if (upperName == kStates[i].name) {
            return static_cast<SvfState>(i);
        }
    }
    return std::nullopt;
}

bool IsStableState(SvfState state) {
    return state == S::kReset || state == S::kIdle || state == S::kDrPause || state == S::kIrPause;
}

SvfState NextState(SvfState from, int tms) {
    return tms != 0 ? Info(from).onOne : Info(from).onZero;
}

std::optional<uint32_t> ComponentStateCode(SvfState state) {
    switch (state) {
        case S::kReset:
            return JSC_TAP_TEST_LOGIC_RESET;
        case S::kIdle:
            return JSC_TAP_RUN_TEST_IDLE;
        case S::kDrShift:
            return JSC_TAP_SHIFT_DR;
        case S::kIrShift:
            return JSC_TAP_SHIFT_IR;
        case S::kDrPause:
            return JSC_TAP_PAUSE_DR;
        case S::kIrPause:
            return JSC_TAP_PAUSE_IR;
        case S::kDrExit1:
            return JSC_TAP_EXIT1_DR;
        case S::kIrExit1:
            return JSC_TAP_EXIT1_IR;
        default:
            return std::nullopt;
    }
}

std::optional<TmsRun> ComponentMoveTms(SvfState from, uint32_t kind, SvfState to) {
    if (!ComponentStateCode(from)) {
        return std::nullopt;
    }
    if (to == S::kReset) {
        return TmsRun{0x7F, 7};
    }
    const std::optional<size_t> column = Column(to);
    if (!column) {
        return std::nullopt;
    }
    if (from == S::kReset) {
        return FromCell(kFromReset[*column]);
    }
    if (from == S::kIdle) {
        return FromCell(kFromIdle[*column]);
    }
    const size_t row = *Column(from) - 1;  // Shift-DR is the first row
    if (kind == JSC_PATH_DIRECT) {
        return FromCell(kDirect[row][*column]);
    }
    if (kind == JSC_PATH_THROUGH_SELECT) {
        return FromCell(IsExit1(from) ? kThroughSelectFromExit1[*column] : kThroughSelect[*column]);
    }
    if (kind == JSC_PATH_VIA_IDLE) {
        const std::optional<TmsRun> first = ComponentMoveTms(from, JSC_PATH_DIRECT, S::kIdle);
        const std::optional<TmsRun> second = ComponentMoveTms(S::kIdle, JSC_PATH_DIRECT, to);
        if (!first || !second) {
            return std::nullopt;
        }
        return TmsRun{first->bits | second->bits << first->count, first->count + second->count};
    }
    return std::nullopt;
}

namespace {

// The step that clocks bits [begin, end) of the path from states[begin] to
// states[end], where that is one of the component's moves or a stay.
std::optional<TapStep> SegmentStep(const std::vector<SvfState>& states,
                                   const std::vector<uint8_t>& tms, size_t begin, size_t end) {
    const SvfState from = states[begin];
    const SvfState to = states[end];
    const uint32_t count = static_cast<uint32_t>(end - begin);
    bool stays = IsStableState(from);
    bool allOnes = true;
    uint32_t bits = 0;
    for (size_t i = begin; i < end; ++i) {
        stays = stays && states[i + 1] == from && tms[i] == HoldLevel(from);
        allOnes = allOnes && tms[i] == 1;
        bits |= static_cast<uint32_t>(tms[i]) << (i - begin);
    }
    if (stays) {
        return TapStep{TapStep::What::kClocks, 0, from, count};
    }
    // Ones lead to Test-Logic-Reset through the same states the reset move
    // passes, and more ones keep it there.
    if (to == S::kReset && allOnes) {
        return TapStep{TapStep::What::kMove, JSC_PATH_DIRECT, to, 0};
    }
    for (const uint32_t kind : {JSC_PATH_DIRECT, JSC_PATH_THROUGH_SELECT}) {
        const std::optional<TmsRun> run = ComponentMoveTms(from, kind, to);
        if (run && run->count == count && run->bits == bits) {
            return TapStep{TapStep::What::kMove, kind, to, 0};
        }
    }
    return std::nullopt;
}

}  // namespace

bool PlanPath(SvfState from, const std::vector<SvfState>& path, std::vector<TapStep>* steps,
              size_t* badIndex) {
    if (steps == nullptr || badIndex == nullptr) {
        return false;
    }
    std::vector<SvfState> states{from};
    std::vector<uint8_t> tms;
    *badIndex = path.size();
    for (size_t i = 0; i < path.size(); ++i) {
        const SvfState before = states.back();
        if (NextState(before, 0) == path[i]) {
            tms.push_back(0);
        } else if (NextState(before, 1) == path[i]) {
            tms.push_back(1);
        } else {
            *badIndex = i;
            return false;
        }
        states.push_back(path[i]);
    }
    // Splits at states the component records: reach[j] holds the split
    // before j and the step into j; the earliest split wins.
    const size_t n = states.size();
    std::vector<std::optional<std::pair<size_t, TapStep>>> reach(n);
    std::vector<bool> reached(n, false);
    reached[0] = ComponentStateCode(from).has_value();
    for (size_t i = 0; i < n; ++i) {
        if (!reached[i]) {
            continue;
        }
        for (size_t j = i + 1; j < n; ++j) {
            if (reached[j] || !ComponentStateCode(states[j])) {
                continue;
            }
            if (const std::optional<TapStep> step = SegmentStep(states, tms, i, j)) {
                reached[j] = true;
                reach[j] = std::make_pair(i, *step);
            }
        }
    }
    if (!reached[n - 1]) {
        return false;
    }
    std::vector<TapStep> out;
    for (size_t j = n - 1; j > 0; j = reach[j]->first) {
        out.insert(out.begin(), reach[j]->second);
    }
    *steps = std::move(out);
    return true;
}

}  // namespace lp3::tool
