// The exchange with the bridge through the block's command queue: staged
// bytes go with the next write and first, a stream that does not fit behind
// them sends them before it, failed or short writes lose the batch and put
// the probe out of step, answers are read exactly as announced with the
// clock read only while waiting, and a closed probe is reported on every
// way to the bridge.
#include "engine/exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/mpsse.h"
#include "engine/scan.h"
#include "engine/scan_blocks.h"
#include "queue/delivery.h"
#include "tests/support/bare_probe.h"
#include "transport/probe.h"

namespace lp3 {
namespace {

using test::BareProbe;

void Stage(ProbeBlock* b, uint32_t length) {
    std::memset(b->queue.bytes, 0x5A, length);
    b->queue.length = length;
}

// Appends length bytes of value to the batch being built.
void Build(ProbeBlock* b, uint32_t length, uint8_t value) {
    uint8_t* at = QueueReserve(b->queue, length);
    ASSERT_NE(at, nullptr);
    std::memset(at, value, length);
}

// A move of 1000 bytes from Run-Test/Idle: three TMS zeros, 993 bytes of
// idle clocks and send-immediate.
int32_t StageMoveOf1000Bytes(JSC_Handle* h) {
    JSC_ScanRoute move{};
    move.exitKind = JSC_PATH_DIRECT;
    move.endState = JSC_TAP_RUN_TEST_IDLE;
    move.idleMode = JSC_IDLE_FROM_ARG;
    return MoveTapState(h, &move, 993 * 8, 1);
}

TEST(Staging, AStreamGoesBehindTheStagedBytesAndSendsThemFirstOnlyWhenItWouldOverflow) {
    struct Case {
        uint32_t staged;
        size_t writes;
        uint32_t stageAfter;
    };
    const Case cases[] = {
        {63000, 1, 1000},   // 64000 would not fit
        {62448, 0, 63448},  // exactly full stays staged
        {0, 0, 1000},
    };
    for (const Case& c : cases) {
        BareProbe probe;
        probe.block()->tapState = JSC_TAP_RUN_TEST_IDLE;
        Stage(probe.block(), c.staged);
        ASSERT_EQ(StageMoveOf1000Bytes(probe.handle()), JSC_OK) << c.staged;
        ASSERT_EQ(probe.driver()->writes.size(), c.writes) << c.staged;
        if (c.writes != 0) {
            EXPECT_EQ(probe.driver()->writes[0].size(), c.staged);
        }
        const CommandQueue& q = probe.block()->queue;
        EXPECT_EQ(q.length, c.stageAfter);
        // The move follows whatever is still staged.
        EXPECT_EQ(q.bytes[c.stageAfter - 1000], 0x4B);
        EXPECT_EQ(q.bytes[c.stageAfter - 1], 0x87);
    }
}

TEST(Staging, ASendWritesEverythingStagedInOneWrite) {
    BareProbe probe;
    Stage(probe.block(), 3);
    Build(probe.block(), 2, 0x87);
    ASSERT_EQ(SendBatch(probe.handle(), 0), JSC_OK);
    ASSERT_EQ(probe.driver()->writes.size(), 1u);
    EXPECT_EQ(probe.driver()->writes[0], (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x87, 0x87}));
    EXPECT_EQ(probe.block()->queue.length, 0u);
}

TEST(Staging, FailedOrShortWritesLoseTheStagedBytes) {
    struct Case {
        uint32_t staged;
        bool early;  // the staged bytes go first, ahead of a move that does not fit
        int64_t shortWrite;
        bool failWrite;
    };
    const Case cases[] = {
        {10, false, 5, false},
        {10, false, -1, true},
        {63000, true, 100, false},
        {63000, true, -1, true},
    };
    for (const Case& c : cases) {
        BareProbe probe;
        probe.block()->tapState = JSC_TAP_RUN_TEST_IDLE;
        Stage(probe.block(), c.staged);
        probe.driver()->shortWrite = c.shortWrite;
        if (c.failWrite) {
            probe.driver()->failCall = "Write";
        }
        if (c.early) {
            EXPECT_EQ(StageMoveOf1000Bytes(probe.handle()), JSC_ERR_WRITE_FAILED) << c.staged;
            // The move was not sent and is not kept: the state is as before.
            EXPECT_EQ(probe.block()->tapState, JSC_TAP_RUN_TEST_IDLE);
        } else {
            Build(probe.block(), 1000, 1);
            EXPECT_EQ(SendBatch(probe.handle(), 0), JSC_ERR_WRITE_FAILED) << c.staged;
        }
        EXPECT_EQ(probe.block()->queue.length, 0u);
        EXPECT_EQ(probe.block()->outOfStep, 1);
    }
}

// Nothing built is nothing to write; a stream that does not fit is refused
// whole, and the bytes staged before it stay.
TEST(Staging, RefusesWhatDoesNotFitWithoutTouchingTheStage) {
    BareProbe probe;
    EXPECT_EQ(SendBatch(probe.handle(), 0), JSC_OK);
    EXPECT_TRUE(probe.driver()->writes.empty());
    Stage(probe.block(), 7);
    CommandQueue& q = probe.block()->queue;
    const QueueMark mark = MarkQueue(q);
    EXPECT_EQ(QueueReserve(q, kBufferSize), nullptr);
    EXPECT_EQ(Appended(q, mark), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q.length, 7u);
    EXPECT_EQ(QueueError(q), JSC_OK);
    EXPECT_TRUE(probe.driver()->writes.empty());
}

// A batch that expects an answer, answered on its write with answer.
void Expect(BareProbe& probe, std::initializer_list<uint32_t> descriptors,
            std::vector<uint8_t> answer) {
    Build(probe.block(), 1, 0x87);
    for (uint32_t d : descriptors) {
        QueueExpect(probe.block()->queue, d & kExpectKindMask, d & kExpectLengthMask);
    }
    probe.driver()->responder = [answer](const std::vector<uint8_t>&, std::deque<uint8_t>& q) {
        q.insert(q.end(), answer.begin(), answer.end());
    };
}

TEST(Receive, ReadsExactlyTheAnnouncedBytes) {
    BareProbe probe;
    Expect(probe, {kExpectFixed | 2, kExpectBits | 5}, {0x11, 0x22, 0x33});
    ASSERT_EQ(ExchangeBatch(probe.handle(), 0), JSC_OK);
    const CommandQueue& q = probe.block()->queue;
    EXPECT_EQ(q.replyLen, 3u);
    EXPECT_EQ(q.reply[0], 0x11);
    EXPECT_EQ(q.reply[2], 0x33);
    EXPECT_EQ(q.replyExpectCount, 2u);
    EXPECT_TRUE(probe.driver()->receiveQueue.empty());
}

// The reply wait reads the clock only while it waits: an answer that is
// already there costs one look at the queue and the read; one that comes
// later is waited for on the clock.
TEST(Receive, ReadsTheClockOnlyWhileTheAnswerIsAwaited) {
    struct Case {
        const char* name;
        int looksBeforeTheAnswer;  // queue looks that find nothing yet
        bool clockRead;
    };
    const Case cases[] = {
        {"already there", 0, false},
        {"comes at the third look", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareProbe probe;
        Expect(probe, {kExpectFixed | 2}, {});
        ASSERT_EQ(SendBatch(probe.handle(), 0), JSC_OK);
        test::ScriptedDriver* d = probe.driver();
        int looks = 0;
        d->onCall = [d, &looks, &c](const std::string& name) {
            if (name == "GetQueueStatus" && looks++ == c.looksBeforeTheAnswer) {
                d->Reply({0x12, 0x34});
            }
        };
        const uint64_t readsBefore = probe.time().reads;
        ASSERT_EQ(ReceiveBatch(probe.handle()), JSC_OK);
        EXPECT_EQ(probe.block()->queue.reply[1], 0x34);
        EXPECT_EQ(looks, c.looksBeforeTheAnswer + 1);
        EXPECT_EQ(probe.time().reads != readsBefore, c.clockRead);
        EXPECT_EQ(d->calls.back(), "Read");
    }
}

// More bytes than announced: the exchange fails at once. They belong to
// no exchange, and more may follow: the probe is out of step and what came
// is drained.
TEST(Receive, MoreBytesThanAnnouncedFailAtOnceAndAreDrained) {
    BareProbe probe;
    Expect(probe, {kExpectFixed | 2}, {1, 2, 3});
    EXPECT_EQ(ExchangeBatch(probe.handle(), 1000000), JSC_ERR_BAD_REPLY);
    EXPECT_LT(probe.time().Micros(), 100u);
    EXPECT_TRUE(probe.driver()->receiveQueue.empty());
    EXPECT_EQ(probe.block()->queue.replyLen, 0u);
    EXPECT_EQ(probe.block()->outOfStep, 1);
}

// Bytes waiting before an exchange that expects an answer belong to none
// of ours: nothing is sent, what waits is drained, the probe is out of step.
TEST(Receive, BytesWaitingBeforeTheExchangeFailItUnsent) {
    BareProbe probe;
    Expect(probe, {kExpectFixed | 2}, {1, 2});
    probe.driver()->Reply({9});
    EXPECT_EQ(ExchangeBatch(probe.handle(), 0), JSC_ERR_BAD_REPLY);
    EXPECT_TRUE(probe.driver()->writes.empty());
    EXPECT_TRUE(probe.driver()->receiveQueue.empty());
    EXPECT_EQ(probe.block()->outOfStep, 1);
}

TEST(Receive, WaitsAtLeastOneSecondWhateverTheLimit) {
    BareProbe probe;
    probe.time().stepNanos = 10000;
    Expect(probe, {kExpectBytes | 4}, {1, 2});
    EXPECT_EQ(ExchangeBatch(probe.handle(), 5000), JSC_ERR_BAD_REPLY);
    EXPECT_GE(probe.time().Micros(), 1000000u);
    EXPECT_LT(probe.time().Micros(), 1010000u);
}

// Every answer that does not come as announced fails with its code, puts
// the probe out of step and drains what waits.
TEST(Receive, FailuresOfTheBridgeMapToTheirCodes) {
    struct Case {
        const char* name;
        const char* failCall;
        int64_t shortRead;
        std::vector<uint8_t> answer;
        int32_t status;
    };
    const Case cases[] = {
        {"queue count fails", "GetQueueStatus", -1, {1, 2}, JSC_ERR_BAD_REPLY},
        {"read fails", "Read", -1, {1, 2}, JSC_ERR_READ_FAILED},
        {"short read", "", 1, {1, 2}, JSC_ERR_READ_FAILED},
        {"too few by the deadline", "", -1, {1}, JSC_ERR_BAD_REPLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareProbe probe;
        Expect(probe, {kExpectBytes | 2}, c.answer);
        ASSERT_EQ(SendBatch(probe.handle(), 0), JSC_OK);
        probe.driver()->failCall = c.failCall;
        probe.driver()->failOnce = true;
        probe.driver()->shortRead = c.shortRead;
        EXPECT_EQ(ReceiveBatch(probe.handle()), c.status);
        EXPECT_EQ(probe.block()->queue.replyLen, 0u);
        EXPECT_EQ(probe.block()->outOfStep, 1);
        EXPECT_TRUE(probe.driver()->receiveQueue.empty());
    }
}

// Nothing in flight is nothing to receive; an answer longer than one
// transfer is refused while it is built.
TEST(Receive, RefusesNothingOrTooMuchAnnounced) {
    BareProbe probe;
    EXPECT_EQ(ReceiveBatch(probe.handle()), JSC_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(probe.driver()->calls.empty());
    CommandQueue& q = probe.block()->queue;
    QueueExpect(q, kExpectBytes, kBufferSize);
    QueueExpect(q, kExpectBits, 1);
    EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q.replyBytes, kBufferSize);
}

TEST(ReplyTimeout, IsTheScanTimeWithMarginPlusOneSecond) {
    struct Case {
        double hz;  // the clock the bridge runs
        uint32_t bits;
        int64_t micros;
    };
    const Case cases[] = {
        {1000000, 86, 1000120},    {1000000, 0, 1000000}, {6000000, 86, 1000020},
        {1000, 524288, 630162400}, {0, 100, 1000000},  // no clock known
    };
    for (const Case& c : cases) {
        BareProbe probe;
        probe.block()->tapState = 0;
        probe.block()->tclkRunning = c.hz;
        EXPECT_EQ(ReplyTimeout(probe.handle(), c.bits), c.micros) << c.hz << " " << c.bits;
    }
    EXPECT_EQ(ReplyTimeout(nullptr, 86), 1000000);
}

// The wait follows the clock the scan runs at: the one the divisor gives
// (7 MHz asked for runs at 6 MHz). With adaptive clocking the bridge waits
// for the returned clock without end, so a stalled target is given 16
// times the scan's time at the clock asked for, and at least 2 s. A wait
// too long for the 32-bit limit the callers pass on is held at its largest
// value, never wrapped to a short one.
TEST(ReplyTimeout, FollowsTheClockTheScanRunsAt) {
    struct Case {
        PackedFrequency p;
        uint8_t adaptive;
        uint32_t bits;
        int64_t micros;
    };
    const Case cases[] = {
        {PackFrequency(2, 48), 0, 86, 1000020}, {kFreq30MHz, 1, 2048, 2000000},
        {kFreq30MHz, 1, 524288, 2000000},       {kFreq1MHz, 1, 262144, 4194304},
        {kFreqLowest, 1, 524288, 0xFFFFFFFF},   {kFreq30MHz, 1, 0, 1000000},
    };
    for (const Case& c : cases) {
        BareProbe probe;
        ASSERT_EQ(SetClockFrequency(probe.handle(), c.p), JSC_OK);
        probe.block()->adaptiveClock = c.adaptive;
        EXPECT_EQ(ReplyTimeout(probe.handle(), c.bits), c.micros)
            << std::hex << c.p << std::dec << " " << c.bits;
    }
}

TEST(ExpectedAnswers, AddTheirReplyBytesAndStopAtTheTable) {
    struct Case {
        uint32_t kind, length, adds;
    };
    const Case cases[] = {{kExpectBits, 5, 1}, {kExpectBytes, 100, 100}, {kExpectFixed, 2, 2}};
    for (const Case& c : cases) {
        BareProbe probe;
        CommandQueue& q = probe.block()->queue;
        QueueExpect(q, c.kind, c.length);
        EXPECT_EQ(q.replyBytes, c.adds);
        EXPECT_EQ(q.expects[0], c.kind | c.length);
    }

    BareProbe probe;
    CommandQueue& q = probe.block()->queue;
    // A table's worth of answers of one byte each stays within one transfer.
    static_assert(kQueueExpects < kQueueBytes);
    for (uint32_t i = 0; i < kQueueExpects; ++i) {
        QueueExpect(q, kExpectBits, i % 8 + 1);
    }
    ASSERT_EQ(QueueError(q), JSC_OK);
    QueueExpect(q, kExpectBytes, 1);
    EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q.expectCount, kQueueExpects);
    EXPECT_EQ(q.replyBytes, kQueueExpects);
}

TEST(ExpectedAnswers, RefuseDescriptorsThatDoNotFitTheWord) {
    const struct {
        uint32_t kind, length;
    } cases[] = {{kExpectBytes, kExpectLengthMask + 1}, {0x12345678, 1}, {kExpectEnd, 9}};
    for (const auto& c : cases) {
        BareProbe probe;
        CommandQueue& q = probe.block()->queue;
        QueueExpect(q, c.kind, c.length);
        EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
        EXPECT_EQ(q.expectCount, 0u);
        EXPECT_EQ(q.replyBytes, 0u);
    }
}

// The link delay is dropped from the front of the capture as one
// little-endian bit stream while it is delivered; a delay above 24 is
// refused.
TEST(LinkDelay, DropsLeadingBitsOfALittleEndianStream) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t count, shift;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{0x21, 0x43, 0x65, 0x87, 0x00}, 1, 4, {0x32}},
        {{0x21, 0x43, 0x65, 0x87, 0x09, 0x00}, 2, 4, {0x32, 0x54}},
        {{1, 2, 3, 4, 5, 6}, 2, 8, {2, 3}},
        {{1, 2, 3, 4, 5, 6}, 2, 24, {4, 5}},
        {{1, 2, 3, 4, 5}, 1, 0, {1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> into(c.count + 4, 0xEE);
        CaptureSink sink = MakeSink(into.data(), 1, c.shift, uint64_t{c.count} * 8);
        SinkBytes(sink, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        FinishSink(sink);
        EXPECT_EQ(std::vector<uint8_t>(into.begin(), into.begin() + c.count), c.expected)
            << c.shift;
        EXPECT_EQ(into[c.count], 0xEE) << "nothing beyond the capture";
    }
    BareProbe probe;
    uint16_t in[1] = {0xBEEF};
    EXPECT_EQ(UnpackScanReply(probe.handle(), in, 2, 8, JSC_LINK_DELAY_MAX + 1),
              JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(in[0], 0xBEEF);
}

TEST(ClosedProbe, EveryWayToTheBridgeAnswersProbeClosed) {
    BareProbe probe;
    probe.CloseUnderHandle();
    JSC_Handle* h = probe.handle();
    EXPECT_EQ(OpenBridge(h), nullptr);
    Build(probe.block(), 4, 0);
    EXPECT_EQ(SendBatch(h, 0), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(probe.block()->queue.length, 0u);
    EXPECT_EQ(ReceiveBatch(h), JSC_ERR_PROBE_CLOSED);
    const uint8_t bytes[] = {0x86, 0, 0};
    EXPECT_EQ(WriteDirect(h, bytes, 3), JSC_ERR_PROBE_CLOSED);
}

// What was staged before a direct write was issued before it: the direct
// bytes go behind it, in the same write.
TEST(WriteDirect, SendsWhatWasStagedFirstAndReportsShortWrites) {
    BareProbe probe;
    Stage(probe.block(), 5);
    const std::vector<uint8_t> staged(probe.block()->queue.bytes, probe.block()->queue.bytes + 5);
    const uint8_t bytes[] = {0x86, 0x01, 0x00};
    ASSERT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_OK);
    ASSERT_EQ(probe.driver()->writes.size(), 1u);
    std::vector<uint8_t> both = staged;
    both.insert(both.end(), {0x86, 0x01, 0x00});
    EXPECT_EQ(probe.driver()->writes[0], both);
    EXPECT_EQ(probe.block()->queue.length, 0u);

    // Nothing staged: one write of the direct bytes alone.
    ASSERT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_OK);
    EXPECT_EQ(probe.driver()->writes.size(), 2u);
    EXPECT_EQ(probe.driver()->writes[1], (std::vector<uint8_t>{0x86, 0x01, 0x00}));
    probe.driver()->shortWrite = 2;
    EXPECT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_ERR_WRITE_FAILED);

    // A write of staged and direct bytes that is cut loses both (back in
    // step first, as a resynchronisation would leave the probe).
    probe.block()->outOfStep = 0;
    Stage(probe.block(), 5);
    probe.driver()->shortWrite = 4;
    const size_t before = probe.driver()->writes.size();
    EXPECT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(probe.driver()->writes.size(), before + 1);
    EXPECT_EQ(probe.block()->queue.length, 0u);
    EXPECT_EQ(probe.block()->outOfStep, 1);
}

}  // namespace
}  // namespace lp3
