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
    // What the written ScanInOut captures for each out pattern.
    std::vector<uint32_t> WrittenCaptures(uint32_t count) {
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

    SimProbe probe_;
    JSC_Handle* handle_ = nullptr;
    JSC_Interface* table_ = nullptr;
    JSC_Extensions ext_{};
};

TEST_F(DeferredOnVirtualProbe, CapturesAreFilledAtTheSyncWithTheWordsScanInOutGives) {
    constexpr uint32_t kCount = 40;
    const std::vector<uint32_t> expected = WrittenCaptures(kCount);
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

    // Nothing pending: no transfer, nothing delivered, and the written
    // operations are back.
    ASSERT_EQ(ext_.syncDeferred(handle_, &delivered), JSC_OK);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(Writes(), writesBefore + 1);
    uint32_t state = 0;
    EXPECT_EQ(Op<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &state), JSC_OK);
    EXPECT_EQ(state, JSC_TAP_RUN_TEST_IDLE);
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

    // Nothing was queued by the refusals: the written scan is not refused.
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
}

}  // namespace
}  // namespace lp3::test
