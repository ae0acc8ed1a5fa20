// What a scan may touch of the caller's words: the extent its request
// implies, and nothing of it before the request is known to fit. The words
// sit in pages of their own, so a touch past the extent faults in every
// build, and a refused request meets words that fault at any touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "boundary/table.h"
#include "engine/exchange.h"
#include "tests/engine/guarded_words.h"
#include "tests/support/bare_probe.h"
#include "tests/support/routes.h"

namespace lp3 {
namespace {

using test::GuardedWords;

enum class Op : uint8_t { kOut, kInOut, kInRestore, kConstant };

const char* Name(Op op) {
    switch (op) {
        case Op::kOut:
            return "ScanOut";
        case Op::kInOut:
            return "ScanInOut";
        case Op::kInRestore:
            return "ScanInRestore";
        default:
            return "ScanConstant";
    }
}

// Framing of a one-repetition data scan from Run-Test/Idle whose last bit
// goes out with TMS: the path in (3), the byte command's header (3), the
// exit bit (3), the path out (3) and send-immediate (1); a capture reads the
// pins first (2). With N - 1 a multiple of 8 there is no bit command, and the
// stream holds that framing and (N - 1) / 8 data bytes.
constexpr uint32_t kOutFraming = 13;
constexpr uint32_t kCaptureFraming = 15;
constexpr uint32_t LargestBits(uint32_t framing) {
    return 8 * (kBufferSize - framing) + 1;
}

uint32_t LargestFor(Op op) {
    return op == Op::kInOut || op == Op::kInRestore ? LargestBits(kCaptureFraming)
                                                    : LargestBits(kOutFraming);
}

size_t WordBytes16(uint32_t bits) {
    return (static_cast<uint64_t>(bits) + 15) / 16 * 2;
}

class RequestBounds : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateInterface(&table_), JSC_OK);
        Fresh();
    }
    // A new probe whose bridge answers every capture with as many bytes as
    // announced.
    void Fresh() {
        probe_ = std::make_unique<test::BareProbe>();
        probe_->block()->tapState = JSC_TAP_RUN_TEST_IDLE;
        JSC_Handle* h = probe_->handle();
        probe_->driver()->responder = [h](const std::vector<uint8_t>&, std::deque<uint8_t>& q) {
            q.insert(q.end(), h->block->queue.replyBytes, 0x00);
        };
    }
    void TearDown() override { (void)DeleteInterface(&table_); }

    int32_t Call(Op op, const JSC_ScanRequest& request) {
        const JSC_ScanRoute route = test::Route(2, JSC_TAP_RUN_TEST_IDLE, 1, test::kWords16);
        const uint32_t slot = op == Op::kOut         ? JSC_SLOT_SCAN_OUT
                              : op == Op::kInOut     ? JSC_SLOT_SCAN_IN_OUT
                              : op == Op::kInRestore ? JSC_SLOT_SCAN_IN_RESTORE
                                                     : JSC_SLOT_SCAN_CONSTANT;
        const auto scan = reinterpret_cast<JSC_ScanFn>(table_->slot[slot]);
        return scan(probe_->handle(), &route, &request);
    }

    std::unique_ptr<test::BareProbe> probe_;
    JSC_Interface* table_ = nullptr;
};

struct BoundsCase {
    Op op;
    uint32_t bits;
    bool fits;
};

// Bit counts at, just below and above what one stream holds, and several
// streams long: every one is taken (a stream that does not fit one
// transfer goes in pieces), and meets words of exactly the size its
// request implies, so that a touch beyond them faults. A request that is
// refused meets locked words.
TEST_F(RequestBounds, NothingOfTheCallersWordsIsTouchedBeyondWhatFits) {
    std::vector<BoundsCase> cases;
    for (Op op : {Op::kOut, Op::kInOut, Op::kInRestore, Op::kConstant}) {
        const uint32_t largest = LargestFor(op);
        cases.push_back({op, largest, true});
        cases.push_back({op, largest - 8, true});
        // One more bit needs a bit command of its own: two pieces.
        cases.push_back({op, largest + 1, true});
        // Just below the largest: seven bits in a bit command.
        cases.push_back({op, largest - 1, true});
        cases.push_back({op, 3 * largest + 5, true});
        // No bits and no postamble: the last bit has nothing to go with.
        cases.push_back({op, 0, false});
    }
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.op) << " of " << c.bits << " bits");
        Fresh();
        const size_t bytes = WordBytes16(c.bits);
        GuardedWords out(bytes);
        GuardedWords in(bytes);
        ASSERT_TRUE(out.Usable() && in.Usable());
        if (c.fits) {
            ASSERT_TRUE(out.Unlock(0x3C));
            ASSERT_TRUE(in.Unlock(0x5A));
        }
        JSC_ScanRequest request = test::OneRepetition(c.bits, out.data(), in.data());
        if (c.op == Op::kInRestore) {
            request.outData = nullptr;
        }
        if (c.op == Op::kConstant) {
            request.outData = nullptr;
            request.inData = nullptr;
        }
        const int32_t status = Call(c.op, request);
        if (c.fits) {
            EXPECT_EQ(status, JSC_OK);
            ASSERT_FALSE(probe_->driver()->writes.empty());
            for (const auto& w : probe_->driver()->writes) {
                EXPECT_LE(w.size(), kBufferSize);
            }
            if (c.op == Op::kOut) {
                EXPECT_TRUE(out.AllAre(0x3C)) << "out words are only read";
            }
        } else {
            EXPECT_EQ(status, JSC_ERR_BAD_ARGUMENT);
            EXPECT_TRUE(probe_->driver()->writes.empty());
            EXPECT_EQ(probe_->block()->queue.length, 0u);
            EXPECT_EQ(probe_->block()->tapState, JSC_TAP_RUN_TEST_IDLE);
        }
    }
}

// Repetitions advance the words; a request whose extent runs past the end
// of the address space is refused before any word is touched.
TEST_F(RequestBounds, RepetitionsBeyondTheAddressSpaceAreRefused) {
    for (Op op : {Op::kOut, Op::kInOut, Op::kInRestore}) {
        SCOPED_TRACE(Name(op));
        Fresh();
        // Two repetitions of 64 bits from 8 bytes below the top.
        void* top = reinterpret_cast<void*>(UINTPTR_MAX - 7);
        JSC_ScanRequest request = test::OneRepetition(64, top, top);
        request.repeatCount = 2;
        if (op == Op::kInRestore) {
            request.outData = nullptr;
        }
        EXPECT_EQ(Call(op, request), JSC_ERR_BAD_ARGUMENT);
        EXPECT_TRUE(probe_->driver()->writes.empty());
    }
}

// A scan that fails after its stream went out leaves the caller's words as
// they were; the read-and-restore scan too, whose ones and capture would
// otherwise be left behind.
TEST_F(RequestBounds, AFailedCaptureLeavesTheCallersWordsAlone) {
    struct FailCase {
        const char* name;
        Op op;
        bool answer;      // the bridge answers at all
        bool writeFails;  // the restoring write fails
    };
    const FailCase cases[] = {
        {"ScanInOut, no answer", Op::kInOut, false, false},
        {"ScanInRestore, no answer", Op::kInRestore, false, false},
        {"ScanInRestore, the write-back fails", Op::kInRestore, true, true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        JSC_Handle* h = probe_->handle();
        test::ScriptedDriver* driver = probe_->driver();
        int writes = 0;
        driver->responder = [&](const std::vector<uint8_t>&, std::deque<uint8_t>& q) {
            ++writes;
            if (c.answer) {
                q.insert(q.end(), h->block->queue.replyBytes, 0x0F);
            }
            if (c.writeFails && writes == 1) {
                driver->failCall = "Write";
                driver->failOnce = true;
            }
        };
        GuardedWords in(WordBytes16(40));
        ASSERT_TRUE(in.Usable() && in.Unlock(0xA7));
        const uint16_t zeros[3] = {0, 0, 0};
        JSC_ScanRequest request = test::OneRepetition(40, zeros, in.data());
        if (c.op == Op::kInRestore) {
            request.outData = nullptr;
        }
        EXPECT_NE(Call(c.op, request), JSC_OK);
        EXPECT_TRUE(in.AllAre(0xA7));
    }
}

}  // namespace
}  // namespace lp3
