#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "boundary/table.h"

namespace lp3 {
namespace {

struct PropertyRecord {
    JSC_Property* record = nullptr;
    PropertyRecord() { EXPECT_EQ(CreateProperty(&record), JSC_OK); }
    ~PropertyRecord() {
        if (record != nullptr) {
            EXPECT_EQ(DeleteProperty(&record), JSC_OK);
        }
    }
};

TEST(Identity, TextsArePackedInOrderInsideOneBlock) {
    PropertyRecord p;
    ASSERT_NE(p.record, nullptr);
    const JSC_Property& r = *p.record;
    EXPECT_EQ(r.recordVersion, 2u);
    EXPECT_EQ(r.recordRevision, 18u);
    const char* expected = r.textBlock;
    uint64_t total = 0;
    for (uint32_t i = 0; i < JSC_PROPERTY_TEXT_COUNT; ++i) {
        ASSERT_EQ(r.texts[i], expected) << "text " << i;
        EXPECT_GT(std::strlen(r.texts[i]), 0u) << "text " << i;
        expected += std::strlen(r.texts[i]) + 1;
        total += std::strlen(r.texts[i]) + 1;
    }
    EXPECT_EQ(r.textSize, total);
    // The last terminator is the block's last byte.
    EXPECT_EQ(r.texts[JSC_TEXT_HOST_FILE_NAME] + std::strlen(r.texts[JSC_TEXT_HOST_FILE_NAME]),
              r.textBlock + r.textSize - 1);
}

TEST(Identity, FixedTextsSitAtTheirPositions) {
    struct Case {
        int index;
        const char* text;
    };
    const Case cases[] = {
        {JSC_TEXT_PRODUCT_VERSION_MAJOR, "20"},
        {JSC_TEXT_PRODUCT_VERSION_MINOR, "1"},
        {JSC_TEXT_PRODUCT_VERSION_REVISION, "0"},
        {JSC_TEXT_PRODUCT_VERSION_BUILD, "3357"},
        {JSC_TEXT_FILE_DESCRIPTION, "ORBEX component file"},
        {JSC_TEXT_FILE_VERSION_MAJOR, "35"},
        {JSC_TEXT_FILE_VERSION_MINOR, "35"},
        {JSC_TEXT_FILE_VERSION_REVISION, "0"},
        {JSC_TEXT_FILE_VERSION_BUILD, "0"},
        {JSC_TEXT_SHORT_DESCRIPTION, "the Ser-Des scan control library"},
        {JSC_TEXT_LONG_DESCRIPTION, "the ORBEX library for Ser-Des scan control"},
        {JSC_TEXT_FAMILY_CODE, "JSC"},
        {JSC_TEXT_FAMILY_DESCRIPTION, "ser-des scan control"},
        {JSC_TEXT_FILE_NAME, "linkport3.dll"},
        {JSC_TEXT_HOST_FAMILY_CODE, "VOR"},
        {JSC_TEXT_HOST_DESCRIPTION, "scan manager"},
        {JSC_TEXT_HOST_FILE_NAME, "redozaz3.dll"},
    };
    PropertyRecord p;
    ASSERT_NE(p.record, nullptr);
    for (const Case& c : cases) {
        EXPECT_STREQ(p.record->texts[c.index], c.text) << "text " << c.index;
    }
}

TEST(Identity, BuildDateAndTimeHaveTheHostsFormat) {
    PropertyRecord p;
    ASSERT_NE(p.record, nullptr);
    const std::string date = p.record->texts[JSC_TEXT_BUILD_DATE];
    ASSERT_EQ(date.size(), 11u) << date;
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)),
              std::string::npos)
        << date;
    EXPECT_EQ(date[3], ' ');
    EXPECT_TRUE(date[4] == ' ' || std::isdigit(static_cast<unsigned char>(date[4]))) << date;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[5]))) << date;
    EXPECT_EQ(date[6], ' ');
    for (int i = 7; i < 11; ++i) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << date;
    }
    const std::string time = p.record->texts[JSC_TEXT_BUILD_TIME];
    ASSERT_EQ(time.size(), 8u) << time;
    for (int i = 0; i < 8; ++i) {
        if (i == 2 || i == 5) {
            EXPECT_EQ(time[i], ':') << time;
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[i]))) << time;
        }
    }
}

TEST(Identity, EveryRecordHasItsOwnTextBlock) {
    PropertyRecord a;
    PropertyRecord b;
    ASSERT_NE(a.record, nullptr);
    ASSERT_NE(b.record, nullptr);
    EXPECT_NE(a.record->textBlock, b.record->textBlock);
    ASSERT_EQ(a.record->textSize, b.record->textSize);
    EXPECT_EQ(std::memcmp(a.record->textBlock, b.record->textBlock, a.record->textSize), 0);
}

TEST(Identity, NullArgumentsAndDoubleDeleteAreRefused) {
    EXPECT_EQ(CreateProperty(nullptr), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(DeleteProperty(nullptr), JSC_ERR_BAD_ARGUMENT);

    JSC_Property* record = nullptr;
    ASSERT_EQ(CreateProperty(&record), JSC_OK);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(DeleteProperty(&record), JSC_OK);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(DeleteProperty(&record), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(record, nullptr);
}

}  // namespace
}  // namespace lp3
