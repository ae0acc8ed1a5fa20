// The command queue: marks and roll-back, the sticky first error, the
// limits of one batch, and the write / receive steps with a batch in flight
// behind another.
#include "queue/command_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "queue/delivery.h"
#include "tests/queue/fake_bridge.h"

namespace lp3 {
namespace {

using test::FakeBridge;
using test::HastyTime;

struct QueueTest : ::testing::Test {
    std::unique_ptr<CommandQueue> owned = std::make_unique<CommandQueue>();
    CommandQueue& q = *owned;
    FakeBridge bridge;
    void SetUp() override { ClearQueue(q); }

    void Append(std::initializer_list<uint8_t> bytes) {
        uint8_t* at = QueueReserve(q, static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(at, nullptr);
        std::copy(bytes.begin(), bytes.end(), at);
    }
};

TEST_F(QueueTest, RollBackDropsWhatCameAfterTheMarkOnly) {
    Append({0x4B, 0x00, 0x01});  // staged before
    QueueExpect(q, kExpectFixed, 2);
    const QueueMark mark = MarkQueue(q);
    Append({0x39, 0x00, 0x00, 0xA5});
    QueueExpect(q, kExpectBytes, 1);
    EXPECT_EQ(QueueReserve(q, kQueueBytes), nullptr);
    EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
    RollBackQueue(q, mark);
    EXPECT_EQ(q.length, 3u);
    EXPECT_EQ(q.expectCount, 1u);
    EXPECT_EQ(q.replyBytes, 2u);
    EXPECT_EQ(QueueError(q), JSC_OK);
    EXPECT_EQ(q.bytes[0], 0x4B);
}

TEST_F(QueueTest, TheFirstFailureSticksAndNothingIsWritten) {
    Append({0x87});
    EXPECT_EQ(QueueReserve(q, kQueueBytes), nullptr);
    // Later commands that would fit are refused too: the batch is broken.
    EXPECT_EQ(QueueReserve(q, 1), nullptr);
    QueueExpect(q, kExpectBits, 1);
    EXPECT_EQ(q.expectCount, 0u);
    EXPECT_EQ(WriteQueue(q, bridge, 0), JSC_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(bridge.writes.empty());
    // The batch is gone with its failure.
    EXPECT_EQ(q.length, 0u);
    EXPECT_EQ(QueueError(q), JSC_OK);
}

TEST_F(QueueTest, ABatchHoldsOneTransferAndBoundedAnswers) {
    EXPECT_NE(QueueReserve(q, kQueueBytes), nullptr);
    EXPECT_EQ(QueueRoom(q), 0u);
    ClearQueue(q);
    for (uint32_t i = 0; i < kQueueExpects; ++i) {
        QueueExpect(q, kExpectBits, 8);
    }
    EXPECT_EQ(QueueError(q), JSC_OK);
    QueueExpect(q, kExpectBits, 8);
    EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
    ClearQueue(q);
    QueueExpect(q, kExpectBytes, kQueueBytes);
    EXPECT_EQ(QueueError(q), JSC_OK);
    QueueExpect(q, kExpectBits, 1);
    EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
    // Descriptors a bridge command cannot answer are refused.
    ClearQueue(q);
    QueueExpect(q, kExpectBits, 9);
    EXPECT_EQ(QueueError(q), JSC_ERR_BAD_ARGUMENT);
}

TEST_F(QueueTest, WriteOnlyStreamsWaitForTheNextWriteAndGoInOrder) {
    Append({0x4B, 0x02, 0x81});
    Append({0x82, 0x10, 0xFF});
    EXPECT_TRUE(bridge.writes.empty());
    bridge.responder = [](std::span<const uint8_t>) { return std::vector<uint8_t>{0x12, 0x34}; };
    Append({0x83, 0x81, 0x87});
    QueueExpect(q, kExpectFixed, 2);
    ASSERT_EQ(ExchangeQueue(q, bridge, HastyTime(), 1000), JSC_OK);
    ASSERT_EQ(bridge.writes.size(), 1u);
    EXPECT_EQ(bridge.writes[0],
              (std::vector<uint8_t>{0x4B, 0x02, 0x81, 0x82, 0x10, 0xFF, 0x83, 0x81, 0x87}));
    EXPECT_EQ(q.replyLen, 2u);
    uint32_t offset = 9;
    uint32_t descriptor = 0;
    ASSERT_TRUE(ReplyPart(q, 0, &offset, &descriptor));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(descriptor, kExpectFixed | 2);
    EXPECT_EQ(q.reply[1], 0x34);
}

TEST_F(QueueTest, BytesWaitingBeforeAnExchangeFailItUnsent) {
    bridge.waiting = {0x55};
    Append({0x83, 0x81, 0x87});
    QueueExpect(q, kExpectFixed, 2);
    EXPECT_EQ(WriteQueue(q, bridge, 1000), JSC_ERR_BAD_REPLY);
    EXPECT_TRUE(bridge.writes.empty());
    EXPECT_TRUE(bridge.waiting.empty());  // drained
    EXPECT_EQ(q.length, 0u);
    EXPECT_EQ(q.flightCount, 0u);
    EXPECT_TRUE(LosesStep(JSC_ERR_BAD_REPLY));
}

// Bytes can only be on their way from before an open or a resync (both
// clear the queue) or after a failure: only the first exchange after one of
// those asks the bridge (Waiting, a USB read on libftdi1) before it writes.
// In step it looks only at what the bridge holds already (Buffered).
TEST_F(QueueTest, OnlyTheExchangeAfterAClearOrAFailureAsksTheBridgeForStaleBytes) {
    size_t answered = 2;
    bridge.responder = [&](std::span<const uint8_t>) {
        return std::vector<uint8_t>(answered, 0x11);
    };
    struct Seen {
        int32_t status;
        uint32_t asked;
        uint32_t held;
        bool operator==(const Seen&) const = default;
    };
    auto exchange = [&] {
        Append({0x83, 0x81, 0x87});
        QueueExpect(q, kExpectFixed, 2);
        const uint32_t asked = bridge.waitingCalls;
        const uint32_t held = bridge.bufferedCalls;
        const int32_t status = ExchangeQueue(q, bridge, HastyTime(), 1000);
        return Seen{status, bridge.waitingCalls - asked, bridge.bufferedCalls - held};
    };
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 1, 0}));  // the first since the clear
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 0, 1}));
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 0, 1}));
    answered = 3;
    EXPECT_EQ(exchange().status, JSC_ERR_BAD_REPLY);
    answered = 2;
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 1, 0}));
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 0, 1}));
    bridge.failWrite = true;
    EXPECT_EQ(exchange().status, JSC_ERR_WRITE_FAILED);
    bridge.failWrite = false;
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 1, 0}));
    // Bytes the bridge holds in step still fail the exchange unsent.
    bridge.waiting = {0x55};
    EXPECT_EQ(exchange().status, JSC_ERR_BAD_REPLY);
    EXPECT_TRUE(bridge.waiting.empty());  // drained
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 1, 0}));
    // So do bytes that came while the queue was cleared.
    ClearQueue(q);
    bridge.waiting = {0x55};
    EXPECT_EQ(exchange().status, JSC_ERR_BAD_REPLY);
    EXPECT_EQ(bridge.writes.size(), 8u);  // neither failed exchange was sent
    EXPECT_EQ(exchange(), (Seen{JSC_OK, 1, 0}));
}

TEST_F(QueueTest, AnAnswerNotAsAnnouncedFailsAndDropsTheFlights) {
    const struct {
        size_t answered;
        int32_t status;
    } cases[] = {{1, JSC_ERR_BAD_REPLY}, {3, JSC_ERR_BAD_REPLY}, {2, JSC_OK}};
    for (const auto& c : cases) {
        ClearQueue(q);
        bridge.waiting.clear();
        bridge.responder = [&](std::span<const uint8_t>) {
            return std::vector<uint8_t>(c.answered, 0x11);
        };
        Append({0x83, 0x81, 0x87});
        QueueExpect(q, kExpectFixed, 2);
        EXPECT_EQ(ExchangeQueue(q, bridge, HastyTime(), 1000), c.status) << c.answered;
        EXPECT_EQ(q.flightCount, 0u);
        EXPECT_TRUE(bridge.waiting.empty()) << c.answered;
    }
}

TEST_F(QueueTest, AFailedOrShortWriteLosesTheBatch) {
    for (bool shortWrite : {false, true}) {
        ClearQueue(q);
        bridge.failWrite = !shortWrite;
        bridge.shortWrite = shortWrite;
        Append({0x4B, 0x00, 0x01, 0x87});
        EXPECT_EQ(WriteQueue(q, bridge, 0), JSC_ERR_WRITE_FAILED);
        EXPECT_EQ(q.length, 0u);
        EXPECT_TRUE(LosesStep(JSC_ERR_WRITE_FAILED));
    }
}

// Piece k + 1 is written before piece k is received: the first receive
// takes its own bytes out of both answers, the second exactly the rest.
TEST_F(QueueTest, AnAnswerIsReadWhileTheNextBatchIsInFlight) {
    uint8_t next = 0;
    bridge.responder = [&](std::span<const uint8_t> bytes) {
        std::vector<uint8_t> answer(bytes[0] == 0x39 ? 3 : 2);
        for (auto& b : answer) {
            b = next++;
        }
        return answer;
    };
    Append({0x39, 0x02, 0x00, 1, 2, 3, 0x87});
    QueueExpect(q, kExpectBytes, 3);
    ASSERT_EQ(WriteQueue(q, bridge, 1000), JSC_OK);
    Append({0x3B, 0x07, 0x00, 0x3B, 0x07, 0x00, 0x87});
    QueueExpect(q, kExpectBits, 8);
    QueueExpect(q, kExpectBits, 8);
    ASSERT_EQ(WriteQueue(q, bridge, 1000), JSC_OK);
    EXPECT_EQ(q.flightCount, 2u);
    // A third would have nowhere to go.
    Append({0x3B, 0x07, 0x00, 0x87});
    QueueExpect(q, kExpectBits, 8);
    EXPECT_EQ(WriteQueue(q, bridge, 1000), JSC_ERR_BAD_ARGUMENT);
    ASSERT_EQ(ReceiveFlight(q, bridge, HastyTime()), JSC_OK);
    EXPECT_EQ(q.replyLen, 3u);
    EXPECT_EQ(q.replyExpectCount, 1u);
    EXPECT_EQ(q.reply[2], 2);
    ASSERT_EQ(ReceiveFlight(q, bridge, HastyTime()), JSC_OK);
    EXPECT_EQ(q.replyLen, 2u);
    EXPECT_EQ(q.replyExpectCount, 2u);
    EXPECT_EQ(q.reply[0], 3);
    EXPECT_EQ(q.flightCount, 0u);
    EXPECT_EQ(ReceiveFlight(q, bridge, HastyTime()), JSC_ERR_BAD_ARGUMENT);
}

// A leading answer that never comes ends by the deadline.
TEST_F(QueueTest, ALeadingAnswerThatDoesNotComeTimesOut) {
    bridge.responder = [](std::span<const uint8_t>) { return std::vector<uint8_t>{}; };
    Append({0x83, 0x81, 0x87});
    QueueExpect(q, kExpectFixed, 2);
    ASSERT_EQ(WriteQueue(q, bridge, 5000), JSC_OK);
    Append({0x83, 0x81, 0x87});
    QueueExpect(q, kExpectFixed, 2);
    ASSERT_EQ(WriteQueue(q, bridge, 5000), JSC_OK);
    EXPECT_EQ(ReceiveFlight(q, bridge, HastyTime()), JSC_ERR_BAD_REPLY);
    EXPECT_EQ(q.flightCount, 0u);
}

// Delivery walks the answer's descriptors: pin samples are passed over,
// byte runs and bit commands go to the caller's words.
TEST_F(QueueTest, DeliveryTakesTheDataOfAnAnswerAndPassesOverSamples) {
    bridge.responder = [](std::span<const uint8_t>) {
        // Pins, one data byte, 3 bits shifted in from the top, pins again.
        return std::vector<uint8_t>{0xEE, 0xEE, 0xA5, 0b101'00000, 0xEE, 0xEE};
    };
    Append({0x87});
    QueueExpect(q, kExpectFixed, 2);
    QueueExpect(q, kExpectBytes, 1);
    QueueExpect(q, kExpectBits, 3);
    QueueExpect(q, kExpectFixed, 2);
    ASSERT_EQ(ExchangeQueue(q, bridge, HastyTime(), 1000), JSC_OK);
    uint16_t words[2] = {0xFFFF, 0xFFFF};
    CaptureSink sink = MakeSink(words, 2, 1, 10);
    ASSERT_EQ(DeliverReply(q, sink), JSC_OK);
    FinishSink(sink);
    EXPECT_EQ(sink.received, 11u);
    // 0xA5 then 1,0,1, dropping the first sample: 0b10'1010'0101 >> 1.
    EXPECT_EQ(words[0], 0x2D2);
    EXPECT_EQ(words[1], 0xFFFF);
}

}  // namespace
}  // namespace lp3
