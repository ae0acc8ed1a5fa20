#include "engine/tap.h"

#include "engine/exchange.h"
#include "engine/mpsse.h"

namespace lp3 {

namespace {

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
    const TmsPath cell = protocol::TmsPathOf(from, kind, target);
    if (protocol::IsRefused(cell)) {
        return false;
    }
    *path = cell;
    return true;
}

}  // namespace

bool IsKnownTapState(uint32_t state) {
    return protocol::IsComponentTapState(state);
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
        *first = protocol::kPathToReset;
        return true;
    }
    if (!IsKnownTapState(from)) {
        *first = protocol::kPathToReset;
        return LookupKnown(JSC_TAP_TEST_LOGIC_RESET, kind, target, second);
    }
    if (protocol::IsMovingTapState(from) && kind == JSC_PATH_VIA_IDLE) {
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
