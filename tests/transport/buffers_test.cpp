#include "transport/buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/bare_probe.h"

namespace lp3 {
namespace {

using test::BareProbe;

void FillCommands(JSC_Handle* h, uint32_t length, uint8_t value) {
    std::memset(h->cmdBuf, value, length);
    h->cmdLen = length;
}

void Stage(ProbeBlock* b, uint32_t length) {
    std::memset(b->stageBuf, 0x5A, length);
    b->stageLen = length;
}

TEST(FlushCommands, WritesTheStagedBytesFirstOnlyWhenTheyWouldOverflow) {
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
        Stage(probe.block(), c.staged);
        FillCommands(probe.handle(), 1000, 0xC3);
        ASSERT_EQ(FlushCommands(probe.handle(), false), JSC_OK) << c.staged;
        ASSERT_EQ(probe.driver()->writes.size(), c.writes) << c.staged;
        if (c.writes != 0) {
            EXPECT_EQ(probe.driver()->writes[0].size(), c.staged);
        }
        EXPECT_EQ(probe.block()->stageLen, c.stageAfter);
        EXPECT_EQ(probe.handle()->cmdLen, 0u);
        // The handle's bytes follow whatever is still staged.
        EXPECT_EQ(probe.block()->stageBuf[c.stageAfter - 1], 0xC3);
        EXPECT_EQ(probe.block()->stageBuf[c.stageAfter - 1000], 0xC3);
    }
}

TEST(FlushCommands, SendNowWritesEverythingStagedInOneWrite) {
    BareProbe probe;
    Stage(probe.block(), 3);
    FillCommands(probe.handle(), 2, 0x87);
    ASSERT_EQ(FlushCommands(probe.handle(), true), JSC_OK);
    ASSERT_EQ(probe.driver()->writes.size(), 1u);
    EXPECT_EQ(probe.driver()->writes[0], (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x87, 0x87}));
    EXPECT_EQ(probe.block()->stageLen, 0u);
}

TEST(FlushCommands, FailedOrShortWritesLoseTheStagedBytes) {
    struct Case {
        uint32_t staged;
        bool sendNow;
        int64_t shortWrite;
        bool failWrite;
        uint32_t cmdAfter;  // an early write that fails leaves the commands
    };
    const Case cases[] = {
        {10, true, 5, false, 0},
        {10, true, -1, true, 0},
        {63000, false, 100, false, 1000},
        {63000, false, -1, true, 1000},
    };
    for (const Case& c : cases) {
        BareProbe probe;
        Stage(probe.block(), c.staged);
        FillCommands(probe.handle(), 1000, 1);
        probe.driver()->shortWrite = c.shortWrite;
        if (c.failWrite) {
            probe.driver()->failCall = "Write";
        }
        EXPECT_EQ(FlushCommands(probe.handle(), c.sendNow), JSC_ERR_WRITE_FAILED) << c.staged;
        EXPECT_EQ(probe.block()->stageLen, 0u);
        EXPECT_EQ(probe.handle()->cmdLen, c.cmdAfter);
    }
}

TEST(FlushCommands, RefusesAnEmptyOrOversizedCommandBufferWithoutTouchingTheStage) {
    for (const uint32_t length : {0u, kBufferSize + 1}) {
        BareProbe probe;
        Stage(probe.block(), 7);
        probe.handle()->cmdLen = length;
        EXPECT_EQ(FlushCommands(probe.handle(), true), JSC_ERR_BAD_ARGUMENT);
        EXPECT_EQ(probe.block()->stageLen, 7u);
        EXPECT_TRUE(probe.driver()->writes.empty());
    }
}

TEST(ReadReplies, ReadsExactlyTheAnnouncedBytes) {
    BareProbe probe;
    ResetReadBack(probe.handle(), true);
    ASSERT_EQ(PushReadBack(probe.handle(), RB_FIXED, 2), JSC_OK);
    ASSERT_EQ(PushReadBack(probe.handle(), RB_BITS, 5), JSC_OK);
    probe.driver()->Reply({0x11, 0x22, 0x33});
    ASSERT_EQ(ReadReplies(probe.handle(), 0), JSC_OK);
    EXPECT_EQ(probe.handle()->replyLen, 3u);
    EXPECT_EQ(probe.handle()->replyBuf[0], 0x11);
    EXPECT_EQ(probe.handle()->replyBuf[2], 0x33);
    EXPECT_TRUE(probe.driver()->receiveQueue.empty());
}

// The reply wait reads the clock only while it waits: an answer that is
// already there costs one look at the queue and the read; one that comes
// later is waited for on the clock.
TEST(ReadReplies, ReadsTheClockOnlyWhileTheAnswerIsAwaited) {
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
        ResetReadBack(probe.handle(), true);
        ASSERT_EQ(PushReadBack(probe.handle(), RB_FIXED, 2), JSC_OK);
        test::ScriptedDriver* d = probe.driver();
        int looks = 0;
        d->onCall = [d, &looks, &c](const std::string& name) {
            if (name == "GetQueueStatus" && looks++ == c.looksBeforeTheAnswer) {
                d->Reply({0x12, 0x34});
            }
        };
        const uint64_t readsBefore = probe.time().reads;
        ASSERT_EQ(ReadReplies(probe.handle(), 0), JSC_OK);
        EXPECT_EQ(probe.handle()->replyBuf[1], 0x34);
        EXPECT_EQ(looks, c.looksBeforeTheAnswer + 1);
        EXPECT_EQ(probe.time().reads != readsBefore, c.clockRead);
        EXPECT_EQ(d->calls.back(), "Read");
    }
}

// More bytes than announced: the exchange fails at once. They belong to
// no exchange, and more may follow: the probe is out of step and what came
// is drained.
TEST(ReadReplies, MoreBytesThanAnnouncedFailAtOnceAndAreDrained) {
    BareProbe probe;
    ResetReadBack(probe.handle(), true);
    ASSERT_EQ(PushReadBack(probe.handle(), RB_FIXED, 2), JSC_OK);
    probe.driver()->Reply({1, 2, 3});
    EXPECT_EQ(ReadReplies(probe.handle(), 1000000), JSC_ERR_BAD_REPLY);
    EXPECT_LT(probe.time().Micros(), 100u);
    EXPECT_TRUE(probe.driver()->receiveQueue.empty());
    EXPECT_EQ(probe.handle()->replyLen, 0u);
    EXPECT_EQ(probe.block()->outOfStep, 1);
}

TEST(ReadReplies, WaitsAtLeastOneSecondWhateverTheLimit) {
    BareProbe probe;
    probe.time().stepNanos = 10000;
    ResetReadBack(probe.handle(), true);
    ASSERT_EQ(PushReadBack(probe.handle(), RB_BYTES, 4), JSC_OK);
    probe.driver()->Reply({1, 2});
    EXPECT_EQ(ReadReplies(probe.handle(), 5000), JSC_ERR_BAD_REPLY);
    EXPECT_GE(probe.time().Micros(), 1000000u);
    EXPECT_LT(probe.time().Micros(), 1010000u);
}

// Every answer that does not come as announced fails with its code, puts
// the probe out of step and drains what waits.
TEST(ReadReplies, FailuresOfTheDriverMapToTheirCodes) {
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
        ResetReadBack(probe.handle(), true);
        ASSERT_EQ(PushReadBack(probe.handle(), RB_BYTES, 2), JSC_OK);
        probe.driver()->receiveQueue.assign(c.answer.begin(), c.answer.end());
        probe.driver()->failCall = c.failCall;
        probe.driver()->failOnce = true;
        probe.driver()->shortRead = c.shortRead;
        EXPECT_EQ(ReadReplies(probe.handle(), 0), c.status);
        EXPECT_EQ(probe.handle()->replyLen, 0u);
        EXPECT_EQ(probe.block()->outOfStep, 1);
        EXPECT_TRUE(probe.driver()->receiveQueue.empty());
    }
}

TEST(ReadReplies, RefusesNothingOrTooMuchAnnounced) {
    BareProbe probe;
    ResetReadBack(probe.handle(), true);
    EXPECT_EQ(ReadReplies(probe.handle(), 0), JSC_ERR_BAD_ARGUMENT);
    probe.handle()->rbExpected = kBufferSize + 1;
    EXPECT_EQ(ReadReplies(probe.handle(), 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(probe.driver()->calls.empty());
}

TEST(ReplyTimeout, IsTheScanTimeWithMarginPlusOneSecond) {
    struct Case {
        uint32_t hz;
        uint32_t bits;
        int64_t micros;
    };
    const Case cases[] = {
        {1000000, 86, 1000120},    {1000000, 0, 1000000}, {6000000, 86, 1000020},
        {1000, 524288, 630162400}, {0, 100, 1000000},  // no clock known
    };
    for (const Case& c : cases) {
        BareProbe probe;
        probe.block()->tclkFrequency = c.hz;
        EXPECT_EQ(ReplyTimeout(probe.handle(), c.bits), c.micros) << c.hz << " " << c.bits;
    }
    EXPECT_EQ(ReplyTimeout(nullptr, 86), 1000000);
}

TEST(ReadBackQueue, PushesAddTheirReplyBytesAndStopAtThirtyTwo) {
    struct Case {
        uint32_t kind, length, adds;
    };
    const Case cases[] = {{RB_BITS, 5, 1}, {RB_BYTES, 100, 100}, {RB_FIXED, 2, 2}, {RB_END, 9, 0}};
    for (const Case& c : cases) {
        BareProbe probe;
        ResetReadBack(probe.handle(), true);
        ASSERT_EQ(PushReadBack(probe.handle(), c.kind, c.length), JSC_OK);
        EXPECT_EQ(probe.handle()->rbExpected, c.adds);
        EXPECT_EQ(probe.handle()->rbQueue[0], c.kind | c.length);
    }

    BareProbe probe;
    JSC_Handle* h = probe.handle();
    ResetReadBack(h, true);
    for (uint32_t i = 0; i < kReadBackSlots; ++i) {
        ASSERT_EQ(PushReadBack(h, RB_BYTES, i + 1), JSC_OK);
    }
    EXPECT_EQ(PushReadBack(h, RB_BYTES, 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h->rbExpected, 32u * 33u / 2u);

    ResetReadBack(h, false);
    EXPECT_EQ(h->rbExpected, 32u * 33u / 2u);  // rewinding keeps the descriptors
    uint32_t kind = 0;
    uint32_t length = 0;
    for (uint32_t i = 0; i < kReadBackSlots; ++i) {
        ASSERT_EQ(PopReadBack(h, &kind, &length), JSC_OK);
        EXPECT_EQ(kind, RB_BYTES);
        EXPECT_EQ(length, i + 1);
    }
    EXPECT_EQ(PopReadBack(h, &kind, &length), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(kind, RB_END);
    EXPECT_EQ(length, 0u);
}

TEST(ReadBackQueue, RefusesDescriptorsThatDoNotFitTheWord) {
    BareProbe probe;
    ResetReadBack(probe.handle(), true);
    EXPECT_EQ(PushReadBack(probe.handle(), RB_BYTES, RB_LENGTH_MASK + 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PushReadBack(probe.handle(), 0x12345678, 1), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(probe.handle()->rbIndex, 0u);
    EXPECT_EQ(probe.handle()->rbExpected, 0u);
}

TEST(ShiftReplyBits, DropsLeadingBitsOfALittleEndianStream) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t count, shift;
        int32_t status;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{0x21, 0x43, 0x65, 0x87, 0x00}, 1, 4, JSC_OK, {0x32, 0x43, 0x65, 0x87, 0x00}},
        {{0x21, 0x43, 0x65, 0x87, 0x09, 0x00}, 2, 4, JSC_OK, {0x32, 0x54, 0x65, 0x87, 0x09, 0x00}},
        {{1, 2, 3, 4, 5, 6}, 2, 8, JSC_OK, {2, 3, 3, 4, 5, 6}},
        {{1, 2, 3, 4, 5, 6}, 2, 24, JSC_OK, {4, 5, 3, 4, 5, 6}},
        {{1, 2, 3, 4, 5}, 1, 0, JSC_OK, {1, 2, 3, 4, 5}},
        {{1, 2, 3, 4, 5}, 1, 25, JSC_ERR_BAD_ARGUMENT, {1, 2, 3, 4, 5}},
    };
    for (Case c : cases) {
        EXPECT_EQ(ShiftReplyBits(c.bytes.data(), c.count, c.shift), c.status) << c.shift;
        EXPECT_EQ(c.bytes, c.expected) << c.shift;
    }
}

TEST(ClosedProbe, EveryWayToTheBridgeAnswersProbeClosed) {
    BareProbe probe;
    probe.CloseUnderHandle();
    JSC_Handle* h = probe.handle();
    EXPECT_EQ(OpenBridge(h), nullptr);
    FillCommands(h, 4, 0);
    EXPECT_EQ(FlushCommands(h, true), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(FlushCommands(h, false), JSC_ERR_PROBE_CLOSED);
    EXPECT_EQ(probe.block()->stageLen, 0u);
    ResetReadBack(h, true);
    ASSERT_EQ(PushReadBack(h, RB_FIXED, 2), JSC_OK);
    EXPECT_EQ(ReadReplies(h, 0), JSC_ERR_PROBE_CLOSED);
    const uint8_t bytes[] = {0x86, 0, 0};
    EXPECT_EQ(WriteDirect(h, bytes, 3), JSC_ERR_PROBE_CLOSED);
}

// What was staged before a direct write was issued before it and goes out
// first, in its own write.
TEST(WriteDirect, SendsWhatWasStagedFirstAndReportsShortWrites) {
    BareProbe probe;
    Stage(probe.block(), 5);
    const std::vector<uint8_t> staged(probe.block()->stageBuf, probe.block()->stageBuf + 5);
    const uint8_t bytes[] = {0x86, 0x01, 0x00};
    ASSERT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_OK);
    ASSERT_EQ(probe.driver()->writes.size(), 2u);
    EXPECT_EQ(probe.driver()->writes[0], staged);
    EXPECT_EQ(probe.driver()->writes[1], (std::vector<uint8_t>{0x86, 0x01, 0x00}));
    EXPECT_EQ(probe.block()->stageLen, 0u);

    // Nothing staged: one write of the direct bytes alone.
    ASSERT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_OK);
    EXPECT_EQ(probe.driver()->writes.size(), 3u);
    probe.driver()->shortWrite = 2;
    EXPECT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_ERR_WRITE_FAILED);

    // A staged write that fails stops the direct bytes (back in step first,
    // as a resynchronisation would leave the probe).
    probe.block()->outOfStep = 0;
    Stage(probe.block(), 5);
    probe.driver()->shortWrite = 4;
    const size_t before = probe.driver()->writes.size();
    EXPECT_EQ(WriteDirect(probe.handle(), bytes, 3), JSC_ERR_WRITE_FAILED);
    EXPECT_EQ(probe.driver()->writes.size(), before + 1);
    EXPECT_EQ(probe.block()->outOfStep, 1);
}

}  // namespace
}  // namespace lp3
