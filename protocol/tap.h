// The TAP controller of IEEE 1149.1: its sixteen states, the state one TCK
// leads to with either TMS level, their names (and the names SVF files give
// them), and the TMS paths the component clocks between the states it moves
// to. Codes 1..6, 8 and 9 are the ones the component reports to hosts; 0 is
// a state not known, 7 is not used.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace lp3::protocol {

// Codes count up from 0 and skip 7; the states from Select-DR-Scan on
// (10..17) are ones the component passes but never stops in.
enum class TapState : uint8_t {
    kUnknown,
    kTestLogicReset,
    kRunTestIdle,
    kShiftDr,
    kShiftIr,
    kPauseDr,
    kPauseIr,
    kExit1Dr = 8,
    kExit1Ir,
    kSelectDr,
    kCaptureDr,
    kExit2Dr,
    kUpdateDr,
    kSelectIr,
    kCaptureIr,
    kExit2Ir,
    kUpdateIr,
};

struct TapStateFacts {
    TapState state;
    TapState onTms0;
    TapState onTms1;
    const char* name;
    const char* svfName;
};

// In the order of the state diagram: the DR column, then the IR column.
inline constexpr std::array<TapStateFacts, 16> kTapStates = {{
    {TapState::kTestLogicReset, TapState::kRunTestIdle, TapState::kTestLogicReset,
     "Test-Logic-Reset", "RESET"},
    {TapState::kRunTestIdle, TapState::kRunTestIdle, TapState::kSelectDr, "Run-Test/Idle", "IDLE"},
    {TapState::kSelectDr, TapState::kCaptureDr, TapState::kSelectIr, "Select-DR-Scan", "DRSELECT"},
    {TapState::kCaptureDr, TapState::kShiftDr, TapState::kExit1Dr, "Capture-DR", "DRCAPTURE"},
    {TapState::kShiftDr, TapState::kShiftDr, TapState::kExit1Dr, "Shift-DR", "DRSHIFT"},
    {TapState::kExit1Dr, TapState::kPauseDr, TapState::kUpdateDr, "Exit1-DR", "DREXIT1"},
    {TapState::kPauseDr, TapState::kPauseDr, TapState::kExit2Dr, "Pause-DR", "DRPAUSE"},
    {TapState::kExit2Dr, TapState::kShiftDr, TapState::kUpdateDr, "Exit2-DR", "DREXIT2"},
    {TapState::kUpdateDr, TapState::kRunTestIdle, TapState::kSelectDr, "Update-DR", "DRUPDATE"},
    {TapState::kSelectIr, TapState::kCaptureIr, TapState::kTestLogicReset, "Select-IR-Scan",
     "IRSELECT"},
    {TapState::kCaptureIr, TapState::kShiftIr, TapState::kExit1Ir, "Capture-IR", "IRCAPTURE"},
    {TapState::kShiftIr, TapState::kShiftIr, TapState::kExit1Ir, "Shift-IR", "IRSHIFT"},
    {TapState::kExit1Ir, TapState::kPauseIr, TapState::kUpdateIr, "Exit1-IR", "IREXIT1"},
    {TapState::kPauseIr, TapState::kPauseIr, TapState::kExit2Ir, "Pause-IR", "IRPAUSE"},
    {TapState::kExit2Ir, TapState::kShiftIr, TapState::kUpdateIr, "Exit2-IR", "IREXIT2"},
    {TapState::kUpdateIr, TapState::kRunTestIdle, TapState::kSelectDr, "Update-IR", "IRUPDATE"},
}};

// What the tracking of a state not known answers: it stays unknown.
inline constexpr TapStateFacts kUnknownTapState{TapState::kUnknown, TapState::kUnknown,
                                                TapState::kUnknown, "unknown", "UNKNOWN"};

// The facts of a state; kUnknownTapState for codes that are no state.
constexpr const TapStateFacts& FactsOf(TapState state) {
    for (const TapStateFacts& facts : kTapStates) {
        if (facts.state == state) {
            return facts;
        }
    }
    return kUnknownTapState;
}

// The state after one TCK.
constexpr TapState NextTapState(TapState state, bool tms) {
    return tms ? FactsOf(state).onTms1 : FactsOf(state).onTms0;
}

constexpr const char* TapStateName(TapState state) {
    return FactsOf(state).name;
}

constexpr const char* TapStateSvfName(TapState state) {
    return FactsOf(state).svfName;
}

// The state an SVF name (upper case) stands for; kUnknown for none.
constexpr TapState TapStateBySvfName(std::string_view name) {
    for (const TapStateFacts& facts : kTapStates) {
        if (std::string_view(facts.svfName) == name) {
            return facts.state;
        }
    }
    return TapState::kUnknown;
}

// ---- the component's moves ----

// How a move goes from a shift, pause or Exit1 state (the codes hosts pass).
enum class PathKind : uint32_t {
    kDirect = 1,         // the shortest path
    kThroughSelect = 2,  // through Update and Select-DR-Scan, not Run-Test/Idle
    kViaIdle = 3,        // direct to Run-Test/Idle, then direct on
};

// A TMS path: bits clocked LSB first and their count.
struct TmsPath {
    uint8_t bits;
    uint8_t count;
};

// A cell that refuses the move.
inline constexpr TmsPath kRefusedPath{0, 0xFF};
// Seven ones reach Test-Logic-Reset from anywhere.
inline constexpr TmsPath kPathToReset{0x7F, 7};

namespace detail {

// Column of a target in the tables below and row of a shift, pause or
// Exit1 state, by state code; -1 for Test-Logic-Reset and codes that are
// not states the component moves to. Tables rather than switches: a switch
// may become a jump table, an indirect jump on every move.
inline constexpr int8_t kTargetColumns[] = {-1, -1, 0, 1, 2, 3, 4, -1, 5, 6};
inline constexpr int8_t kMovingRows[] = {-1, -1, -1, 0, 1, 2, 3, -1, 4, 5};

// Columns: Run-Test/Idle, Shift-DR, Shift-IR, Pause-DR, Pause-IR, Exit1-DR,
// Exit1-IR.
inline constexpr TmsPath kFromReset[7] = {{0x00, 1}, {0x02, 4},    {0x06, 5},   {0x0A, 5},
                                          {0x16, 6}, kRefusedPath, kRefusedPath};
inline constexpr TmsPath kFromIdle[7] = {{0x00, 3}, {0x01, 3}, {0x03, 4}, {0x05, 4},
                                         {0x0B, 5}, {0x05, 3}, {0x0B, 4}};

// Shortest paths; Exit1 states are never targets. Rows: Shift-DR, Shift-IR,
// Pause-DR, Pause-IR, Exit1-DR, Exit1-IR.
inline constexpr TmsPath kDirect[6][7] = {
    {{0x03, 3}, {0x00, 0}, {0x0F, 6}, {0x01, 2}, {0x2F, 7}, kRefusedPath, kRefusedPath},
    {{0x03, 3}, {0x07, 5}, {0x00, 0}, {0x17, 6}, {0x01, 2}, kRefusedPath, kRefusedPath},
    {{0x03, 3}, {0x01, 2}, {0x0F, 6}, {0x00, 0}, {0x2F, 7}, kRefusedPath, kRefusedPath},
    {{0x03, 3}, {0x07, 5}, {0x01, 2}, {0x17, 6}, {0x00, 0}, kRefusedPath, kRefusedPath},
    {{0x01, 2}, {0x02, 3}, {0x07, 5}, {0x00, 1}, {0x17, 6}, kRefusedPath, kRefusedPath},
    {{0x01, 2}, {0x03, 4}, {0x02, 3}, {0x0B, 5}, {0x00, 1}, kRefusedPath, kRefusedPath},
};

// Through Update and Select-DR-Scan, never through Run-Test/Idle.
inline constexpr TmsPath kFromShiftOrPause[7] = {kRefusedPath, {0x07, 5}, {0x0F, 6}, {0x17, 6},
                                                 {0x2F, 7},    {0x17, 5}, {0x2F, 6}};
inline constexpr TmsPath kFromExit1[7] = {kRefusedPath, {0x03, 4}, {0x07, 5}, {0x0B, 5},
                                          {0x17, 6},    {0x0B, 4}, {0x17, 5}};

constexpr int TargetColumn(uint32_t target) {
    return target < std::size(kTargetColumns) ? kTargetColumns[target] : -1;
}

}  // namespace detail

// The states the component moves to and reports: codes 1..6, 8, 9.
constexpr bool IsComponentTapState(uint32_t code) {
    return code == static_cast<uint32_t>(TapState::kTestLogicReset) ||
           detail::TargetColumn(code) >= 0;
}

// A shift, pause or Exit1 state: where the path kind chooses the path.
constexpr bool IsMovingTapState(uint32_t code) {
    return code < std::size(detail::kMovingRows) && detail::kMovingRows[code] >= 0;
}

// The path of one move by state codes and path kind, or kRefusedPath. From
// Test-Logic-Reset and Run-Test/Idle there is one path whatever the kind;
// kViaIdle from a shift, pause or Exit1 state is two moves (direct to
// Run-Test/Idle, then direct on) and has no single path here.
constexpr TmsPath TmsPathOf(uint32_t from, uint32_t kind, uint32_t target) {
    if (target == static_cast<uint32_t>(TapState::kTestLogicReset)) {
        return kPathToReset;
    }
    const int column = detail::TargetColumn(target);
    if (column < 0) {
        return kRefusedPath;
    }
    if (from == static_cast<uint32_t>(TapState::kTestLogicReset)) {
        return detail::kFromReset[column];
    }
    if (from == static_cast<uint32_t>(TapState::kRunTestIdle)) {
        return detail::kFromIdle[column];
    }
    if (!IsMovingTapState(from)) {
        return kRefusedPath;
    }
    if (kind == static_cast<uint32_t>(PathKind::kDirect)) {
        return detail::kDirect[detail::kMovingRows[from]][column];
    }
    if (kind == static_cast<uint32_t>(PathKind::kThroughSelect)) {
        const bool fromExit1 = from == static_cast<uint32_t>(TapState::kExit1Dr) ||
                               from == static_cast<uint32_t>(TapState::kExit1Ir);
        return fromExit1 ? detail::kFromExit1[column] : detail::kFromShiftOrPause[column];
    }
    return kRefusedPath;
}

constexpr bool IsRefused(const TmsPath& path) {
    return path.count == kRefusedPath.count;
}

}  // namespace lp3::protocol
