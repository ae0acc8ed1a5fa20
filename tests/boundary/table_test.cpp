#include "boundary/table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/bare_probe.h"

namespace lp3 {
namespace {

struct Table {
    JSC_Interface* table = nullptr;
    Table() { EXPECT_EQ(CreateInterface(&table), JSC_OK); }
    ~Table() {
        if (table != nullptr) {
            EXPECT_EQ(DeleteInterface(&table), JSC_OK);
        }
    }
    template <typename Fn>
    Fn At(int slot) const {
        return reinterpret_cast<Fn>(table->slot[slot]);
    }
};

TEST(Table, EverySlotHoldsItsOwnOperation) {
    Table t;
    ASSERT_NE(t.table, nullptr);
    const JSC_EntryPoint fallback = reinterpret_cast<JSC_EntryPoint>(&NotSupported);
    for (int i = 0; i < JSC_SLOT_COUNT; ++i) {
        EXPECT_NE(t.table->slot[i], nullptr) << "slot " << i;
        EXPECT_NE(t.table->slot[i], fallback) << "slot " << i;
    }
}

TEST(Table, RangeSlotsShareOneOperation) {
    Table t;
    ASSERT_NE(t.table, nullptr);
    for (int first : {JSC_SLOT_SCAN_OUT, JSC_SLOT_SCAN_IN_OUT, JSC_SLOT_SCAN_IN_RESTORE}) {
        for (int i = first + 1; i < first + 4; ++i) {
            EXPECT_EQ(t.table->slot[i], t.table->slot[first]) << "slot " << i;
        }
    }
    // The three ranges are different operations, and 13 is none of them.
    EXPECT_NE(t.table->slot[JSC_SLOT_SCAN_OUT], t.table->slot[JSC_SLOT_SCAN_IN_OUT]);
    EXPECT_NE(t.table->slot[JSC_SLOT_SCAN_IN_OUT], t.table->slot[JSC_SLOT_SCAN_IN_RESTORE]);
    EXPECT_NE(t.table->slot[JSC_SLOT_SCAN_CONSTANT], t.table->slot[JSC_SLOT_SCAN_OUT]);
}

TEST(Table, NotSupportedAnswersWhateverItIsGiven) {
    EXPECT_EQ(NotSupported(nullptr), JSC_ERR_NOT_SUPPORTED);
    test::BareProbe probe;
    EXPECT_EQ(NotSupported(probe.handle()), JSC_ERR_NOT_SUPPORTED);
}

TEST(Table, TwoTablesAreDistinctWithTheSameContents) {
    Table a;
    Table b;
    ASSERT_NE(a.table, nullptr);
    ASSERT_NE(b.table, nullptr);
    EXPECT_NE(a.table, b.table);
    EXPECT_EQ(std::memcmp(a.table, b.table, sizeof(JSC_Interface)), 0);
}

TEST(Table, NullArgumentsAndDoubleDeleteAreRefused) {
    EXPECT_EQ(CreateInterface(nullptr), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(DeleteInterface(nullptr), JSC_ERR_BAD_ARGUMENT);
    JSC_Interface* table = nullptr;
    EXPECT_EQ(DeleteInterface(&table), JSC_ERR_BAD_ARGUMENT);
    ASSERT_EQ(CreateInterface(&table), JSC_OK);
    EXPECT_EQ(DeleteInterface(&table), JSC_OK);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(DeleteInterface(&table), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(table, nullptr);
}

}  // namespace
}  // namespace lp3
