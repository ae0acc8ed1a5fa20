#include "engine/tap.h"

#include <iterator>

#include "engine/exchange.h"
#include "engine/mpsse.h"

namespace lp3 {

namespace {

// A cell that refuses the move.
constexpr TmsPath kRefused{0, 0xFF};
// Seven ones reach Test-Logic-Reset from anywhere.
constexpr TmsPath kToReset{0x7F, 7};

// Column of a target in the tables below and row of a shift, pause or
// Exit1 state, by state code; -1 for Test-Logic-Reset and codes that are
// not states. Tables rather than switches: a switch may become a jump
// table, an indirect jump on every move.
constexpr int8_t kTargetColumns[] = {-1, -1, 0, 1, 2, 3, 4, -1, 5, 6};
constexpr int8_t kMovingRows[] = {-1, -1, -1, 0, 1, 2, 3, -1, 4, 5};
static_assert(JSC_TAP_RUN_TEST_IDLE == 2 && JSC_TAP_PAUSE_IR == 6 && JSC_TAP_EXIT1_IR == 9);

constexpr int TargetColumn(uint32_t target) {
    return target < std::size(kTargetColumns) ? kTargetColumns[target] : -1;
}

constexpr int MovingRow(uint32_t from) {
    return from < std::size(kMovingRows) ? kMovingRows[from] : -1;
}

// Columns: Run-Test/Idle, Shift-DR, Shift-IR, Pause-DR, Pause-IR, Exit1-DR,
// Exit1-IR.
constexpr TmsPath kFromReset[7] = {{0x00, 1}, {0x02, 4}, {0x06, 5}, {0x0A, 5},
                                   {0x16, 6}, kRefused,  kRefused};
constexpr TmsPath kFromIdle[7] = {{0x00, 3}, {0x01, 3}, {0x03, 4}, {0x05, 4},
                                  {0x0B, 5}, {0x05, 3}, {0x0B, 4}};

// Shortest paths; Exit1 states are never targets.
constexpr TmsPath kDirect[6][7] = {
    {{0x03, 3}, {0x00, 0}, {0x0F, 6}, {0x01, 2}, {0x2F, 7}, kRefused, kRefused},  // Shift-DR
    {{0x03, 3}, {0x07, 5}, {0x00, 0}, {0x17, 6}, {0x01, 2}, kRefused, kRefused},  // Shift-IR
    {{0x03, 3}, {0x01, 2}, {0x0F, 6}, {0x00, 0}, {0x2F, 7}, kRefused, kRefused},  // Pause-DR
    {{0x03, 3}, {0x07, 5}, {0x01, 2}, {0x17, 6}, {0x00, 0}, kRefused, kRefused},  // Pause-IR
    {{0x01, 2}, {0x02, 3}, {0x07, 5}, {0x00, 1}, {0x17, 6}, kRefused, kRefused},  // Exit1-DR
    {{0x01, 2}, {0x03, 4}, {0x02, 3}, {0x0B, 5}, {0x00, 1}, kRefused, kRefused},  // Exit1-IR
};

// Through Update and Select-DR-Scan, never through Run-Test/Idle.
constexpr TmsPath kFromShiftOrPause[7] = {kRefused,  {0x07, 5}, {0x0F, 6}, {0x17, 6},
                                          {0x2F, 7}, {0x17, 5}, {0x2F, 6}};
constexpr TmsPath kFromExit1[7] = {kRefused,  {0x03, 4}, {0x07, 5}, {0x0B, 5},
                                   {0x17, 6}, {0x0B, 4}, {0x17, 5}};

bool Accept(const TmsPath& cell, TmsPath* path) {
    if (cell.count == kRefused.count) {
        return false;
    }
    *path = cell;
    return true;
}

// Appends the TMS commands of one path; TDI stays high. Seven bits go out
// as four and three, one answer per command when capturing. This and the
// look-ups run for every move of every scan: they are kept inline, which
// GCC chooses for itself and clang does not.
[[gnu::always_inline]] inline void EmitPath(CommandQueue& q, const TmsPath& path, bool capture) {
    if (path.count == 0) {
        return;
    }
    if (path.count > 6) {
        mpsse::EncodeTms(q, path.bits & 0x0F, 4, true, capture);
        mpsse::EncodeTms(q, static_cast<uint8_t>(path.bits >> 4), path.count - 4u, true, capture);
    } else {
        mpsse::EncodeTms(q, path.bits, path.count, true, capture);
    }
}

// LookupTmsPath for a known target, inline in MoveTap.
[[gnu::always_inline]] inline bool LookupKnown(uint32_t from, uint32_t kind, uint32_t target,
                                               TmsPath* path) {
    if (target == JSC_TAP_TEST_LOGIC_RESET) {
        *path = kToReset;
        return true;
    }
    const int column = TargetColumn(target);
    if (from == JSC_TAP_TEST_LOGIC_RESET) {
        return Accept(kFromReset[column], path);
    }
    if (from == JSC_TAP_RUN_TEST_IDLE) {
        return Accept(kFromIdle[column], path);
    }
    const int row = MovingRow(from);
    if (row < 0) {
        return false;
    }
    if (kind == JSC_PATH_DIRECT) {
        return Accept(kDirect[row][column], path);
    }
    if (kind == JSC_PATH_THROUGH_SELECT) {
        const bool fromExit1 = from == JSC_TAP_EXIT1_DR || from == JSC_TAP_EXIT1_IR;
        return Accept(fromExit1 ? kFromExit1[column] : kFromShiftOrPause[column], path);
    }
    return false;
}

}  // namespace

bool IsKnownTapState(uint32_t state) {
    return state == JSC_TAP_TEST_LOGIC_RESET || TargetColumn(state) >= 0;
}

// Kind 3 from a shift, pause or Exit1 state is two moves and has no single
// path; MoveTap composes it.
bool LookupTmsPath(uint32_t from, uint32_t kind, uint32_t target, TmsPath* path) {
    return path != nullptr && IsKnownTapState(target) && LookupKnown(from, kind, target, path);
}

namespace {

// The one or two paths of a move; false when the move is refused.
[[gnu::always_inline]] inline bool ResolveMove(uint32_t from, uint32_t kind, uint32_t target,
                                               TmsPath* first, TmsPath* second) {
    *first = TmsPath{0, 0};
    *second = TmsPath{0, 0};
    if (!IsKnownTapState(target)) {
        return false;
    }
    if (target == JSC_TAP_TEST_LOGIC_RESET) {
        *first = kToReset;
        return true;
    }
    if (!IsKnownTapState(from)) {
        *first = kToReset;
        return LookupKnown(JSC_TAP_TEST_LOGIC_RESET, kind, target, second);
    }
    if (MovingRow(from) >= 0 && kind == JSC_PATH_VIA_IDLE) {
        return LookupKnown(from, JSC_PATH_DIRECT, JSC_TAP_RUN_TEST_IDLE, first) &&
               LookupKnown(JSC_TAP_RUN_TEST_IDLE, JSC_PATH_DIRECT, target, second);
    }
    return LookupKnown(from, kind, target, first);
}

}  // namespace

bool HoldsUnderClocks(uint32_t state) {
    return state == JSC_TAP_TEST_LOGIC_RESET || state == JSC_TAP_RUN_TEST_IDLE ||
           state == JSC_TAP_PAUSE_DR || state == JSC_TAP_PAUSE_IR;
}

bool MoveClocks(uint32_t from, uint32_t kind, uint32_t target, uint32_t* clocks) {
    TmsPath first{};
    TmsPath second{};
    if (clocks == nullptr || !ResolveMove(from, kind, target, &first, &second)) {
        return false;
    }
    *clocks = uint32_t{first.count} + second.count;
    return true;
}

int32_t MoveTap(JSC_Handle* handle, uint32_t from, uint32_t kind, uint32_t target,
                uint8_t capture) {
    if (handle == nullptr || handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    // Both halves of a composed move are looked up before anything is
    // emitted, so a refused move leaves the buffer as it was.
    TmsPath first{};
    TmsPath second{};
    if (!ResolveMove(from, kind, target, &first, &second)) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    CommandQueue& q = QueueOf(handle);
    const QueueMark mark = MarkQueue(q);
    EmitPath(q, first, capture != 0);
    EmitPath(q, second, capture != 0);
    return Appended(q, mark);
}

int32_t JSC_CALL GetTapState(JSC_Handle* handle, uint32_t* state) {
    if (handle == nullptr || state == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *state = JSC_TAP_UNKNOWN;
    if (handle->block == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *state = handle->block->tapState;
    return JSC_OK;
}

}  // namespace lp3
