// Moves along routes and scans without capture, on a scripted probe.
#include "engine/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/exchange.h"
#include "engine/scan_blocks.h"
#include "tests/engine/scan_cases.h"
#include "tests/support/bare_probe.h"

namespace lp3 {
namespace {

using test::Bytes;
using test::IdleToIdleRoute;
using test::Join;
using test::OneRepetition;

const Bytes kEntryFromIdle{0x4B, 0x02, 0x81};  // Run-Test/Idle to Shift-DR
const Bytes kExit1DrToIdle{0x4B, 0x01, 0x81};
const Bytes kSend{0x87};

class ScanOnProbe : public testing::Test {
protected:
    ScanOnProbe() { block()->tapState = JSC_TAP_RUN_TEST_IDLE; }
    JSC_Handle* handle() { return probe.handle(); }
    ProbeBlock* block() { return probe.block(); }
    std::vector<Bytes>& writes() { return probe.driver()->writes; }
    // The bytes staged in the block's queue for the next write.
    Bytes Staged() {
        return Bytes(block()->queue.bytes, block()->queue.bytes + block()->queue.length);
    }

    test::BareProbe probe;
};

TEST_F(ScanOnProbe, ScanOutOfOneByteFromIdleToIdle) {
    const uint16_t out[1] = {0x00A5};
    const JSC_ScanRoute route = IdleToIdleRoute();
    const JSC_ScanRequest request = OneRepetition(8, out);
    ASSERT_EQ(ScanOut(handle(), &route, &request), JSC_OK);
    ASSERT_EQ(writes().size(), 1u);
    // The exit bit carries data bit 7.
    EXPECT_EQ(
        writes()[0],
        Join({kEntryFromIdle, {0x1B, 0x06, 0xA5}, {0x4B, 0x00, 0x81}, kExit1DrToIdle, kSend}));
    EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
}

TEST_F(ScanOnProbe, ScanOutAdvancesTheWordsUnlessTheyRepeat) {
    const uint16_t out[3] = {0x8011, 0x0022, 0x8033};
    for (uint32_t outRepeat : {0u, 2u}) {
        SCOPED_TRACE(outRepeat);
        probe.driver()->writes.clear();
        JSC_ScanRoute route = IdleToIdleRoute();
        route.outRepeat = outRepeat;
        JSC_ScanRequest request = OneRepetition(16, out);
        request.repeatCount = 3;
        ASSERT_EQ(ScanOut(handle(), &route, &request), JSC_OK);
        ASSERT_EQ(writes().size(), 3u);
        for (size_t r = 0; r < 3; ++r) {
            const uint16_t w = out[outRepeat == 2 ? 0 : r];
            const uint8_t last = (w >> 15) ? 0x81 : 0x01;
            EXPECT_EQ(writes()[r], Join({kEntryFromIdle,
                                         {0x19, 0x00, 0x00, static_cast<uint8_t>(w)},
                                         {0x1B, 0x06, static_cast<uint8_t>(w >> 8)},
                                         {0x4B, 0x00, last},
                                         kExit1DrToIdle,
                                         kSend}));
        }
    }
}

TEST_F(ScanOnProbe, RefusedRequestsSendNothingAndKeepTheState) {
    const uint16_t out[2] = {1, 2};
    struct Case {
        const char* name;
        JSC_ScanRoute route;
        JSC_ScanRequest request;
        bool constantRefused;  // constant scans take no words
    };
    auto route = [](auto change) {
        JSC_ScanRoute r = IdleToIdleRoute();
        change(r);
        return r;
    };
    JSC_ScanRequest badIdle = OneRepetition(8, out);
    badIdle.idleArg = 4;
    const Case cases[] = {
        {"8-bit words", route([](JSC_ScanRoute& r) { r.wordSize = JSC_WORD_8; }),
         OneRepetition(8, out), false},
        {"64-bit words", route([](JSC_ScanRoute& r) { r.wordSize = JSC_WORD_64; }),
         OneRepetition(8, out), false},
        {"no out data", IdleToIdleRoute(), OneRepetition(8, nullptr), false},
        {"end state 12", route([](JSC_ScanRoute& r) { r.endState = 12; }), OneRepetition(8, out),
         true},
        {"end state 7", route([](JSC_ScanRoute& r) { r.endState = 7; }), OneRepetition(8, out),
         true},
        {"entry kind without register",
         route([](JSC_ScanRoute& r) { r.scanRegister = JSC_REGISTER_NONE; }), OneRepetition(8, out),
         true},
        {"amble mode 5", route([](JSC_ScanRoute& r) { r.ambleMode = 5; }), OneRepetition(8, out),
         true},
        {"idle table index 4", route([](JSC_ScanRoute& r) { r.idleMode = JSC_IDLE_FROM_TABLE; }),
         badIdle, true},
        {"no bits and no postamble", IdleToIdleRoute(), OneRepetition(0, out), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanOut(handle(), &c.route, &c.request), JSC_ERR_BAD_ARGUMENT);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
        if (c.constantRefused) {
            EXPECT_EQ(ScanConstant(handle(), &c.route, &c.request), JSC_ERR_BAD_ARGUMENT);
            EXPECT_TRUE(writes().empty());
            EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
        }
        EXPECT_EQ(block()->queue.length, 0u);
    }
}

// 8 * (kBufferSize - 4) bits need more framing than one transfer holds:
// they go in two pieces, the path in only in the first, the exit only in
// the last, whole data bytes and nothing else between.
TEST_F(ScanOnProbe, LongScanGoesInPiecesWithoutLeavingTheShiftState) {
    std::vector<uint16_t> out(kBufferSize / 2 + 1, 0xFFFF);
    block()->tapState = JSC_TAP_PAUSE_DR;
    const JSC_ScanRoute route = IdleToIdleRoute();
    const uint32_t bits = 8 * (kBufferSize - 4);
    const JSC_ScanRequest request = OneRepetition(bits, out.data());
    EXPECT_EQ(ScanOut(handle(), &route, &request), JSC_OK);
    ASSERT_EQ(writes().size(), 2u);
    const Bytes& first = writes()[0];
    const Bytes& second = writes()[1];
    EXPECT_EQ(first.size(), kBufferSize);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), Bytes({0x4B, 0x01, 0x81, 0x19, 0xD0, 0xF7}));
    EXPECT_EQ(first.back(), 0x87);
    // 63448 - 3 - 3 - 1 data bytes in the first piece, the rest and the
    // last bits in the second.
    const uint32_t firstData = kBufferSize - 7;
    const uint32_t restData = (bits - 1) / 8 - firstData;
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 3),
              Bytes({0x19, static_cast<uint8_t>(restData - 1),
                     static_cast<uint8_t>((restData - 1) >> 8)}));
    EXPECT_EQ(Bytes(second.end() - 10, second.end()),
              Join({{0x1B, 0x06, 0xFF}, {0x4B, 0x00, 0x81}, kExit1DrToIdle, kSend}));
    EXPECT_EQ(second.size(), 3 + restData + 10);
    EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
    EXPECT_EQ(block()->queue.length, 0u);
    writes().clear();
    // The largest scan that fits goes out in one write.
    const JSC_ScanRequest fits = OneRepetition(8 * (kBufferSize - 20), out.data());
    EXPECT_EQ(ScanOut(handle(), &route, &fits), JSC_OK);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_LE(writes()[0].size(), kBufferSize);
}

TEST_F(ScanOnProbe, ConstantScanEndsWithTheExitBit) {
    struct Case {
        const char* name;
        uint32_t postamble;
        uint32_t bits;
        uint32_t fill;
        Bytes body;  // between the entry path and the path from Exit1-DR
    };
    const Case cases[] = {
        {"one postamble bit, ones",
         1,
         10,
         0x01,
         {0x19, 0x00, 0x00, 0xFF, 0x1B, 0x01, 0xFF, 0x4B, 0x00, 0x81}},
        {"one postamble bit, zeros (only the low byte counts)",
         1,
         10,
         0x100,
         {0x19, 0x00, 0x00, 0x00, 0x1B, 0x01, 0x00, 0x4B, 0x00, 0x81}},
        {"no postamble, one bit: it is the exit bit", 0, 1, 0, {0x4B, 0x00, 0x01}},
        {"no postamble, nine zeros", 0, 9, 0, {0x19, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x01}},
        {"three postamble bits after the ones",
         3,
         8,
         1,
         {0x19, 0x00, 0x00, 0xFF, 0x1B, 0x01, 0xFF, 0x4B, 0x00, 0x81}},
        {"postamble only", 2, 0, 0, {0x1B, 0x00, 0xFF, 0x4B, 0x00, 0x81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe.driver()->writes.clear();
        handle()->ambles[3] = c.postamble;
        JSC_ScanRoute route = IdleToIdleRoute();
        route.ambleMode = JSC_AMBLE_POST;
        JSC_ScanRequest request = OneRepetition(c.bits, nullptr);
        request.fillValue = c.fill;
        ASSERT_EQ(ScanConstant(handle(), &route, &request), JSC_OK);
        ASSERT_EQ(writes().size(), 1u);
        EXPECT_EQ(writes()[0], Join({kEntryFromIdle, c.body, kExit1DrToIdle, kSend}));
    }
}

TEST_F(ScanOnProbe, StagedMovesGoOutWithTheNextWritingScan) {
    JSC_ScanRoute move{};
    move.exitKind = JSC_PATH_DIRECT;
    move.endState = JSC_TAP_PAUSE_DR;
    move.idleMode = JSC_IDLE_FROM_ARG;
    ASSERT_EQ(MoveTapState(handle(), &move, 20, 1), JSC_OK);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(block()->tapState, JSC_TAP_PAUSE_DR);
    const Bytes moveStream{0x4B, 0x03, 0x85, 0x19, 0x01, 0x00, 0xFF, 0xFF, 0x1B, 0x03, 0xFF, 0x87};

    const uint16_t out[1] = {0x00A5};
    JSC_ScanRoute staged = IdleToIdleRoute();
    staged.flushMode = JSC_FLUSH_STAGE;
    const JSC_ScanRequest request = OneRepetition(8, out);
    ASSERT_EQ(ScanOut(handle(), &staged, &request), JSC_OK);
    EXPECT_TRUE(writes().empty());
    const JSC_ScanRoute now = IdleToIdleRoute();
    ASSERT_EQ(ScanOut(handle(), &now, &request), JSC_OK);
    ASSERT_EQ(writes().size(), 1u);
    const Bytes fromPause =
        Join({{0x4B, 0x01, 0x81}, {0x1B, 0x06, 0xA5}, {0x4B, 0x00, 0x81}, kExit1DrToIdle, kSend});
    const Bytes fromIdle =
        Join({kEntryFromIdle, {0x1B, 0x06, 0xA5}, {0x4B, 0x00, 0x81}, kExit1DrToIdle, kSend});
    EXPECT_EQ(writes()[0], Join({moveStream, fromPause, fromIdle}));
    EXPECT_EQ(block()->queue.length, 0u);
}

TEST_F(ScanOnProbe, IdleAfterAMoveIsAtLeastTheLinkDelay) {
    JSC_ScanRoute move{};
    move.exitKind = JSC_PATH_DIRECT;
    move.endState = JSC_TAP_RUN_TEST_IDLE;
    move.idleMode = JSC_IDLE_FROM_ARG;
    block()->linkDelayBase = 12;
    block()->linkDelayAdjust = -2;
    ASSERT_EQ(MoveTapState(handle(), &move, 3, 2), JSC_OK);
    // Three TMS zeros hold Run-Test/Idle, then ten idle clocks, twice.
    const Bytes once{0x4B, 0x02, 0x80, 0x19, 0x00, 0x00, 0xFF, 0x1B, 0x01, 0xFF, 0x87};
    EXPECT_EQ(Staged(), Join({once, once}));
}

TEST_F(ScanOnProbe, RefusedSecondMoveRestoresTheStateOfTheRepetition) {
    JSC_ScanRoute route{};
    route.entryKind = JSC_PATH_DIRECT;
    route.scanRegister = JSC_REGISTER_DATA;
    route.exitKind = JSC_PATH_DIRECT;
    route.endState = JSC_TAP_EXIT1_IR;  // not reachable directly from Exit1-DR
    EXPECT_EQ(MoveTapState(handle(), &route, 0, 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
    EXPECT_EQ(block()->queue.length, 0u);
    // Register 3 cannot be moved through.
    route.scanRegister = 3;
    route.endState = JSC_TAP_PAUSE_DR;
    EXPECT_EQ(MoveTapState(handle(), &route, 0, 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(block()->queue.length, 0u);
    // Through Exit1-DR into Pause-DR.
    route.scanRegister = JSC_REGISTER_DATA;
    ASSERT_EQ(MoveTapState(handle(), &route, 0, 1), JSC_OK);
    EXPECT_EQ(Staged(), Join({{0x4B, 0x02, 0x85}, {0x4B, 0x00, 0x80}, kSend}));
    EXPECT_EQ(block()->tapState, JSC_TAP_PAUSE_DR);
}

TEST_F(ScanOnProbe, MoveWhoseStreamOverfillsTheBufferKeepsTheState) {
    // From Pause-DR: three TMS bytes, then idle clocks that fill the buffer
    // to its last byte, so the closing send-immediate does not fit.
    block()->tapState = JSC_TAP_PAUSE_DR;
    JSC_ScanRoute move{};
    move.exitKind = JSC_PATH_DIRECT;
    move.endState = JSC_TAP_RUN_TEST_IDLE;
    move.idleMode = JSC_IDLE_FROM_ARG;
    const uint32_t idle = 8 * (kBufferSize - 9) + 1;
    EXPECT_EQ(MoveTapState(handle(), &move, idle, 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(block()->tapState, JSC_TAP_PAUSE_DR);
    EXPECT_EQ(block()->queue.length, 0u);
    // One clock fewer fits.
    EXPECT_EQ(MoveTapState(handle(), &move, idle - 8, 1), JSC_OK);
    EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
}

TEST_F(ScanOnProbe, FailedWritesLeaveTheStateUnknown) {
    const uint16_t out[1] = {0x00A5};
    const JSC_ScanRoute route = IdleToIdleRoute();
    const JSC_ScanRequest request = OneRepetition(8, out);
    probe.driver()->failCall = "Write";
    EXPECT_EQ(ScanOut(handle(), &route, &request), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(block()->tapState, JSC_TAP_UNKNOWN);
    EXPECT_EQ(block()->queue.length, 0u);
    // What reached the bridge is not known: the next scan waits for a
    // resynchronisation.
    EXPECT_EQ(block()->outOfStep, 1);
    EXPECT_EQ(ScanOut(handle(), &route, &request), JSC_ERR_PROBE_OUT_OF_STEP);

    probe.driver()->failCall.clear();
    probe.driver()->shortWrite = 3;
    block()->outOfStep = 0;  // as a resynchronisation leaves it
    block()->tapState = JSC_TAP_RUN_TEST_IDLE;
    EXPECT_EQ(ScanConstant(handle(), &route, &request), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(block()->tapState, JSC_TAP_UNKNOWN);
    EXPECT_EQ(block()->outOfStep, 1);
}

TEST_F(ScanOnProbe, ClosedProbeIsReportedAndNothingMoves) {
    const uint16_t out[1] = {0x00A5};
    const JSC_ScanRoute route = IdleToIdleRoute();
    const JSC_ScanRequest request = OneRepetition(8, out);
    probe.CloseUnderHandle();
    EXPECT_EQ(ScanOut(handle(), &route, &request), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(ScanConstant(handle(), &route, &request), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(MoveTapState(handle(), &route, 0, 1), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(block()->tapState, JSC_TAP_RUN_TEST_IDLE);
}

TEST(ScanBlocks, ConstantClocksAndTheirDescriptors) {
    test::BareProbe probe;
    JSC_Handle* h = probe.handle();
    const CommandQueue& q = h->block->queue;
    EXPECT_EQ(ClockConstantBits(h, 0, 1, 0), JSC_ERR_BAD_ARGUMENT);
    ASSERT_EQ(ClockConstantBits(h, 13, 1, 1), JSC_OK);
    ASSERT_EQ(ClockConstantBits(h, 16, 0, 0), JSC_OK);
    ASSERT_EQ(ClockConstantBits(h, 3, 0, 1), JSC_OK);
    EXPECT_EQ(Bytes(q.bytes, q.bytes + q.length),
              Bytes({0x39, 0x00, 0x00, 0xFF, 0x3B, 0x04, 0xFF, 0x19, 0x01, 0x00, 0x00, 0x00, 0x3B,
                     0x02, 0x00}));
    ASSERT_EQ(q.expectCount, 3u);
    EXPECT_EQ(q.expects[0], kExpectBytes | 1);
    EXPECT_EQ(q.expects[1], kExpectBits | 5);
    EXPECT_EQ(q.expects[2], kExpectBits | 3);
    EXPECT_EQ(q.replyBytes, 3u);
}

TEST(ScanBlocks, SplitOfTheScanBits) {
    const uint16_t words[2] = {0x80FF, 0x0001};
    const mpsse::ByteSource data = mpsse::WordBytes(words, 2);
    struct Case {
        uint32_t bits;
        bool lastWithTms;
        ScanSplit split;
    };
    const Case cases[] = {
        {1, true, {0, 0, 1}},  {8, true, {0, 7, 1}},  {9, true, {1, 0, 0}},
        {16, true, {1, 7, 1}}, {17, true, {2, 0, 1}}, {18, true, {2, 1, 0}},
        {8, false, {1, 0, 1}}, {9, false, {1, 1, 1}}, {0, false, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " with TMS " << c.lastWithTms);
        const ScanSplit s = SplitScanBits(c.bits, c.lastWithTms, data);
        EXPECT_EQ(s.bytes, c.split.bytes);
        EXPECT_EQ(s.bits, c.split.bits);
        EXPECT_EQ(s.last, c.split.last);
    }
}

TEST(ScanBlocks, RouteValidation) {
    struct Case {
        uint32_t entryKind, scanRegister, exitKind, endState;
        int32_t status;
    };
    const Case cases[] = {
        {1, 2, 1, 2, JSC_OK},
        {0, 0, 3, 17, JSC_OK},
        {3, 3, 2, 1, JSC_OK},
        {0, 1, 1, 2, JSC_ERR_BAD_ARGUMENT},
        {1, 0, 1, 2, JSC_ERR_BAD_ARGUMENT},
        {4, 2, 1, 2, JSC_ERR_BAD_ARGUMENT},
        {1, 4, 1, 2, JSC_ERR_BAD_ARGUMENT},
        {1, 2, 0, 2, JSC_ERR_BAD_ARGUMENT},
        {1, 2, 4, 2, JSC_ERR_BAD_ARGUMENT},
        {1, 2, 1, 0, JSC_ERR_BAD_ARGUMENT},
        {1, 2, 1, 7, JSC_ERR_BAD_ARGUMENT},
        {1, 2, 1, 18, JSC_ERR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        JSC_ScanRoute r = IdleToIdleRoute();
        r.entryKind = c.entryKind;
        r.scanRegister = c.scanRegister;
        r.exitKind = c.exitKind;
        r.endState = c.endState;
        EXPECT_EQ(ValidateRoute(&r), c.status)
            << c.entryKind << " " << c.scanRegister << " " << c.exitKind << " " << c.endState;
    }
    EXPECT_EQ(ValidateRoute(nullptr), JSC_ERR_BAD_ARGUMENT);
}

TEST(ScanBlocks, AmblesIdleCountsAndWordCounts) {
    test::BareProbe probe;
    JSC_Handle* h = probe.handle();
    const uint32_t ambles[4] = {11, 12, 21, 22};
    const uint32_t idle[4] = {5, 6, 7, 8};
    std::copy(ambles, ambles + 4, h->ambles);
    std::copy(idle, idle + 4, h->idleCounts);
    struct AmbleCase {
        uint32_t reg, mode, pre, post;
    };
    for (const AmbleCase& c :
         {AmbleCase{1, 1, 0, 0}, AmbleCase{1, 2, 11, 0}, AmbleCase{1, 3, 0, 12},
          AmbleCase{1, 4, 11, 12}, AmbleCase{2, 4, 21, 22}, AmbleCase{0, 4, 21, 22},
          AmbleCase{3, 2, 21, 0}}) {
        JSC_ScanRoute r = IdleToIdleRoute();
        r.scanRegister = c.reg;
        r.ambleMode = c.mode;
        uint32_t pre = 99, post = 99;
        ASSERT_EQ(ResolveAmbles(h, &r, &pre, &post), JSC_OK);
        EXPECT_EQ(pre, c.pre) << c.reg << "/" << c.mode;
        EXPECT_EQ(post, c.post) << c.reg << "/" << c.mode;
    }
    struct IdleCase {
        uint32_t mode, arg, count;
        int32_t status;
    };
    for (const IdleCase& c : {IdleCase{1, 1000, 1000, JSC_OK}, IdleCase{2, 0, 5, JSC_OK},
                              IdleCase{2, 3, 8, JSC_OK}, IdleCase{2, 4, 0, JSC_ERR_BAD_ARGUMENT},
                              IdleCase{0, 9, 0, JSC_OK}, IdleCase{3, 9, 0, JSC_OK}}) {
        JSC_ScanRoute r = IdleToIdleRoute();
        r.idleMode = c.mode;
        uint32_t count = 99;
        EXPECT_EQ(ResolveIdleCount(h, &r, c.arg, &count), c.status);
        EXPECT_EQ(count, c.count) << c.mode << "/" << c.arg;
    }
    struct WordCase {
        uint32_t wordSize, bits, words;
    };
    for (const WordCase& c :
         {WordCase{2, 9, 2}, WordCase{3, 16, 1}, WordCase{3, 17, 2}, WordCase{4, 33, 2},
          WordCase{5, 65, 2}, WordCase{6, 8, 0}, WordCase{4, 0xFFFFFFFF, 0x8000000}}) {
        JSC_ScanRoute r = IdleToIdleRoute();
        r.wordSize = c.wordSize;
        EXPECT_EQ(WordsForBits(&r, c.bits), c.words) << c.wordSize << "/" << c.bits;
    }
}

TEST(ScanBlocks, LinkDelayFromItsPartsAndSettings) {
    test::BareProbe probe;
    JSC_Handle* h = probe.handle();
    ProbeBlock* b = probe.block();
    b->linkDelayBase = 3;
    b->linkDelayAdjust = 4;
    EXPECT_EQ(GetLinkDelay(h), 7u);
    EXPECT_EQ(CheckLinkDelay(h, 7), JSC_OK);
    EXPECT_EQ(CheckLinkDelay(h, 6), JSC_ERR_BAD_ARGUMENT);
    b->linkDelayAdjust = -4;
    EXPECT_EQ(CheckLinkDelay(h, 24), JSC_ERR_BAD_ARGUMENT) << "a negative delay";

    h->scanOptions.linkDelayUnsignedGiven = 0;
    h->scanOptions.linkDelaySignedGiven = 0;
    ASSERT_EQ(ApplyLinkDelaySettings(h, 0), JSC_OK);
    EXPECT_EQ(b->linkDelayBase, 0u);
    EXPECT_EQ(b->linkDelayAdjust, -4) << "kept without a signed setting";
    h->scanOptions.linkDelayUnsignedGiven = 1;
    h->scanOptions.linkDelayUnsigned = 9;
    h->scanOptions.linkDelaySignedGiven = 1;
    h->scanOptions.linkDelaySigned = -2;
    ASSERT_EQ(ApplyLinkDelaySettings(h, 0), JSC_OK);
    EXPECT_EQ(GetLinkDelay(h), 7u);
}

}  // namespace
}  // namespace lp3
