#include <gtest/gtest.h>

#include "boundary/table.h"
#include "tests/support/bare_probe.h"

namespace lp3 {
namespace {

class FixedSlots : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateInterface(&table_), JSC_OK); }
    void TearDown() override { EXPECT_EQ(DeleteInterface(&table_), JSC_OK); }

    template <typename Fn>
    Fn At(int slot) const {
        return reinterpret_cast<Fn>(table_->slot[slot]);
    }
    JSC_Handle* h() { return probe_.handle(); }

    JSC_Interface* table_ = nullptr;
    test::BareProbe probe_;
};

TEST_F(FixedSlots, SlotsWithoutArgumentsAnswerTheirFixedStatus) {
    struct Case {
        int slot;
        int32_t withHandle;
        int32_t withoutHandle;
    };
    const Case cases[] = {
        {JSC_SLOT_ACCEPT_9, JSC_OK, JSC_OK},
        {JSC_SLOT_ACCEPT_10, JSC_OK, JSC_OK},
        {JSC_SLOT_REJECT_26, JSC_ERR_REJECTED, JSC_ERR_REJECTED},
        {JSC_SLOT_REJECT_27, JSC_ERR_REJECTED, JSC_ERR_REJECTED},
        {JSC_SLOT_REJECT_49, JSC_ERR_UNAVAILABLE, JSC_ERR_BAD_ARGUMENT},
        {JSC_SLOT_VALIDATE_51, JSC_OK, JSC_ERR_BAD_ARGUMENT},
        {JSC_SLOT_REJECT_54, JSC_ERR_UNAVAILABLE, JSC_ERR_UNAVAILABLE},
        {JSC_SLOT_REJECT_55, JSC_ERR_UNAVAILABLE, JSC_ERR_UNAVAILABLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(At<JSC_NoArgumentFn>(c.slot)(h()), c.withHandle) << "slot " << c.slot;
        EXPECT_EQ(At<JSC_NoArgumentFn>(c.slot)(nullptr), c.withoutHandle) << "slot " << c.slot;
    }
}

TEST_F(FixedSlots, PointerCheckingSlotsRefuseNulls) {
    int target = 0;
    struct Case {
        int slot;
        int32_t accepted;
    };
    const Case cases[] = {
        {JSC_SLOT_VALIDATE_36, JSC_OK},
        {JSC_SLOT_VALIDATE_40, JSC_OK},
        {JSC_SLOT_REJECT_50, JSC_ERR_UNAVAILABLE},
        {JSC_SLOT_VALIDATE_52, JSC_OK},
    };
    auto call = [&](int slot, JSC_Handle* handle, void* p) -> int32_t {
        switch (slot) {
            case JSC_SLOT_VALIDATE_40:
                return At<JSC_ValidateOnly40Fn>(slot)(handle, 7, p);
            case JSC_SLOT_VALIDATE_52:
                return At<JSC_ValidateOnly52Fn>(slot)(handle, 1, 2, 3, 4, p);
            default:
                return At<JSC_PointerFn>(slot)(handle, p);
        }
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.slot, h(), &target), c.accepted) << "slot " << c.slot;
        EXPECT_EQ(call(c.slot, h(), nullptr), JSC_ERR_BAD_ARGUMENT) << "slot " << c.slot;
        EXPECT_EQ(call(c.slot, nullptr, &target), JSC_ERR_BAD_ARGUMENT) << "slot " << c.slot;
    }
}

TEST_F(FixedSlots, CapabilitiesByKind) {
    struct Case {
        uint32_t kind;
        uint8_t supported;
        uint32_t value;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 4}, {2, 1, 0},         {3, 1, 12},
                          {4, 1, 0}, {5, 0, 0}, {0xFFFFFFFF, 0, 0}};
    auto query = At<JSC_QueryCapabilityFn>(JSC_SLOT_QUERY_CAPABILITY);
    for (const Case& c : cases) {
        uint8_t supported = 0xAA;
        uint32_t value = 0xAAAAAAAA;
        EXPECT_EQ(query(h(), c.kind, &supported, &value), JSC_OK) << "kind " << c.kind;
        EXPECT_EQ(supported, c.supported) << "kind " << c.kind;
        EXPECT_EQ(value, c.value) << "kind " << c.kind;
    }
    uint8_t supported = 0;
    EXPECT_EQ(query(h(), 1, &supported, nullptr), JSC_ERR_BAD_ARGUMENT);
}

TEST_F(FixedSlots, ReportingSlotsOverwriteTheirOutputs) {
    JSC_ControllerInfo info{0xAAAA, 0xAA};
    EXPECT_EQ(At<JSC_GetControllerInfoFn>(JSC_SLOT_GET_CONTROLLER_INFO)(h(), &info), JSC_OK);
    EXPECT_EQ(info.version, 256);
    EXPECT_EQ(info.count, 1);
    EXPECT_EQ(At<JSC_GetControllerInfoFn>(JSC_SLOT_GET_CONTROLLER_INFO)(h(), nullptr),
              JSC_ERR_BAD_ARGUMENT);

    uint8_t a = 0xAA;
    uint8_t b = 0xAA;
    uint32_t w = 0xAAAAAAAA;
    EXPECT_EQ(At<JSC_ReportZero43Fn>(JSC_SLOT_REPORT_ZERO_43)(h(), 9, &a, &b), JSC_OK);
    EXPECT_EQ(a | b, 0);

    a = b = 0xAA;
    EXPECT_EQ(At<JSC_ReportZero44Fn>(JSC_SLOT_REPORT_ZERO_44)(h(), 9, &a, &b, &w), JSC_OK);
    EXPECT_EQ(a | b | w, 0u);
    EXPECT_EQ(At<JSC_ReportZero44Fn>(JSC_SLOT_REPORT_ZERO_44)(h(), 9, &a, &b, nullptr),
              JSC_ERR_BAD_ARGUMENT);

    a = b = 0xAA;
    EXPECT_EQ(At<JSC_ReportDefaults46Fn>(JSC_SLOT_REPORT_DEFAULTS_46)(h(), &a, &b), JSC_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);

    w = 0xAAAAAAAA;
    EXPECT_EQ(At<JSC_ReportZero48Fn>(JSC_SLOT_REPORT_ZERO_48)(h(), &w), JSC_OK);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(At<JSC_ReportZero48Fn>(JSC_SLOT_REPORT_ZERO_48)(nullptr, &w), JSC_ERR_BAD_ARGUMENT);
}

TEST_F(FixedSlots, ReportZero42TakesOnlyIndexZeroOrOne) {
    auto report = At<JSC_ReportZero42Fn>(JSC_SLOT_REPORT_ZERO_42);
    for (uint32_t index : {0u, 1u}) {
        uint32_t out = 0xAAAAAAAA;
        EXPECT_EQ(report(h(), index, 5, &out), JSC_OK) << index;
        EXPECT_EQ(out, 0u) << index;
    }
    uint32_t out = 0;
    EXPECT_EQ(report(h(), 2, 5, &out), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(report(h(), 0, 5, nullptr), JSC_ERR_BAD_ARGUMENT);
}

TEST_F(FixedSlots, ValidateRequest45NeedsDataWhenBothRequestBytesAreOne) {
    struct Case {
        uint8_t q2;
        uint8_t q4;
        bool withData;
        int32_t count;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 1, false, 4, JSC_ERR_BAD_ARGUMENT},
        {1, 1, true, 0, JSC_ERR_BAD_ARGUMENT},
        {1, 1, true, 4, JSC_OK},
        {1, 0, false, 0, JSC_OK},
        {0, 1, false, 0, JSC_OK},
        {2, 1, false, 0, JSC_OK},
    };
    auto validate = At<JSC_ValidateRequest45Fn>(JSC_SLOT_VALIDATE_REQUEST_45);
    int data = 0;
    for (const Case& c : cases) {
        const uint8_t q[5] = {0, 0, c.q2, 0, c.q4};
        uint8_t r1 = 0xAA;
        uint8_t r2 = 0xAA;
        uint32_t r3 = 0xAAAAAAAA;
        const int32_t status =
            validate(h(), 0, &r1, &r2, q, 0, 0, c.withData ? &data : nullptr, c.count, &r3);
        EXPECT_EQ(status, c.expected) << int(c.q2) << int(c.q4) << c.withData << c.count;
        if (c.expected == JSC_OK) {
            EXPECT_EQ(r1 | r2 | r3, 0u);
        }
    }
    uint8_t r = 0;
    uint32_t r3 = 0;
    const uint8_t q[5] = {};
    EXPECT_EQ(validate(h(), 0, &r, &r, nullptr, 0, 0, nullptr, 0, &r3), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(validate(nullptr, 0, &r, &r, q, 0, 0, nullptr, 0, &r3), JSC_ERR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lp3
