// The capture batch alone: captures used in order at the sync, a sync that
// leaves captures unfilled, and the bound on what queued captures hold.
#include "tools/capture_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace lp3::tool {
namespace {

// Queues captures whose words the fake sync fills with their number.
struct Fake {
    std::vector<uint32_t*> waiting;
    std::vector<int> syncs;  // captures waiting at each sync
    uint32_t fill = ~0u;     // how many a sync fills (all by default)

    CaptureSync Sync() {
        return [this](uint32_t* delivered) {
            syncs.push_back(static_cast<int>(waiting.size()));
            const uint32_t n = std::min<uint32_t>(fill, static_cast<uint32_t>(waiting.size()));
            for (uint32_t k = 0; k < n; ++k) {
                *waiting[k] = k + 1;
            }
            *delivered = n;
            waiting.clear();
            return JSC_OK;
        };
    }
    CaptureStart Start() {
        return [this](uint32_t* words) {
            waiting.push_back(words);
            return JSC_OK;
        };
    }
};

TEST(CaptureBatch, CapturesAreUsedInOrderAtTheSync) {
    Fake fake;
    CaptureBatch batch(fake.Sync());
    std::vector<uint32_t> used;
    for (uint32_t line = 1; line <= 3; ++line) {
        ASSERT_TRUE(batch.Queue(1, fake.Start(),
                                [&used](std::span<const uint32_t> w) {
                                    used.push_back(w[0]);
                                    return true;
                                },
                                {line, "dr"}));
    }
    EXPECT_TRUE(used.empty());
    EXPECT_TRUE(batch.Settle());
    EXPECT_EQ(used, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(fake.syncs, std::vector<int>{3});
    EXPECT_TRUE(batch.Settle());  // nothing queued: no sync
    EXPECT_EQ(fake.syncs.size(), 1u);
}

// A sync that answers JSC_OK without filling them all cannot pass their
// checks: the batch stops at the first it did not fill.
TEST(CaptureBatch, ASyncThatFillsTooFewStopsAtTheFirstUnfilled) {
    Fake fake;
    fake.fill = 1;
    CaptureBatch batch(fake.Sync());
    int used = 0;
    for (uint32_t line = 1; line <= 3; ++line) {
        ASSERT_TRUE(batch.Queue(1, fake.Start(),
                                [&used](std::span<const uint32_t>) {
                                    ++used;
                                    return true;
                                },
                                {line, "dr"}));
    }
    EXPECT_FALSE(batch.Settle());
    EXPECT_EQ(used, 1);
    EXPECT_EQ(batch.Stop().status, JSC_ERR_INCOMPLETE);
    EXPECT_EQ(batch.Stop().place.line, 2u);
}

// Past the bound the batch settles before it queues more, and a capture
// that alone holds more is settled straight after it is queued.
TEST(CaptureBatch, WhatQueuedCapturesHoldIsBounded) {
    Fake fake;
    CaptureBatch batch(fake.Sync(), 4096);
    const auto ignore = [](std::span<const uint32_t>) { return true; };
    for (uint32_t line = 1; line <= 40; ++line) {
        ASSERT_TRUE(batch.Queue(64, fake.Start(), ignore, {line, "SDR"}));  // 256 bytes each
    }
    ASSERT_TRUE(batch.Queue(2048, fake.Start(), ignore, {41, "SDR"}));  // 8 KiB
    ASSERT_FALSE(fake.syncs.empty());
    EXPECT_FALSE(batch.Pending());
    EXPECT_EQ(fake.syncs.back(), 1);  // the large one alone
    int queued = 0;
    for (size_t k = 0; k + 1 < fake.syncs.size(); ++k) {
        EXPECT_LE(fake.syncs[k] * 256, 4096) << k;
        queued += fake.syncs[k];
    }
    EXPECT_EQ(queued, 40);
}

}  // namespace
}  // namespace lp3::tool
