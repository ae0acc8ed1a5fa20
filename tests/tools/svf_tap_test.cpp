// The TAP model the player follows: the component's fixed moves really lead
// where they say, and a path given state by state is clocked exactly, or
// refused where the moves cannot follow it.
#include "tools/svf_tap.h"

#include <gtest/gtest.h>

#include <vector>

#include "linkport3.h"

namespace lp3::tool {
namespace {

using S = SvfState;

constexpr S kComponentStates[] = {S::kReset,   S::kIdle,    S::kDrShift, S::kIrShift,
                                  S::kDrPause, S::kIrPause, S::kDrExit1, S::kIrExit1};

TEST(SvfTap, EveryComponentMoveEndsInItsTarget) {
    int moves = 0;
    for (const S from : kComponentStates) {
        for (const S to : kComponentStates) {
            for (const uint32_t kind :
                 {JSC_PATH_DIRECT, JSC_PATH_THROUGH_SELECT, JSC_PATH_VIA_IDLE}) {
                const auto run = ComponentMoveTms(from, kind, to);
                if (!run) {
                    continue;
                }
                S state = from;
                for (uint32_t i = 0; i < run->count; ++i) {
                    state = NextState(state, static_cast<int>((run->bits >> i) & 1u));
                }
                EXPECT_EQ(state, to)
                    << SvfStateName(from) << " -> " << SvfStateName(to) << " kind " << kind;
                ++moves;
            }
        }
    }
    EXPECT_GT(moves, 100);
}

TEST(SvfTap, FiveOnesResetFromEveryState) {
    for (int s = 0; s < 16; ++s) {
        S state = static_cast<S>(s);
        for (int i = 0; i < 5; ++i) {
            state = NextState(state, 1);
        }
        EXPECT_EQ(state, S::kReset) << SvfStateName(static_cast<S>(s));
    }
}

struct PathCase {
    const char* name;
    S from;
    std::vector<S> path;
    std::vector<TapStep> steps;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

bool SameSteps(const std::vector<TapStep>& a, const std::vector<TapStep>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].what != b[i].what || a[i].target != b[i].target || a[i].clocks != b[i].clocks ||
            (a[i].what == TapStep::What::kMove && a[i].kind != b[i].kind)) {
            return false;
        }
    }
    return true;
}

TapStep Move(uint32_t kind, S to) {
    return TapStep{TapStep::What::kMove, kind, to, 0};
}
TapStep Stay(S in, uint32_t clocks) {
    return TapStep{TapStep::What::kClocks, 0, in, clocks};
}

class SvfPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(SvfPaths, AreClockedByTheseSteps) {
    const PathCase& c = GetParam();
    std::vector<TapStep> steps;
    size_t bad = 0;
    ASSERT_TRUE(PlanPath(c.from, c.path, &steps, &bad));
    EXPECT_TRUE(SameSteps(steps, c.steps));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvfPaths,
    ::testing::Values(
        PathCase{"IdleToDrPause",
                 S::kIdle,
                 {S::kDrSelect, S::kDrCapture, S::kDrExit1, S::kDrPause},
                 {Move(JSC_PATH_DIRECT, S::kDrPause)}},
        PathCase{"IdleToExit1ThenUpdate",
                 S::kIdle,
                 {S::kDrSelect, S::kDrCapture, S::kDrExit1, S::kDrUpdate, S::kIdle},
                 {Move(JSC_PATH_DIRECT, S::kDrExit1), Move(JSC_PATH_DIRECT, S::kIdle)}},
        PathCase{"StayInIdle", S::kIdle, {S::kIdle, S::kIdle}, {Stay(S::kIdle, 2)}},
        PathCase{"ThroughShiftDr",
                 S::kIdle,
                 {S::kDrSelect, S::kDrCapture, S::kDrShift, S::kDrExit1, S::kDrPause},
                 {Move(JSC_PATH_DIRECT, S::kDrShift), Move(JSC_PATH_DIRECT, S::kDrPause)}},
        PathCase{"PauseDrThroughCaptureBackToPause",
                 S::kDrPause,
                 {S::kDrExit2, S::kDrUpdate, S::kDrSelect, S::kDrCapture, S::kDrExit1, S::kDrPause},
                 {Move(JSC_PATH_THROUGH_SELECT, S::kDrPause)}},
        PathCase{"IrPauseThroughCaptureIrToIdle",
                 S::kIrPause,
                 {S::kIrExit2, S::kIrUpdate, S::kDrSelect, S::kIrSelect, S::kIrCapture, S::kIrExit1,
                  S::kIrUpdate, S::kIdle},
                 {Move(JSC_PATH_THROUGH_SELECT, S::kIrExit1), Move(JSC_PATH_DIRECT, S::kIdle)}},
        PathCase{"OnesToReset",
                 S::kIrPause,
                 {S::kIrExit2, S::kIrUpdate, S::kDrSelect, S::kIrSelect, S::kReset},
                 {Move(JSC_PATH_DIRECT, S::kReset)}},
        PathCase{"ResetToIdle", S::kReset, {S::kIdle}, {Move(JSC_PATH_DIRECT, S::kIdle)}},
        PathCase{"IrPauseToDrPause",
                 S::kIrPause,
                 {S::kIrExit2, S::kIrUpdate, S::kDrSelect, S::kDrCapture, S::kDrExit1, S::kDrPause},
                 {Move(JSC_PATH_DIRECT, S::kDrPause)}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SvfTap, AStepThatIsNoTransitionIsNamed) {
    std::vector<TapStep> steps;
    size_t bad = 99;
    EXPECT_FALSE(
        PlanPath(S::kIdle, {S::kDrSelect, S::kDrShift, S::kDrExit1, S::kDrPause}, &steps, &bad));
    EXPECT_EQ(bad, 1u);
}

TEST(SvfTap, APathTheMovesCannotFollowIsRefused) {
    // A clock that stays in Shift-DR would shift the register: no move of
    // the component clocks Shift-DR to itself.
    std::vector<TapStep> steps;
    size_t bad = 0;
    EXPECT_FALSE(PlanPath(
        S::kIdle, {S::kDrSelect, S::kDrCapture, S::kDrShift, S::kDrShift, S::kDrExit1, S::kDrPause},
        &steps, &bad));
    EXPECT_EQ(bad, 6u);  // every step is a transition
}

}  // namespace
}  // namespace lp3::tool
