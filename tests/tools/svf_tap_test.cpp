// The TAP model the player follows: the component's fixed moves really lead
// where they say, and a path given state by state is clocked exactly, or
// refused where the moves cannot follow it.
#include "tools/svf_tap.h"

#include <gtest/gtest.h>

#include <vector>

#include "linkport3.h"

namespace lp3::tool {
namespace {

using S = TapState;

constexpr S kComponentStates[] = {S::kTestLogicReset, S::kRunTestIdle, S::kShiftDr, S::kShiftIr,
                                  S::kPauseDr,        S::kPauseIr,     S::kExit1Dr, S::kExit1Ir};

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
                    state = protocol::NextTapState(state, ((run->bits >> i) & 1u) != 0);
                }
                EXPECT_EQ(state, to) << protocol::TapStateSvfName(from) << " -> "
                                     << protocol::TapStateSvfName(to) << " kind " << kind;
                ++moves;
            }
        }
    }
    EXPECT_GT(moves, 100);
}

TEST(SvfTap, FiveOnesResetFromEveryState) {
    for (const protocol::TapStateFacts& facts : protocol::kTapStates) {
        S state = facts.state;
        for (int i = 0; i < 5; ++i) {
            state = protocol::NextTapState(state, true);
        }
        EXPECT_EQ(state, S::kTestLogicReset) << facts.svfName;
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
                 S::kRunTestIdle,
                 {S::kSelectDr, S::kCaptureDr, S::kExit1Dr, S::kPauseDr},
                 {Move(JSC_PATH_DIRECT, S::kPauseDr)}},
        PathCase{"IdleToExit1ThenUpdate",
                 S::kRunTestIdle,
                 {S::kSelectDr, S::kCaptureDr, S::kExit1Dr, S::kUpdateDr, S::kRunTestIdle},
                 {Move(JSC_PATH_DIRECT, S::kExit1Dr), Move(JSC_PATH_DIRECT, S::kRunTestIdle)}},
        PathCase{"StayInIdle",
                 S::kRunTestIdle,
                 {S::kRunTestIdle, S::kRunTestIdle},
                 {Stay(S::kRunTestIdle, 2)}},
        PathCase{"ThroughShiftDr",
                 S::kRunTestIdle,
                 {S::kSelectDr, S::kCaptureDr, S::kShiftDr, S::kExit1Dr, S::kPauseDr},
                 {Move(JSC_PATH_DIRECT, S::kShiftDr), Move(JSC_PATH_DIRECT, S::kPauseDr)}},
        PathCase{"PauseDrThroughCaptureBackToPause",
                 S::kPauseDr,
                 {S::kExit2Dr, S::kUpdateDr, S::kSelectDr, S::kCaptureDr, S::kExit1Dr, S::kPauseDr},
                 {Move(JSC_PATH_THROUGH_SELECT, S::kPauseDr)}},
        PathCase{
            "IrPauseThroughCaptureIrToIdle",
            S::kPauseIr,
            {S::kExit2Ir, S::kUpdateIr, S::kSelectDr, S::kSelectIr, S::kCaptureIr, S::kExit1Ir,
             S::kUpdateIr, S::kRunTestIdle},
            {Move(JSC_PATH_THROUGH_SELECT, S::kExit1Ir), Move(JSC_PATH_DIRECT, S::kRunTestIdle)}},
        PathCase{"OnesToReset",
                 S::kPauseIr,
                 {S::kExit2Ir, S::kUpdateIr, S::kSelectDr, S::kSelectIr, S::kTestLogicReset},
                 {Move(JSC_PATH_DIRECT, S::kTestLogicReset)}},
        PathCase{"ResetToIdle",
                 S::kTestLogicReset,
                 {S::kRunTestIdle},
                 {Move(JSC_PATH_DIRECT, S::kRunTestIdle)}},
        PathCase{"IrPauseToDrPause",
                 S::kPauseIr,
                 {S::kExit2Ir, S::kUpdateIr, S::kSelectDr, S::kCaptureDr, S::kExit1Dr, S::kPauseDr},
                 {Move(JSC_PATH_DIRECT, S::kPauseDr)}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SvfTap, AStepThatIsNoTransitionIsNamed) {
    std::vector<TapStep> steps;
    size_t bad = 99;
    EXPECT_FALSE(PlanPath(S::kRunTestIdle, {S::kSelectDr, S::kShiftDr, S::kExit1Dr, S::kPauseDr},
                          &steps, &bad));
    EXPECT_EQ(bad, 1u);
}

TEST(SvfTap, APathTheMovesCannotFollowIsRefused) {
    // A clock that stays in Shift-DR would shift the register: no move of
    // the component clocks Shift-DR to itself.
    std::vector<TapStep> steps;
    size_t bad = 0;
    EXPECT_FALSE(
        PlanPath(S::kRunTestIdle,
                 {S::kSelectDr, S::kCaptureDr, S::kShiftDr, S::kShiftDr, S::kExit1Dr, S::kPauseDr},
                 &steps, &bad));
    EXPECT_EQ(bad, 6u);  // every step is a transition
}

}  // namespace
}  // namespace lp3::tool
