// Deferred captures on a connected virtual probe, through the public
// header's extensions record and operation table: the words each capture
// gets, when they get them, and how few transfers a run of them costs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boundary/extensions.h"
#include "boundary/lifecycle.h"
#include "boundary/table.h"
#include "tests/boundary/e2e_support.h"

namespace lp3::test {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;
// The chain's data registers after a reset (two IDCODEs and a BYPASS bit)
// and 31 bits of the out data behind them.
constexpr uint32_t kDrBits = 96;
constexpr uint32_t kDrWords = 3;

class DeferredOnVirtualProbe : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = probe_.CreateHandle();
        ASSERT_NE(handle_, nullptr);
        ASSERT_EQ(CreateInterface(&table_), JSC_OK);
        uint8_t first = 0;
        ASSERT_EQ(Op<JSC_ConnectFn>(JSC_SLOT_CONNECT)(handle_, &first), JSC_OK);
        // The chain reset: its data registers are the identification codes.
        const JSC_ScanPathRequest toReset{1, 0, 0, 0, 0, 0};
        ASSERT_EQ(Op<JSC_InitialiseScanPathFn>(JSC_SLOT_INITIALISE_SCAN_PATH)(handle_, &toReset),
                  JSC_OK);
        ext_.size = sizeof ext_;
        ASSERT_EQ(GetExtensions(&ext_), JSC_OK);
        ASSERT_EQ(ext_.size, sizeof ext_);
        ASSERT_EQ(ext_.version, JSC_EXTENSIONS_VERSION);
    }
    void TearDown() override {
        if (table_ != nullptr) {
            uint8_t last = 0;
            static_cast<void>(Op<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(handle_, &last));
            ASSERT_EQ(DeleteInterface(&table_), JSC_OK);
        }
    }

    template <typename Fn>
    Fn Op(uint32_t slot) const {
        return reinterpret_cast<Fn>(table_->slot[slot]);
    }
    JSC_ScanFn ScanInOutSlot() const { return Op<JSC_ScanFn>(JSC_SLOT_SCAN_IN_OUT); }

    // Out data of capture i: a pattern that differs from capture to capture.
    static std::vector<uint32_t> OutFor(uint32_t i) {
        return {0x01010101u * (i % 251), ~i, i * 2654435761u};
    }
    // What the table's ScanInOut captures for each out pattern.
    std::vector<uint32_t> TableCaptures(uint32_t count) {
        std::vector<uint32_t> words(count * kDrWords, kUntouched);
        const JSC_ScanRoute route = DrRoute();
        for (uint32_t i = 0; i < count; ++i) {
            const std::vector<uint32_t> out = OutFor(i);
            const JSC_ScanRequest request{1, 0, kDrBits, 0, out.data(), &words[i * kDrWords]};
            EXPECT_EQ(ScanInOutSlot()(handle_, &route, &request), JSC_OK);
        }
        return words;
    }
    int32_t DeferCaptures(uint32_t count, std::vector<uint32_t>& words) {
        const JSC_ScanRoute route = DrRoute();
        for (uint32_t i = 0; i < count; ++i) {
            const std::vector<uint32_t> out = OutFor(i);
            const JSC_ScanRequest request{1, 0, kDrBits, 0, out.data(), &words[i * kDrWords]};
            const int32_t status = ext_.deferScanInOut(handle_, &route, &request);
            if (status != JSC_OK) {
                return status;
            }
        }
        return JSC_OK;
    }
    size_t Writes() const { return CallsSince(probe_.world, sim::Call::Write); }
    // Every device in BYPASS: a data scan reads three zeros, then what went
    // in.
    void Bypass() {
        const uint32_t ones = 0x1FFFF;
        const JSC_ScanRoute ir = Route(JSC_REGISTER_INSTRUCTION, JSC_TAP_RUN_TEST_IDLE);
        const JSC_ScanRequest request{1, 0, 17, 0, &ones, nullptr};
        ASSERT_EQ(Op<JSC_ScanFn>(JSC_SLOT_SCAN_OUT)(handle_, &ir, &request), JSC_OK);
    }
    // The most batches written whose answer was not read yet, from the log.
    size_t MostInFlight(size_t from) const {
        size_t written = 0;
        size_t read = 0;
        size_t most = 0;
        const auto& log = probe_.world.Log();
        for (size_t i = from; i < log.size(); ++i) {
            written += log[i].call == sim::Call::Write ? 1 : 0;
            read += log[i].call == sim::Call::Read ? 1 : 0;
            most = std::max(most, written - std::min(written, read));
        }
        return most;
    }

    SimProbe probe_;
    JSC_Handle* handle_ = nullptr;
    JSC_Interface* table_ = nullptr;
    JSC_Extensions ext_{};
};

TEST_F(DeferredOnVirtualProbe, CapturesAreFilledAtTheSyncWithTheWordsScanInOutGives) {
    constexpr uint32_t kCount = 40;
    const std::vector<uint32_t> expected = TableCaptures(kCount);
    // The chain's own part of every capture: its identification codes.
    const uint64_t low = uint64_t{kSimIdcodes[1]} << 1 | uint64_t{kSimIdcodes[0]} << 33;
    ASSERT_EQ(expected[0], static_cast<uint32_t>(low));
    ASSERT_EQ(expected[1], static_cast<uint32_t>(low >> 32));

    std::vector<uint32_t> words(kCount * kDrWords, kUntouched);
    const size_t writesBefore = Writes();
    ASSERT_EQ(DeferCaptures(kCount, words), JSC_OK);
    // Queued only: nothing went to the probe and no word was written.
    EXPECT_EQ(Writes(), writesBefore);
    EXPECT_EQ(words, std::vector<uint32_t>(kCount * kDrWords, kUntouched));

    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, kCount);
    EXPECT_EQ(words, expected);
    // Forty captures went in one transfer.
    EXPECT_EQ(Writes(), writesBefore + 1);
    EXPECT_EQ(probe_.Bridge().DeviceState(0), sim::TapState::kRunTestIdle);

    // Nothing pending: no transfer, nothing delivered, and the table's
    // operations are back.
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(Writes(), writesBefore + 1);
    uint32_t state = 0;
    EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &state), JSC_OK);
    EXPECT_EQ(state, JSC_TAP_RUN_TEST_IDLE);
}

TEST_F(DeferredOnVirtualProbe, TenThousandCapturesGoInAFewBatchesTwoInFlight) {
    Bypass();
    constexpr uint32_t kCount = 10000;
    std::vector<uint32_t> out(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        out[i] = i * 2654435761u;
    }
    std::vector<uint32_t> in(kCount, kUntouched);
    const JSC_ScanRoute route = DrRoute();
    const JSC_ScanRequest request{kCount, 0, 32, 0, out.data(), in.data()};
    const size_t logBefore = probe_.world.Log().size();
    const size_t writesBefore = Writes();
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &request), JSC_OK);
    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(in[i], out[i] << 3) << "capture " << i;
    }
    const size_t batches = Writes() - writesBefore;
    size_t bytesOut = 0;
    for (const Bytes& w : WritesSince(probe_.world, logBefore)) {
        bytesOut += w.size();
    }
    std::printf("10000 captures of 32 bits: %zu transfers out, %zu bytes out\n", batches, bytesOut);
    EXPECT_LE(batches, 70u);
    // Never more than two batches' answers outstanding, and the pipeline
    // was used.
    EXPECT_EQ(MostInFlight(logBefore), 2u);
}

TEST_F(DeferredOnVirtualProbe, MovesAndOutsBetweenCapturesJoinTheBatchInOrder) {
    std::vector<uint32_t> words(2 * kDrWords, kUntouched);
    const std::vector<uint32_t> expected = TableCaptures(1);
    const size_t writesBefore = Writes();
    ASSERT_EQ(DeferCaptures(1, words), JSC_OK);
    // The instruction load (written at once without captures pending), free
    // clocks and a move through Pause-DR come between the two captures.
    Bypass();
    ASSERT_EQ(Op<JSC_RunTestClocksFn>(JSC_SLOT_RUN_TEST_CLOCKS)(handle_, 100), JSC_OK);
    const JSC_ScanRoute pause = MoveTo(JSC_TAP_PAUSE_DR);
    const JSC_ScanRoute idle = MoveTo(JSC_TAP_RUN_TEST_IDLE);
    ASSERT_EQ(Op<JSC_MoveTapStateFn>(JSC_SLOT_MOVE_TAP_STATE)(handle_, &pause, 0, 1), JSC_OK);
    ASSERT_EQ(Op<JSC_MoveTapStateFn>(JSC_SLOT_MOVE_TAP_STATE)(handle_, &idle, 0, 1), JSC_OK);
    const uint32_t out[kDrWords] = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F};
    const JSC_ScanRoute route = DrRoute();
    const JSC_ScanRequest second{1, 0, kDrBits, 0, out, &words[kDrWords]};
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &second), JSC_OK);
    EXPECT_EQ(Writes(), writesBefore);

    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 2u);
    EXPECT_EQ(Writes(), writesBefore + 1);
    // The first capture read the identification codes, the second the
    // BYPASS bits the load between them selected, then its own out data.
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + kDrWords), expected);
    EXPECT_EQ(words[kDrWords], out[0] << 3);
    EXPECT_EQ(words[kDrWords + 1], out[1] << 3 | out[0] >> 29);
}

TEST_F(DeferredOnVirtualProbe, LongClocksAndALongScanOutBetweenCapturesKeepTheOrder) {
    Bypass();
    constexpr uint32_t kEach = 150;
    constexpr uint32_t kLongBits = 600000;
    std::vector<uint32_t> out(2 * kEach);
    for (uint32_t i = 0; i < out.size(); ++i) {
        out[i] = i * 40503u + 7;
    }
    std::vector<uint32_t> in(2 * kEach, kUntouched);
    const std::vector<uint32_t> longOut(kLongBits / 32, 0xC3C3C3C3);
    const JSC_ScanRoute route = DrRoute();
    const JSC_ScanRequest first{kEach, 0, 32, 0, out.data(), in.data()};
    const JSC_ScanRequest second{kEach, 0, 32, 0, &out[kEach], &in[kEach]};
    const JSC_ScanRequest longScan{1, 0, kLongBits, 0, longOut.data(), nullptr};
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &first), JSC_OK);
    // More clocks than one transfer holds, behind a batch already part full.
    ASSERT_EQ(Op<JSC_RunTestClocksFn>(JSC_SLOT_RUN_TEST_CLOCKS)(handle_, 600000), JSC_OK);
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &second), JSC_OK);
    // A scan without capture too long for one transfer.
    ASSERT_EQ(Op<JSC_ScanFn>(JSC_SLOT_SCAN_OUT)(handle_, &route, &longScan), JSC_OK);
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &first), JSC_OK);
    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 3 * kEach);
    for (uint32_t i = 0; i < 2 * kEach; ++i) {
        ASSERT_EQ(in[i], out[i] << 3) << "capture " << i;
    }
    EXPECT_EQ(probe_.Bridge().DeviceState(0), sim::TapState::kRunTestIdle);
    uint32_t state = 0;
    EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &state), JSC_OK);
    EXPECT_EQ(state, JSC_TAP_RUN_TEST_IDLE);
}

TEST_F(DeferredOnVirtualProbe, StagedScansThatFillTheQueueGoAheadOfTheFirstBatch) {
    Bypass();
    JSC_ScanRoute staged = DrRoute();
    staged.flushMode = JSC_FLUSH_STAGE;
    const std::vector<uint32_t> ones(8192, 0xFFFFFFFF);
    const CommandQueue& q = handle_->block->queue;
    // A staged scan of 8k + 1 bits takes a byte command of k bytes more
    // than one of 1 bit.
    auto stage = [&](uint32_t bytes) {
        const JSC_ScanRequest request{1, 0, 8 * bytes + 1, 0, ones.data(), nullptr};
        return Op<JSC_ScanFn>(JSC_SLOT_SCAN_OUT)(handle_, &staged, &request);
    };
    ASSERT_EQ(stage(0), JSC_OK);
    const uint32_t perScan = q.length + mpsse::kClockBytesHeader;
    // Staged scans up to one byte short of a full transfer.
    constexpr uint32_t kChunk = 8000;
    while (q.length + 2 * (perScan + kChunk) < kQueueBytes - 1) {
        ASSERT_EQ(stage(kChunk), JSC_OK);
    }
    ASSERT_EQ(stage(kQueueBytes - 1 - q.length - perScan), JSC_OK);
    ASSERT_EQ(q.length, kQueueBytes - 1);

    const uint32_t out = 0x13579BDF;
    uint32_t in = kUntouched;
    const JSC_ScanRoute route = DrRoute();
    const JSC_ScanRequest request{1, 0, 32, 0, &out, &in};
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &request), JSC_OK);
    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(in, out << 3);
    EXPECT_EQ(probe_.Bridge().DeviceState(0), sim::TapState::kRunTestIdle);
}

TEST_F(DeferredOnVirtualProbe, OtherOperationsAnswerWrongStateWhileCapturesArePending) {
    std::vector<uint32_t> words(kDrWords, kUntouched);
    JSC_Handle* other = probe_.CreateHandle();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->block, handle_->block);
    ASSERT_EQ(DeferCaptures(1, words), JSC_OK);
    const size_t writesBefore = Writes();
    const JSC_ScanRoute route = DrRoute();
    uint32_t in[kDrWords] = {kUntouched, kUntouched, kUntouched};
    const uint32_t out[kDrWords] = {};
    const JSC_ScanRequest request{1, 0, kDrBits, 0, out, in};
    uint32_t value = kUntouched;
    uint8_t first = 0;
    for (JSC_Handle* h : {handle_, other}) {
        EXPECT_EQ(ScanInOutSlot()(h, &route, &request), JSC_ERR_WRONG_STATE);
        EXPECT_EQ(Op<JSC_ScanFn>(JSC_SLOT_SCAN_IN_RESTORE)(h, &route, &request),
                  JSC_ERR_WRONG_STATE);
        EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(h, &value), JSC_ERR_WRONG_STATE);
        EXPECT_EQ(Op<JSC_ReadFaultInputsFn>(JSC_SLOT_READ_FAULT_INPUTS)(h, &value),
                  JSC_ERR_WRONG_STATE);
        EXPECT_EQ(Op<JSC_SetTestClockFn>(JSC_SLOT_SET_TEST_CLOCK)(h, 0, 0, 0x0101),
                  JSC_ERR_WRONG_STATE);
        EXPECT_EQ(Op<JSC_RefineFailureFn>(JSC_SLOT_REFINE_FAILURE)(h, JSC_ERR_BAD_REPLY),
                  JSC_ERR_WRONG_STATE);
        EXPECT_EQ(Op<JSC_ConnectFn>(JSC_SLOT_CONNECT)(h, &first), JSC_ERR_WRONG_STATE);
    }
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(in[0], kUntouched);
    EXPECT_EQ(Writes(), writesBefore);

    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(other, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &value), JSC_OK);
    ASSERT_EQ(probe_.DeleteHandle(other), JSC_OK);
}

TEST_F(DeferredOnVirtualProbe, DisconnectAndDeleteAbandonPendingCaptures) {
    const JSC_ScanRoute route = DrRoute();
    // A handle not connected, sharing the probe, is deleted with a capture
    // pending: it is dropped unsent, and the probe is free again.
    JSC_Handle* other = probe_.CreateHandle();
    ASSERT_NE(other, nullptr);
    uint32_t lone = kUntouched;
    const uint32_t zero = 0;
    const JSC_ScanRequest one{1, 0, 32, 0, &zero, &lone};
    const size_t writesBefore = Writes();
    ASSERT_EQ(ext_.deferScanInOut(other, &route, &one), JSC_OK);
    ASSERT_EQ(probe_.DeleteHandle(other), JSC_OK);
    EXPECT_EQ(Writes(), writesBefore);
    EXPECT_EQ(lone, kUntouched);
    uint32_t state = kUntouched;
    EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &state), JSC_OK);

    // The connected one disconnects with batches in flight.
    Bypass();
    constexpr uint32_t kCount = 3000;
    std::vector<uint32_t> out(kCount, 0x5A5A5A5A);
    std::vector<uint32_t> in(kCount, kUntouched);
    const JSC_ScanRequest request{kCount, 0, 32, 0, out.data(), in.data()};
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &request), JSC_OK);
    ASSERT_GT(handle_->block->queue.flightCount, 0u);
    uint8_t last = 0;
    ASSERT_EQ(Op<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(handle_, &last), JSC_OK);
    // The batches answered while queueing hold their captures; none after.
    const auto filled =
        static_cast<size_t>(std::find(in.begin(), in.end(), kUntouched) - in.begin());
    EXPECT_LT(filled, kCount / 2);
    EXPECT_EQ(std::count(in.begin(), in.begin() + static_cast<long>(filled), out[0] << 3),
              static_cast<long>(filled));
    EXPECT_EQ(std::count(in.begin(), in.end(), kUntouched), static_cast<long>(kCount - filled));
    const size_t writesAfter = Writes();
    uint32_t delivered = kUntouched;
    EXPECT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(Writes(), writesAfter);
    // The probe is in step: it connects again and reads the chain.
    uint8_t first = 0;
    ASSERT_EQ(Op<JSC_ConnectFn>(JSC_SLOT_CONNECT)(handle_, &first), JSC_OK);
    EXPECT_TRUE(IdcodesRight(handle_));
}

TEST_F(DeferredOnVirtualProbe, AFailureIsKeptAndOnlyEarlierBatchesAreDelivered) {
    Bypass();
    constexpr uint32_t kCount = 8000;
    std::vector<uint32_t> out(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        out[i] = i + 1;
    }
    std::vector<uint32_t> in(kCount, kUntouched);
    const JSC_ScanRoute route = DrRoute();
    uint32_t queued = 0;
    int32_t status = JSC_OK;
    // The cable comes off once a few batches have gone; a later call meets
    // the failure when it reads their answers.
    for (; queued < kCount && status == JSC_OK; ++queued) {
        if (queued == kCount / 4) {
            probe_.world.RaiseFault(probe_.Device(), sim::Fault::kCableDisconnect);
        }
        const JSC_ScanRequest request{1, 0, 32, 0, &out[queued], &in[queued]};
        status = ext_.deferScanInOut(handle_, &route, &request);
    }
    ASSERT_EQ(status, JSC_ERR_CABLE_DISCONNECTED);
    // Kept: the next deferred call answers it and queues nothing.
    const size_t writesBefore = Writes();
    const JSC_ScanRequest more{1, 0, 32, 0, &out[0], &in[kCount - 1]};
    EXPECT_EQ(ext_.deferScanInOut(handle_, &route, &more), JSC_ERR_CABLE_DISCONNECTED);
    EXPECT_EQ(Writes(), writesBefore);

    uint32_t delivered = 0;
    EXPECT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_ERR_CABLE_DISCONNECTED);
    EXPECT_EQ(Writes(), writesBefore);
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, kCount / 4);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(in[i], i < delivered ? out[i] << 3 : kUntouched) << "capture " << i;
    }
    uint32_t state = kUntouched;
    EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &state), JSC_OK);
    EXPECT_EQ(state, JSC_TAP_UNKNOWN);
    // Answered once: the next sync has nothing.
    EXPECT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 0u);
}

TEST_F(DeferredOnVirtualProbe, ACaptureTooLongForOneTransferIsABatchOfItsOwn) {
    Bypass();
    constexpr uint32_t kLongBits = 600000;
    constexpr uint32_t kLongWords = kLongBits / 32;
    std::vector<uint32_t> out(kLongWords);
    for (uint32_t i = 0; i < kLongWords; ++i) {
        out[i] = i * 2654435761u;
    }
    const JSC_ScanRoute route = DrRoute();
    std::vector<uint32_t> written(kLongWords, kUntouched);
    const JSC_ScanRequest reference{1, 0, kLongBits, 0, out.data(), written.data()};
    ASSERT_EQ(ScanInOutSlot()(handle_, &route, &reference), JSC_OK);

    std::vector<uint32_t> words(kLongWords + 2, kUntouched);
    const JSC_ScanRequest before{1, 0, 32, 0, &out[0], &words[0]};
    const JSC_ScanRequest longOne{1, 0, kLongBits, 0, out.data(), &words[1]};
    const JSC_ScanRequest after{1, 0, 32, 0, &out[1], &words[kLongWords + 1]};
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &before), JSC_OK);
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &longOne), JSC_OK);
    // The batch before it was settled: that capture is in already.
    EXPECT_EQ(words[0], out[0] << 3);
    ASSERT_EQ(ext_.deferScanInOut(handle_, &route, &after), JSC_OK);
    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 3u);
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 1, words.end() - 1), written);
    EXPECT_EQ(words[kLongWords + 1], out[1] << 3);
}

TEST_F(DeferredOnVirtualProbe, ARestoreAnswersItsReadInTheCallAndItsWordsAtTheSync) {
    const JSC_ScanRoute route = DrRoute();
    const uint32_t zeros[kDrWords] = {};
    uint32_t written[kDrWords] = {kUntouched, kUntouched, kUntouched};
    const JSC_ScanRequest reference{1, 0, kDrBits, 0, zeros, written};
    ASSERT_EQ(Op<JSC_ScanFn>(JSC_SLOT_SCAN_IN_RESTORE)(handle_, &route, &reference), JSC_OK);

    std::vector<uint32_t> words(3 * kDrWords, kUntouched);
    ASSERT_EQ(DeferCaptures(1, words), JSC_OK);
    const size_t writesBefore = Writes();
    const size_t readsBefore = CallsSince(probe_.world, sim::Call::Read);
    const JSC_ScanRequest restore{2, 0, kDrBits, 0, zeros, &words[kDrWords]};
    ASSERT_EQ(ext_.deferScanInRestore(handle_, &route, &restore), JSC_OK);
    // Each read was answered in the call, with the batches before it; the
    // last write-back waits for the sync, and so do its words.
    EXPECT_EQ(Writes(), writesBefore + 2);
    EXPECT_GT(CallsSince(probe_.world, sim::Call::Read), readsBefore);
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 2 * kDrWords, words.end()),
              std::vector<uint32_t>(kDrWords, kUntouched));
    uint32_t delivered = 0;
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 3u);
    EXPECT_EQ(Writes(), writesBefore + 3);
    const std::vector<uint32_t> expected = TableCaptures(1);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + kDrWords), expected);
    for (uint32_t r = 1; r < 3; ++r) {
        EXPECT_EQ(
            std::vector<uint32_t>(words.begin() + r * kDrWords, words.begin() + (r + 1) * kDrWords),
            std::vector<uint32_t>(written, written + kDrWords))
            << "restore " << r;
    }
}

TEST_F(DeferredOnVirtualProbe, RefusesAsScanInOutRefusesAndSyncNeedsItsCount) {
    const JSC_ScanRoute route = DrRoute();
    uint32_t out[kDrWords] = {};
    uint32_t in[kDrWords] = {kUntouched, kUntouched, kUntouched};
    struct Case {
        const char* what;
        JSC_ScanRequest request;
    };
    const Case cases[] = {
        {"no words to fill", {1, 0, kDrBits, 0, out, nullptr}},
        {"no out data", {1, 0, kDrBits, 0, nullptr, in}},
        {"no bits", {1, 0, 0, 0, out, in}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ext_.deferScanInOut(handle_, &route, &c.request), JSC_ERR_BAD_ARGUMENT) << c.what;
        EXPECT_EQ(ScanInOutSlot()(handle_, &route, &c.request), JSC_ERR_BAD_ARGUMENT) << c.what;
    }
    JSC_ScanRoute badWords = route;
    badWords.wordSize = JSC_WORD_8;
    const JSC_ScanRequest request{1, 0, kDrBits, 0, out, in};
    EXPECT_EQ(ext_.deferScanInOut(handle_, &badWords, &request), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ext_.deferScanInOut(handle_, nullptr, &request), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ext_.deferScanInOut(handle_, &route, nullptr), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ext_.syncDeferred(handle_, nullptr), JSC_ERR_BAD_ARGUMENT);

    // Nothing was queued by the refusals: the table's scan is not refused.
    EXPECT_EQ(ScanInOutSlot()(handle_, &route, &request), JSC_OK);
}

TEST(DeferredExtensions, FillWholeFieldsUpToTheHostsSize) {
    EXPECT_EQ(GetExtensions(nullptr), JSC_ERR_BAD_ARGUMENT);
    JSC_Extensions ext{};
    ext.size = 7;
    EXPECT_EQ(GetExtensions(&ext), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ext.version, 0u);

    // A host that knows only the first entry point, and one with a size that
    // ends inside the second: neither gets a part of a pointer.
    const uint32_t one = offsetof(JSC_Extensions, deferScanInRestore);
    for (const uint32_t size : {one, one + 1}) {
        std::memset(&ext, 0, sizeof ext);
        ext.size = size;
        ASSERT_EQ(GetExtensions(&ext), JSC_OK);
        EXPECT_EQ(ext.size, one);
        EXPECT_EQ(ext.version, JSC_EXTENSIONS_VERSION);
        EXPECT_NE(ext.deferScanInOut, nullptr);
        EXPECT_EQ(ext.deferScanInRestore, nullptr);
    }
    ext.size = 8;
    ASSERT_EQ(GetExtensions(&ext), JSC_OK);
    EXPECT_EQ(ext.size, 8u);

    // A host built against a longer record: the fields this one has, and
    // nothing written beyond them.
    struct Longer {
        JSC_Extensions known;
        uint64_t later;
    } longer{};
    longer.known.size = sizeof longer;
    longer.later = 0x5A5A5A5A5A5A5A5A;
    ASSERT_EQ(GetExtensions(&longer.known), JSC_OK);
    EXPECT_EQ(longer.known.size, sizeof(JSC_Extensions));
    EXPECT_NE(longer.known.syncDeferred, nullptr);
    EXPECT_EQ(longer.later, 0x5A5A5A5A5A5A5A5Au);
}

}  // namespace
}  // namespace lp3::test
