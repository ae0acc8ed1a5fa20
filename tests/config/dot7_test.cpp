#include <gtest/gtest.h>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::TestHost;

int32_t LoadWith(TestHost& host, Dot7Settings* r) {
    InitDot7Settings(r);
    return LoadDot7Settings(host.Context(), host.Interface(), r);
}

TEST(Dot7Test, InitialAndAbsentDefaults) {
    TestHost none;
    none.SetNoConfiguration();
    Dot7Settings initial{};
    ASSERT_EQ(LoadWith(none, &initial), JSC_OK);
    EXPECT_EQ(initial.dtsUsage, 0u);
    EXPECT_EQ(initial.tsFlush, 16384u);
    EXPECT_EQ(initial.dtsFrequency, kNoFrequency);

    TestHost host;
    Dot7Settings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.dtsUsage, 1u);
    EXPECT_EQ(r.dtsType, 1u);
    EXPECT_EQ(r.dtsProgram, 1u);
    EXPECT_EQ(r.dtsFlush, 64u);
    EXPECT_EQ(r.dtsFrequency, 0x0424u);
    EXPECT_EQ(r.dtsEdgeInFall, 0);
    EXPECT_EQ(r.dtsEdgeOutFall, 1);
    EXPECT_EQ(r.tsFlush, 2048u);
    EXPECT_EQ(r.dtsLinkDelay.predict, 0);
    EXPECT_EQ(r.tsLinkDelay.predict, 0);
}

TEST(Dot7Test, KnownAdapterTypePredictsBothLinkDelays) {
    TestHost host;
    host.Set("DOT7.DTS_TYPE", "vynpro2");
    Dot7Settings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.dtsType, 6u);
    EXPECT_EQ(r.dtsLinkDelay.predict, 1);
    EXPECT_EQ(r.tsLinkDelay.predict, 1);
}

TEST(Dot7Test, Values) {
    struct Case {
        const char* key;
        const char* value;
        uint32_t expected;
        uint32_t (*get)(const Dot7Settings&);
    };
    const Case cases[] = {
        {"DOT7.DTS_FREQUENCY", "maximum", 0x0600,
         [](const Dot7Settings& s) { return s.dtsFrequency; }},
        {"DOT7.DTS_FREQUENCY", "12.5", 0x0324,
         [](const Dot7Settings& s) { return s.dtsFrequency; }},
        {"DOT7.TS_CLK_WIDTH", "1", 2, [](const Dot7Settings& s) { return s.tsClkWidth; }},
        {"DOT7.TS_CLK_WIDTH", "1.5", 3, [](const Dot7Settings& s) { return s.tsClkWidth; }},
        {"DOT7.TS_CID", "d", 0, [](const Dot7Settings& s) { return uint32_t{s.tsCid}; }},
        {"DOT7.TS_CID", "15", 15, [](const Dot7Settings& s) { return uint32_t{s.tsCid}; }},
        {"DOT7.TS_READY", "default", 0, [](const Dot7Settings& s) { return uint32_t{s.tsReady}; }},
        {"DOT7.TS_DELAY", "3", 3, [](const Dot7Settings& s) { return uint32_t{s.tsDelay}; }},
        {"DOT7.DTS_FLUSH", "def", 64, [](const Dot7Settings& s) { return s.dtsFlush; }},
        {"DOT7.TS_FLUSH", "100", 100, [](const Dot7Settings& s) { return s.tsFlush; }},
        {"DOT7.DTS_EDGE_IN", "fall", 1,
         [](const Dot7Settings& s) { return uint32_t{s.dtsEdgeInFall}; }},
        {"DOT7.DTS_EDGE_OUT", "rise", 0,
         [](const Dot7Settings& s) { return uint32_t{s.dtsEdgeOutFall}; }},
        {"DOT7.TS_EDGE", "d", 0, [](const Dot7Settings& s) { return uint32_t{s.tsEdgeFall}; }},
        {"DOT7.DTS_USAGE", "e", 3, [](const Dot7Settings& s) { return s.dtsUsage; }},
        {"DOT7.TS_TOPOLOGY", "star4", 4, [](const Dot7Settings& s) { return s.tsTopology; }},
        {"DOT7.DTS_END_MANY", "9", 9, [](const Dot7Settings& s) { return s.dtsEndMany; }},
        {"DOT7.TS_LINKDLY", "s", 0,
         [](const Dot7Settings& s) { return uint32_t{s.tsLinkDelay.predict}; }},
        {"DOT7.TS_LINKDLY", "p", 1,
         [](const Dot7Settings& s) { return uint32_t{s.tsLinkDelay.predict}; }},
        {"DOT7.DTS_LINKDLY", "12", 12,
         [](const Dot7Settings& s) { return s.dtsLinkDelay.unsignedValue; }},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.Set(c.key, c.value);
        Dot7Settings r{};
        ASSERT_EQ(LoadWith(host, &r), JSC_OK) << c.key << " = " << c.value;
        EXPECT_EQ(c.get(r), c.expected) << c.key << " = " << c.value;
    }

    TestHost host;
    host.Set("DOT7.TS_LINKDLY", "-2");
    Dot7Settings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_EQ(r.tsLinkDelay.signedValue, -2);
    EXPECT_EQ(r.tsLinkDelay.signedGiven, 1);
    EXPECT_EQ(r.tsLinkDelay.predict, 0);
}

TEST(Dot7Test, RejectedValuesAndCombinations) {
    struct Case {
        const char* format;  // nullptr: absent
        const char* width;   // nullptr: absent
        const char* otherKey;
        const char* otherValue;
        int32_t status;
    };
    const Case cases[] = {
        {"oscan1", "only_two", nullptr, nullptr, JSC_OK},
        {"mscan", "o", nullptr, nullptr, JSC_OK},
        {"jscan0", "only_two", nullptr, nullptr, JSC_ERR_BAD_SETTING},
        {nullptr, "only_two", nullptr, nullptr, JSC_ERR_BAD_SETTING},
        {"sscan2", nullptr, nullptr, nullptr, JSC_ERR_BAD_SETTING},
        {"jscan1", "all_four", nullptr, nullptr, JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.DTS_FREQUENCY", "max", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.TS_CID", "16", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.TS_READY", "4", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.TS_DELAY", "x", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.DTS_TYPE", "vyn", JSC_OK},
        {nullptr, nullptr, "DOT7.DTS_TYPE", "other", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.DTS_FLUSH", "many", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.TS_LINKDLY", "+x", JSC_ERR_BAD_SETTING},
        {nullptr, nullptr, "DOT7.DTS_END_ONCE", "x", JSC_ERR_BAD_SETTING},
    };
    for (const Case& c : cases) {
        TestHost host;
        if (c.format != nullptr) {
            host.Set("DOT7.TS_FORMAT", c.format);
        }
        if (c.width != nullptr) {
            host.Set("DOT7.TS_PIN_WIDTH", c.width);
        }
        if (c.otherKey != nullptr) {
            host.Set(c.otherKey, c.otherValue);
        }
        Dot7Settings r{};
        EXPECT_EQ(LoadWith(host, &r), c.status)
            << (c.format ? c.format : "-") << " / " << (c.width ? c.width : "-") << " / "
            << (c.otherValue ? c.otherValue : "-");
    }
}

}  // namespace
}  // namespace lp3
