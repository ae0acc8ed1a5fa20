// The tracked TAP state and the TMS paths between the states the system uses.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "protocol/tap.h"

namespace lp3 {

// The codes hosts see are the published ones.
static_assert(JSC_TAP_UNKNOWN == uint32_t(protocol::TapState::kUnknown) &&
              JSC_TAP_TEST_LOGIC_RESET == uint32_t(protocol::TapState::kTestLogicReset) &&
              JSC_TAP_RUN_TEST_IDLE == uint32_t(protocol::TapState::kRunTestIdle) &&
              JSC_TAP_SHIFT_DR == uint32_t(protocol::TapState::kShiftDr) &&
              JSC_TAP_SHIFT_IR == uint32_t(protocol::TapState::kShiftIr) &&
              JSC_TAP_PAUSE_DR == uint32_t(protocol::TapState::kPauseDr) &&
              JSC_TAP_PAUSE_IR == uint32_t(protocol::TapState::kPauseIr) &&
              JSC_TAP_EXIT1_DR == uint32_t(protocol::TapState::kExit1Dr) &&
              JSC_TAP_EXIT1_IR == uint32_t(protocol::TapState::kExit1Ir));
static_assert(JSC_PATH_DIRECT == uint32_t(protocol::PathKind::kDirect) &&
              JSC_PATH_THROUGH_SELECT == uint32_t(protocol::PathKind::kThroughSelect) &&
              JSC_PATH_VIA_IDLE == uint32_t(protocol::PathKind::kViaIdle));

using protocol::TmsPath;

// The path of one move, or false when the move is refused. Unknown starting
// states are not resolved here (see MoveTap).
[[nodiscard]] bool LookupTmsPath(uint32_t from, uint32_t kind, uint32_t target, TmsPath* path);
// True for the codes 1..6, 8, 9.
[[nodiscard]] bool IsKnownTapState(uint32_t state);

// Test-Logic-Reset, Run-Test/Idle, Pause-DR and Pause-IR: the states that
// clocks with TMS at its resting level leave as they are, the TAP and every
// register. Only there may clocks follow a move or scan that the host did
// not ask for (those that bring delayed TDO samples in).
[[nodiscard]] bool HoldsUnderClocks(uint32_t state);
[[nodiscard]] inline bool IsExit1State(uint32_t state) {
    return state == JSC_TAP_EXIT1_DR || state == JSC_TAP_EXIT1_IR;
}
// The TMS clocks MoveTap emits for a move; false when it refuses the move.
[[nodiscard]] bool MoveClocks(uint32_t from, uint32_t kind, uint32_t target, uint32_t* clocks);

// Appends the TMS commands of one move to the handle's command buffer; with
// capture, TDO is sampled and bits descriptors are pushed.
[[nodiscard]] int32_t MoveTap(JSC_Handle* handle, uint32_t from, uint32_t kind, uint32_t target,
                              uint8_t capture);

// Slot 11.
int32_t JSC_CALL GetTapState(JSC_Handle* handle, uint32_t* state);

}  // namespace lp3
