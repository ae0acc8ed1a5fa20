// The published TAP diagram against IEEE 1149.1 written out here by name,
// and the component's TMS paths walked through it.
#include "protocol/tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace lp3::protocol {
namespace {

struct DiagramRow {
    const char* name;
    const char* svfName;
    const char* onTms0;
    const char* onTms1;
};

// IEEE 1149.1, figure 6-1.
constexpr DiagramRow kDiagram[] = {
    {"Test-Logic-Reset", "RESET", "Run-Test/Idle", "Test-Logic-Reset"},
    {"Run-Test/Idle", "IDLE", "Run-Test/Idle", "Select-DR-Scan"},
    {"Select-DR-Scan", "DRSELECT", "Capture-DR", "Select-IR-Scan"},
    {"Capture-DR", "DRCAPTURE", "Shift-DR", "Exit1-DR"},
    {"Shift-DR", "DRSHIFT", "Shift-DR", "Exit1-DR"},
    {"Exit1-DR", "DREXIT1", "Pause-DR", "Update-DR"},
    {"Pause-DR", "DRPAUSE", "Pause-DR", "Exit2-DR"},
    {"Exit2-DR", "DREXIT2", "Shift-DR", "Update-DR"},
    {"Update-DR", "DRUPDATE", "Run-Test/Idle", "Select-DR-Scan"},
    {"Select-IR-Scan", "IRSELECT", "Capture-IR", "Test-Logic-Reset"},
    {"Capture-IR", "IRCAPTURE", "Shift-IR", "Exit1-IR"},
    {"Shift-IR", "IRSHIFT", "Shift-IR", "Exit1-IR"},
    {"Exit1-IR", "IREXIT1", "Pause-IR", "Update-IR"},
    {"Pause-IR", "IRPAUSE", "Pause-IR", "Exit2-IR"},
    {"Exit2-IR", "IREXIT2", "Shift-IR", "Update-IR"},
    {"Update-IR", "IRUPDATE", "Run-Test/Idle", "Select-DR-Scan"},
};

TEST(ProtocolTap, EveryStateMovesAsTheStandardDraws) {
    std::set<uint32_t> codes;
    for (const DiagramRow& row : kDiagram) {
        const TapState state = TapStateBySvfName(row.svfName);
        ASSERT_NE(state, TapState::kUnknown) << row.svfName;
        codes.insert(static_cast<uint32_t>(state));
        EXPECT_STREQ(TapStateName(state), row.name);
        EXPECT_STREQ(TapStateSvfName(state), row.svfName);
        EXPECT_STREQ(TapStateName(NextTapState(state, false)), row.onTms0) << row.name;
        EXPECT_STREQ(TapStateName(NextTapState(state, true)), row.onTms1) << row.name;
    }
    EXPECT_EQ(codes.size(), 16u);
    EXPECT_EQ(codes.count(static_cast<uint32_t>(TapState::kUnknown)), 0u);
    EXPECT_EQ(codes.count(7u), 0u);
}

TEST(ProtocolTap, UnknownStaysUnknownAndNamesNoState) {
    EXPECT_EQ(NextTapState(TapState::kUnknown, false), TapState::kUnknown);
    EXPECT_EQ(NextTapState(TapState::kUnknown, true), TapState::kUnknown);
    EXPECT_EQ(NextTapState(static_cast<TapState>(7), true), TapState::kUnknown);
    EXPECT_STREQ(TapStateName(TapState::kUnknown), "unknown");
    EXPECT_EQ(TapStateBySvfName("UNKNOWN"), TapState::kUnknown);
    EXPECT_EQ(TapStateBySvfName("idle"), TapState::kUnknown);  // names are upper case
}

TEST(ProtocolTap, TheComponentMovesAmongCodesOneToSixEightAndNine) {
    for (uint32_t code = 0; code < 20; ++code) {
        const bool expected = (code >= 1 && code <= 6) || code == 8 || code == 9;
        EXPECT_EQ(IsComponentTapState(code), expected) << code;
        EXPECT_EQ(IsMovingTapState(code), expected && code > 2) << code;
    }
}

constexpr uint32_t kComponentStates[] = {1, 2, 3, 4, 5, 6, 8, 9};

// The states one path passes, the start excluded.
std::vector<TapState> Walk(uint32_t from, const TmsPath& path) {
    std::vector<TapState> states;
    auto state = static_cast<TapState>(from);
    for (uint32_t i = 0; i < path.count; ++i) {
        state = NextTapState(state, ((path.bits >> i) & 1u) != 0);
        states.push_back(state);
    }
    return states;
}

// Fewest clocks from one state to another (breadth first).
uint32_t Distance(TapState from, TapState to) {
    std::vector<TapState> frontier{from};
    for (uint32_t clocks = 0; clocks < 16; ++clocks) {
        std::vector<TapState> next;
        for (const TapState s : frontier) {
            if (s == to) {
                return clocks;
            }
            next.push_back(NextTapState(s, false));
            next.push_back(NextTapState(s, true));
        }
        frontier = next;
    }
    return 99;
}

TEST(ProtocolTap, EveryPathOfTheTableWalksToItsTarget) {
    int paths = 0;
    for (const uint32_t from : kComponentStates) {
        for (const uint32_t to : kComponentStates) {
            for (const uint32_t kind : {1u, 2u}) {
                const TmsPath path = TmsPathOf(from, kind, to);
                const auto target = static_cast<TapState>(to);
                const std::string what = std::string(TapStateName(static_cast<TapState>(from))) +
                                         " -> " + TapStateName(target) + " kind " +
                                         std::to_string(kind);
                if (IsRefused(path)) {
                    continue;
                }
                ++paths;
                ASSERT_LE(path.count, 7u) << what;
                EXPECT_EQ(path.bits >> path.count, 0u) << what;
                const std::vector<TapState> states = Walk(from, path);
                EXPECT_EQ(states.empty() ? static_cast<TapState>(from) : states.back(), target)
                    << what;
                const bool choosesByKind = IsMovingTapState(from) && to != 1;
                if (choosesByKind && kind == 2) {
                    bool passedSelect = false;
                    for (const TapState s : states) {
                        EXPECT_NE(s, TapState::kRunTestIdle) << what;
                        passedSelect = passedSelect || s == TapState::kSelectDr;
                    }
                    EXPECT_TRUE(passedSelect) << what;
                } else if (from != to && to != 1) {  // resets are seven ones
                    EXPECT_EQ(path.count, Distance(static_cast<TapState>(from), target)) << what;
                }
            }
        }
    }
    EXPECT_EQ(paths, 2 * 8 * 8 - 2 * 2 - 6 * 2 - 6);
}

TEST(ProtocolTap, RefusesWhatHasNoPath) {
    const struct {
        uint32_t from, kind, to;
    } cases[] = {
        {1, 1, 8},  // Exit1 states are reached from Run-Test/Idle only, or through Select
        {1, 1, 9}, {3, 1, 8},  {6, 1, 9}, {3, 2, 2},  // through Select cannot end in Run-Test/Idle
        {9, 2, 2}, {3, 3, 5},                         // via Run-Test/Idle is two moves
        {3, 0, 5},                                    // no such kind
        {3, 4, 5}, {0, 1, 2},                         // unknown start
        {7, 1, 2}, {2, 1, 0},                         // no such target
        {2, 1, 7}, {2, 1, 10},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(IsRefused(TmsPathOf(c.from, c.kind, c.to)))
            << c.from << " -> " << c.to << " kind " << c.kind;
    }
    // Seven ones reset from anywhere, a state not known included.
    for (const uint32_t from : {0u, 3u, 9u}) {
        const TmsPath path = TmsPathOf(from, 1, 1);
        EXPECT_EQ(path.bits, 0x7F);
        EXPECT_EQ(path.count, 7u);
    }
}

}  // namespace
}  // namespace lp3::protocol
