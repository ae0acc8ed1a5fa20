#include "tools/svf_tap.h"

#include "linkport3.h"

namespace lp3::tool {

namespace {

using S = TapState;

// The level that holds a stable state.
int HoldLevel(TapState state) {
    return state == S::kTestLogicReset ? 1 : 0;
}

}  // namespace

bool IsStableState(TapState state) {
    return state == S::kTestLogicReset || state == S::kRunTestIdle || state == S::kPauseDr ||
           state == S::kPauseIr;
}

std::optional<uint32_t> ComponentStateCode(TapState state) {
    const auto code = static_cast<uint32_t>(state);
    if (!protocol::IsComponentTapState(code)) {
        return std::nullopt;
    }
    return code;
}

std::optional<TmsRun> ComponentMoveTms(TapState from, uint32_t kind, TapState to) {
    const std::optional<uint32_t> fromCode = ComponentStateCode(from);
    const std::optional<uint32_t> toCode = ComponentStateCode(to);
    if (!fromCode || !toCode) {
        return std::nullopt;
    }
    if (kind == JSC_PATH_VIA_IDLE && protocol::IsMovingTapState(*fromCode) &&
        to != S::kTestLogicReset) {
        const std::optional<TmsRun> first =
            ComponentMoveTms(from, JSC_PATH_DIRECT, S::kRunTestIdle);
        const std::optional<TmsRun> second = ComponentMoveTms(S::kRunTestIdle, JSC_PATH_DIRECT, to);
        if (!first || !second) {
            return std::nullopt;
        }
        return TmsRun{first->bits | second->bits << first->count, first->count + second->count};
    }
    const protocol::TmsPath path = protocol::TmsPathOf(*fromCode, kind, *toCode);
    if (protocol::IsRefused(path)) {
        return std::nullopt;
    }
    return TmsRun{path.bits, path.count};
}

namespace {

// The step that clocks bits [begin, end) of the path from states[begin] to
// states[end], where that is one of the component's moves or a stay.
std::optional<TapStep> SegmentStep(const std::vector<TapState>& states,
                                   const std::vector<uint8_t>& tms, size_t begin, size_t end) {
    const TapState from = states[begin];
    const TapState to = states[end];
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
    if (to == S::kTestLogicReset && allOnes) {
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

bool PlanPath(TapState from, const std::vector<TapState>& path, std::vector<TapStep>* steps,
              size_t* badIndex) {
    if (steps == nullptr || badIndex == nullptr) {
        return false;
    }
    std::vector<TapState> states{from};
    std::vector<uint8_t> tms;
    *badIndex = path.size();
    for (size_t i = 0; i < path.size(); ++i) {
        const TapState before = states.back();
        if (protocol::NextTapState(before, false) == path[i]) {
            tms.push_back(0);
        } else if (protocol::NextTapState(before, true) == path[i]) {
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
