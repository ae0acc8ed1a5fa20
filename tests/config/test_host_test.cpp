// The test host's own rules, which the other suites rely on.
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <string>

#include "config/host_calls.h"

namespace lp3 {
namespace {

using test::TestHost;

TEST(TestHostTest, NumberRulesAndTextLifetime) {
    TestHost host;
    HostReader reader{host.Context(), host.Interface(), 2};
    struct Case {
        const char* text;
        int32_t u32Status;
        uint32_t u32;
        int32_t i32Status;
        int32_t i32;
    };
    const Case cases[] = {
        {"42", 0, 42, 0, 42},
        {"0x1F", 0, 31, 0, 31},
        {"-7", test::kStatusNotNumber, 0, 0, -7},
        {"+0x10", test::kStatusNotNumber, 0, 0, 16},
        {"4294967295", 0, 4294967295u, test::kStatusNotNumber, 0},
        {"-2147483648", test::kStatusNotNumber, 0, 0, INT32_MIN},
        {"12 ", test::kStatusNotNumber, 0, test::kStatusNotNumber, 0},
        {"", test::kStatusNotNumber, 0, test::kStatusNotNumber, 0},
    };
    for (const Case& c : cases) {
        host.Set("K", c.text);
        FoundProperty found{};
        ASSERT_EQ(FindProperty(reader, "K", &found), JSC_OK);
        uint32_t u = 0;
        int32_t i = 0;
        EXPECT_EQ(GetPropertyU32(reader, found.property, &u), c.u32Status) << c.text;
        EXPECT_EQ(GetPropertyI32(reader, found.property, &i), c.i32Status) << c.text;
        EXPECT_EQ(u, c.u32) << c.text;
        EXPECT_EQ(i, c.i32) << c.text;
    }

    host.Set("B", "YES");
    FoundProperty found{};
    ASSERT_EQ(FindProperty(reader, "B", &found), JSC_OK);
    uint8_t b = 0;
    EXPECT_EQ(GetPropertyBool(reader, found.property, &b), JSC_OK);
    EXPECT_EQ(b, 1);
    HostText text{};
    ASSERT_EQ(GetPropertyText(reader, found.property, &text), JSC_OK);
    host.Set("B", "maybe");  // the old text stays valid
    EXPECT_EQ(std::string(text.data, text.length), "YES");
    EXPECT_EQ(GetPropertyBool(reader, found.property, &b), test::kStatusNotNumber);

    FoundProperty absent{};
    ASSERT_EQ(FindProperty(reader, "NONE", &absent), JSC_OK);
    EXPECT_EQ(absent.present, 0);
    uint32_t value = 99;
    EXPECT_EQ(GetPropertyU32(reader, absent.property, &value), JSC_OK);
    EXPECT_EQ(value, 0u);
    host.SetAbsentStatus(test::kStatusAbsent);
    EXPECT_EQ(GetPropertyBool(reader, absent.property, &b), test::kStatusAbsent);

    HostReader wrongScope{host.Context(), host.Interface(), 1};
    EXPECT_EQ(FindProperty(wrongScope, "B", &found), test::kStatusWrongScope);
    const auto unused = reinterpret_cast<int32_t (*)(void*)>(host.Interface()->entry[0]);
    EXPECT_EQ(unused(host.Context()), test::kStatusUnusedSlot);
}

}  // namespace
}  // namespace lp3
