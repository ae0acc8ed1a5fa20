// TMS paths between the tracked states, checked byte for byte where the
// stream is fixed and against a model TAP controller for every cell.
#include "engine/tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/exchange.h"
#include "sim/jtag_chain.h"
#include "tests/support/bare_probe.h"

namespace lp3 {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::TapState;

constexpr uint32_t kStates[] = {1, 2, 3, 4, 5, 6, 8, 9};

Bytes Built(const JSC_Handle* h) {
    return Bytes(h->block->queue.bytes, h->block->queue.bytes + h->block->queue.length);
}

TapState ModelState(uint32_t code) {
    switch (code) {
        case 1:
            return TapState::kTestLogicReset;
        case 2:
            return TapState::kRunTestIdle;
        case 3:
            return TapState::kShiftDr;
        case 4:
            return TapState::kShiftIr;
        case 5:
            return TapState::kPauseDr;
        case 6:
            return TapState::kPauseIr;
        case 8:
            return TapState::kExit1Dr;
        default:
            return TapState::kExit1Ir;
    }
}

// Clocks a stream of TMS commands through the model controller; records
// every state passed. Fails the test on anything but TMS commands with TDI
// held high.
TapState RunTms(const Bytes& stream, TapState state, std::vector<TapState>* visited) {
    EXPECT_EQ(stream.size() % 3, 0u);
    for (size_t i = 0; i + 2 < stream.size(); i += 3) {
        EXPECT_TRUE(stream[i] == 0x4B || stream[i] == 0x6B);
        EXPECT_LE(stream[i + 1], 6);
        EXPECT_TRUE(stream[i + 2] & 0x80) << "TDI must stay high";
        for (uint32_t b = 0; b <= stream[i + 1]; ++b) {
            state = sim::NextTapState(state, (stream[i + 2] >> b) & 1u);
            visited->push_back(state);
        }
    }
    return state;
}

bool IsMoving(uint32_t s) {
    return s >= 3 && s != 7;
}
bool IsExit1(uint32_t s) {
    return s == 8 || s == 9;
}

// Which cells the path rules refuse, written out from the rules rather than
// from the table.
bool Refused(uint32_t from, uint32_t kind, uint32_t target) {
    if (target == 1) {
        return false;
    }
    if (from == 1) {
        return IsExit1(target);
    }
    if (from == 2) {
        return false;
    }
    if (kind == 3) {
        return false;  // through Run-Test/Idle, from where every state is reached
    }
    if (kind == 1) {
        return IsExit1(target);
    }
    return target == 2;
}

TEST(TapPaths, EveryCellReachesItsTargetAlongTheRulesOfItsKind) {
    test::BareProbe probe;
    JSC_Handle* h = probe.handle();
    for (uint32_t from : kStates) {
        for (uint32_t kind = 1; kind <= 3; ++kind) {
            for (uint32_t target : kStates) {
                SCOPED_TRACE(testing::Message() << from << " -> " << target << " kind " << kind);
                h->block->queue.length = 0;
                const int32_t status = MoveTap(h, from, kind, target, 0);
                if (Refused(from, kind, target)) {
                    EXPECT_EQ(status, JSC_ERR_BAD_ARGUMENT);
                    EXPECT_EQ(h->block->queue.length, 0u);
                    continue;
                }
                ASSERT_EQ(status, JSC_OK);
                std::vector<TapState> visited;
                EXPECT_EQ(RunTms(Built(h), ModelState(from), &visited), ModelState(target));
                const bool passesIdle = std::find(visited.begin(), visited.end(),
                                                  TapState::kRunTestIdle) != visited.end();
                if (IsMoving(from) && kind == 2) {
                    EXPECT_FALSE(passesIdle);
                    // A new Capture on the way, even back into the same state.
                    EXPECT_FALSE(visited.empty());
                }
                if (IsMoving(from) && kind == 3 && target != 1) {
                    EXPECT_TRUE(passesIdle);
                }
                if (IsMoving(from) && kind == 1 && target != 2 && target != 1) {
                    EXPECT_FALSE(passesIdle);
                }
            }
        }
    }
}

TEST(TapPaths, UnknownStartResetsFirstWhateverTheTapIsIn) {
    test::BareProbe probe;
    JSC_Handle* h = probe.handle();
    for (uint32_t unknown : {0u, 7u, 10u, 17u}) {
        for (uint32_t target : {2u, 3u, 6u}) {
            h->block->queue.length = 0;
            ASSERT_EQ(MoveTap(h, unknown, 2, target, 0), JSC_OK);
            for (int start = 0; start < 16; ++start) {
                std::vector<TapState> visited;
                EXPECT_EQ(RunTms(Built(h), static_cast<TapState>(start), &visited),
                          ModelState(target));
            }
        }
    }
}

struct MoveCase {
    const char* name;
    uint32_t from;
    uint32_t kind;
    uint32_t target;
    uint8_t capture;
    int32_t status;
    Bytes stream;
    std::vector<uint32_t> descriptors;
};

TEST(TapPaths, StreamsOfSelectedMoves) {
    const MoveCase cases[] = {
        {"unknown to idle",
         0,
         1,
         2,
         0,
         JSC_OK,
         {0x4B, 0x03, 0x8F, 0x4B, 0x02, 0x87, 0x4B, 0x00, 0x80},
         {}},
        {"state 7 is unknown",
         7,
         1,
         2,
         0,
         JSC_OK,
         {0x4B, 0x03, 0x8F, 0x4B, 0x02, 0x87, 0x4B, 0x00, 0x80},
         {}},
        {"shift to itself, direct", 3, 1, 3, 0, JSC_OK, {}, {}},
        {"shift to itself, direct, capture", 3, 1, 3, 1, JSC_OK, {}, {}},
        {"shift to itself through select", 3, 2, 3, 0, JSC_OK, {0x4B, 0x04, 0x87}, {}},
        {"pause-IR to shift-DR via idle",
         6,
         3,
         3,
         0,
         JSC_OK,
         {0x4B, 0x02, 0x83, 0x4B, 0x02, 0x81},
         {}},
        {"reset to exit1-DR", 1, 2, 8, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
        {"idle to exit1-DR", 2, 1, 8, 0, JSC_OK, {0x4B, 0x02, 0x85}, {}},
        {"shift to idle through select", 3, 2, 2, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
        {"idle to idle, any kind", 2, 2, 2, 0, JSC_OK, {0x4B, 0x02, 0x80}, {}},
        {"kind 0 from idle", 2, 0, 3, 0, JSC_OK, {0x4B, 0x02, 0x81}, {}},
        {"kind 4 from idle", 2, 4, 3, 0, JSC_OK, {0x4B, 0x02, 0x81}, {}},
        {"kind 0 from pause", 5, 0, 3, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
        {"kind 4 from pause", 5, 4, 3, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
        {"shift-DR to pause-IR, capture",
         3,
         1,
         6,
         1,
         JSC_OK,
         {0x6B, 0x03, 0x8F, 0x6B, 0x02, 0x82},
         {kExpectBits | 4, kExpectBits | 3}},
        {"to reset from anywhere", 4, 9, 1, 0, JSC_OK, {0x4B, 0x03, 0x8F, 0x4B, 0x02, 0x87}, {}},
        {"target 7", 2, 1, 7, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
        {"target 0", 2, 1, 0, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
        {"target 12", 2, 1, 12, 0, JSC_ERR_BAD_ARGUMENT, {}, {}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::BareProbe probe;
        JSC_Handle* h = probe.handle();
        const CommandQueue& q = h->block->queue;
        EXPECT_EQ(MoveTap(h, c.from, c.kind, c.target, c.capture), c.status);
        EXPECT_EQ(Built(h), c.stream);
        ASSERT_EQ(q.expectCount, c.descriptors.size());
        for (size_t i = 0; i < c.descriptors.size(); ++i) {
            EXPECT_EQ(q.expects[i], c.descriptors[i]);
        }
        EXPECT_EQ(q.replyBytes, c.descriptors.size());
        EXPECT_EQ(probe.block()->tapState, 0u) << "a move never records the state";
    }
}

TEST(TapPaths, CapturedMoveThatOverflowsTheQueueLeavesNothing) {
    test::BareProbe probe;
    JSC_Handle* h = probe.handle();
    CommandQueue& q = h->block->queue;
    for (uint32_t i = 0; i < kQueueExpects - 1; ++i) {
        QueueExpect(q, kExpectBits, 1);
    }
    ASSERT_EQ(QueueError(q), JSC_OK);
    // Unknown to Pause-IR: three commands, only one answer left.
    EXPECT_EQ(MoveTap(h, 0, 1, 6, 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q.length, 0u);
    EXPECT_EQ(q.expectCount, kQueueExpects - 1);
    EXPECT_EQ(q.replyBytes, kQueueExpects - 1);
    EXPECT_EQ(QueueError(q), JSC_OK) << "the queue is as before the move";
}

TEST(TapState, ReportsTheBlocksState) {
    test::BareProbe probe;
    uint32_t state = 99;
    EXPECT_EQ(GetTapState(nullptr, &state), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(GetTapState(probe.handle(), nullptr), JSC_ERR_BAD_ARGUMENT);
    probe.block()->tapState = 5;
    ASSERT_EQ(GetTapState(probe.handle(), &state), JSC_OK);
    EXPECT_EQ(state, 5u);
    ProbeBlock* block = probe.handle()->block;
    probe.handle()->block = nullptr;
    EXPECT_EQ(GetTapState(probe.handle(), &state), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(state, 0u);
    probe.handle()->block = block;
}

}  // namespace
}  // namespace lp3
