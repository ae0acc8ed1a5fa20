#include "config/parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lp3 {
namespace {

TEST(CompareTest, FoldsLettersOnlyAndOrdersByFirstDifference) {
    EXPECT_EQ(CompareNoCase("Default", "DEFAULT"), 0);
    EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
    EXPECT_EQ(CompareNoCase("abd", "ABC"), 1);
    EXPECT_EQ(CompareNoCase("ab", "abc"), -1);
    // '[' folds to nothing: only a..z are folded.
    EXPECT_NE(CompareNoCase("[", "{"), 0);
    EXPECT_EQ(CompareNoCase(nullptr, "a"), 1);
    EXPECT_EQ(CompareNoCase("a", nullptr), 1);
    // A byte above 0x7F is the greater.
    EXPECT_EQ(CompareNoCase("\xC0", "A"), 1);
}

TEST(CompareTest, PrefixComparesAtMostNCharacters) {
    EXPECT_EQ(CompareKeywordPrefix("default", "def", 3), 0);
    EXPECT_EQ(CompareKeywordPrefix("default", "DEFAULT", 7), 0);
    EXPECT_NE(CompareKeywordPrefix("default", "defaults", 8), 0);
    EXPECT_EQ(CompareKeywordPrefix("ab", "ab", 10), 0);       // both end before n
    EXPECT_NE(CompareKeywordPrefix("default", "def", 0), 0);  // 0 compares in full
    // The text is never read past n: here it has no terminator after 3.
    const char unterminated[3] = {'D', 'E', 'F'};
    EXPECT_EQ(CompareKeywordPrefix("default", unterminated, 3), 0);
}

constexpr const char* kLoopbackWords[] = {"default", "disable", "data", "clock", "total", nullptr};
constexpr const char* kWithEmpty[] = {"", "enable", nullptr};

TEST(KeywordTest, EarliestAbbreviatedKeywordWins) {
    struct Case {
        const char* text;
        const char* expected;
        uint32_t index;
    };
    const Case cases[] = {
        {"d", "default", 0},      {"di", "disable", 1},      {"da", "data", 2},
        {"Def", "default", 0},    {"DEFAULT", "default", 0}, {"T", "total", 4},
        {"defaults", nullptr, 5}, {"x", nullptr, 5},
    };
    for (const Case& c : cases) {
        uint32_t index = 99;
        const char* found = FindKeyword(c.text, kLoopbackWords, &index, std::strlen(c.text));
        EXPECT_STREQ(found, c.expected) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST(KeywordTest, EmptyKeywordsNeverMatchAndNullsStoreNothing) {
    uint32_t index = 99;
    EXPECT_EQ(FindKeyword("", kWithEmpty, &index, 0), nullptr);
    EXPECT_EQ(index, 2u);
    EXPECT_STREQ(FindKeyword("e", kWithEmpty, &index, 1), "enable");
    EXPECT_EQ(index, 1u);
    index = 99;
    EXPECT_EQ(FindKeyword(nullptr, kWithEmpty, &index, 1), nullptr);
    EXPECT_EQ(FindKeyword("e", nullptr, &index, 1), nullptr);
    EXPECT_EQ(index, 99u);
}

TEST(KeywordTest, ExactLookupNeedsTheWholeKeyword) {
    uint32_t index = 99;
    EXPECT_EQ(FindKeywordExact("def", kLoopbackWords, &index), nullptr);
    EXPECT_EQ(index, 5u);
    EXPECT_STREQ(FindKeywordExact("DATA", kLoopbackWords, &index), "data");
    EXPECT_EQ(index, 2u);
}

TEST(KeywordTest, CountedLookupStopsAtLengthOrTerminator) {
    uint32_t index = 99;
    // Reported length shorter than the terminated text.
    EXPECT_STREQ(FindKeywordCounted("dataXYZ", 2, kLoopbackWords, &index), "data");
    // Reported length beyond an inner terminator: the text ends there.
    const char inner[] = "cl\0ock";
    EXPECT_STREQ(FindKeywordCounted(inner, sizeof(inner) - 1, kLoopbackWords, &index), "clock");
    EXPECT_EQ(FindKeywordCounted("default", 0, kLoopbackWords, &index), nullptr);
    EXPECT_STREQ(FindKeywordExactCounted("totalXYZ", 5, kLoopbackWords, &index), "total");
    EXPECT_EQ(FindKeywordExactCounted("tot", 3, kLoopbackWords, &index), nullptr);
    EXPECT_FALSE(AbbreviatesKeyword("default", "default", 0));
    EXPECT_FALSE(AbbreviatesKeyword("default", nullptr, 4));
}

TEST(TruthTest, WordsThenNumbers) {
    struct Case {
        const char* text;
        bool fails;
        uint8_t value;
    };
    const Case cases[] = {
        {"yes", false, 1},    {"Positive", false, 1}, {"1", false, 1},    {"ZERO", false, 0},
        {"not", false, 0},    {"0x10", false, 1},     {"-1", false, 1},   {"00", false, 0},
        {"  7abc", false, 1}, {"08", false, 0},       {"0x", false, 0},   {"On", true, 0},
        {"", true, 0},        {"-", true, 0},         {"true ", true, 0},
    };
    for (const Case& c : cases) {
        uint8_t out = 0xAA;
        EXPECT_EQ(ParseTruth(c.text, &out), c.fails) << c.text;
        EXPECT_EQ(out, c.fails ? 0xAA : c.value) << c.text;
    }
    uint8_t out = 0;
    EXPECT_TRUE(ParseTruth(nullptr, &out));
    EXPECT_TRUE(ParseTruth("yes", nullptr));
}

TEST(FrequencyTest, AcceptedTexts) {
    struct Case {
        const char* text;
        PackedFrequency expected;
    };
    const Case cases[] = {
        {"10", 0x0310},        {"10.0", 0x0310},    {"10mhz", 0x0310},  {"5.5", 0x0218},
        {"12.5", 0x0324},      {"0.5", 0xFF00},     {".5", 0xFF00},     {"500kHz", 0xFF00},
        {"500000Hz", 0xFF00},  {"3.3MHz", 0x012A},  {"08.5", 0x0304},   {"63.9", 0x0540},
        {"64", 0x0600},        {"64.5", 0x0600},    {"1kHz", 0xF603},   {"100kHz", 0xFC27},
        {"1000000Hz", 0x0000}, {"1000kHz", 0x0000}, {"0.1MHz", 0xFC26},
    };
    for (const Case& c : cases) {
        PackedFrequency out = 0;
        EXPECT_FALSE(ParseFrequency(std::strlen(c.text), c.text, &out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(FrequencyTest, RejectedTextsLeaveNone) {
    const char* const cases[] = {
        "5.", "1.2.3", "10 MHz", "Hz", "MHz", "0",         "0.0",     "64.5MHz",
        "65", "127.0", "4295.5", "-1", "1e3", "1010000Hz", "2000kHz", "99999999999999999999999.0"};
    for (const char* text : cases) {
        PackedFrequency out = 0;
        EXPECT_TRUE(ParseFrequency(std::strlen(text), text, &out)) << text;
        EXPECT_EQ(out, kNoFrequency) << text;
    }
    PackedFrequency out = 0;
    EXPECT_TRUE(ParseFrequency(0, "10", &out));
    EXPECT_TRUE(ParseFrequency(2, nullptr, &out));
}

TEST(FrequencyTest, CountedTextEndsAtLengthOrTerminator) {
    PackedFrequency out = 0;
    EXPECT_FALSE(ParseFrequency(5, "10MHz and more", &out));
    EXPECT_EQ(out, 0x0310u);
    const char inner[] = "12.5\0xyz";
    EXPECT_FALSE(ParseFrequency(sizeof(inner) - 1, inner, &out));
    EXPECT_EQ(out, 0x0324u);
}

TEST(FrequencyTest, OrderAndScaling) {
    EXPECT_TRUE(FrequencyLess(0xFF00, 0x0000));   // exponent -1 below 0
    EXPECT_TRUE(FrequencyLess(0x0310, 0x0324));   // equal exponents: mantissa
    EXPECT_FALSE(FrequencyLess(0x0540, 0x053F));  // mantissa 64 above 63
    EXPECT_TRUE(FrequencyLess(0x0540, 0x0600));
    EXPECT_FALSE(FrequencyLess(0x0310, 0x0310));

    PackedFrequency a = 0x123A;
    FrequencySubtract(&a, 0x133A);
    EXPECT_EQ(a, 0xFF00u);
    a = 0x0000;
    FrequencySubtract(&a, 0x093D);  // borrow: mantissa 3, exponent -10
    EXPECT_EQ(a, 0xF603u);
}

TEST(TokenTest, SplitsOnTheDelimiterSet) {
    const char text[] = " ,TRSTn, ACTIVE_LOW";
    const CharSet set{" ,", 2};
    TokenCursor cursor{text, sizeof(text) - 1};

    const char* start = cursor.text;
    EXPECT_EQ(NextToken(&cursor, &set), 0u);
    EXPECT_EQ(start, text);
    EXPECT_STREQ(cursor.text, "TRSTn, ACTIVE_LOW");

    EXPECT_EQ(NextToken(&cursor, &set), 5u);
    EXPECT_STREQ(cursor.text, "ACTIVE_LOW");

    EXPECT_EQ(NextToken(&cursor, &set), 10u);
    EXPECT_EQ(cursor.text, nullptr);
    EXPECT_EQ(cursor.left, 0u);
    EXPECT_EQ(NextToken(&cursor, &set), 0u);
}

TEST(TokenTest, TrailingDelimitersEndTheWalkAndNothingIsReadPastTheCount) {
    const CharSet set{" ,", 2};
    TokenCursor cursor{"ab ,  ", 6};
    EXPECT_EQ(NextToken(&cursor, &set), 2u);
    EXPECT_EQ(cursor.text, nullptr);

    // Only 2 characters are counted; the rest is not the token's.
    TokenCursor counted{"abcdef", 2};
    EXPECT_EQ(NextToken(&counted, &set), 2u);
    EXPECT_EQ(counted.text, nullptr);

    const CharSet empty{" ", 0};
    TokenCursor unchanged{"ab", 2};
    EXPECT_EQ(NextToken(&unchanged, &empty), 0u);
    EXPECT_STREQ(unchanged.text, "ab");
    EXPECT_EQ(NextToken(&unchanged, nullptr), 0u);
}

TEST(CopyTest, CopiesCountAndTerminates) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_FALSE(CopyCounted(buffer, "SRSTn, ACTIVE_LOW", 5));
    EXPECT_STREQ(buffer, "SRSTn");
    EXPECT_EQ(buffer[6], 'x');
    EXPECT_TRUE(CopyCounted(buffer, "a", 0));
    EXPECT_TRUE(CopyCounted(nullptr, "a", 1));
    EXPECT_TRUE(CopyCounted(buffer, nullptr, 1));
    EXPECT_STREQ(buffer, "SRSTn");

    char upper[] = "ftdi_ft2232.Gpio-1";
    EXPECT_STREQ(UpperCaseInPlace(upper), "FTDI_FT2232.GPIO-1");
    EXPECT_EQ(UpperCaseInPlace(nullptr), nullptr);
}

TEST(DottedQuadTest, Table) {
    struct Case {
        const char* text;
        bool fails;
        uint32_t value;
    };
    const Case cases[] = {
        {"1.2.3.4", false, 0x01020304},
        {"1.2.3.256", false, 0x01020300},
        {"010.0.0.1", false, 0x08000001},
        {"08.0.0.1", false, 0x00000001},
        {"255.255.255.255", false, 0xFFFFFFFF},
        {"10", true, 0},
        {"1..2.3", true, 0},
        {"1.2.3.4.5", true, 0},
        {".1.2.3.4", true, 0},
        {"1.2.3.", true, 0},
        {"1.2.3.4.", true, 0},
        {"1.2.3.4567", true, 0},
        {"1.2.a.4", true, 0},
        {"1.2.3.4 ", true, 0},
        {"1234.1.1.1", true, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 0xDEAD;
        EXPECT_EQ(ParseDottedQuad(c.text, std::strlen(c.text), &out), c.fails) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    // Only the counted characters belong to the text.
    uint32_t out = 0;
    EXPECT_FALSE(ParseDottedQuad("1.2.3.4567", 7, &out));
    EXPECT_EQ(out, 0x01020304u);
    EXPECT_TRUE(ParseDottedQuad(nullptr, 7, &out));
}

TEST(PortTextTest, SerialHashAndFileNamePart) {
    EXPECT_EQ(SerialHash(5381, "abc"), 193409669u);
    EXPECT_EQ(SerialHash(5381, ""), 5381u);
    EXPECT_EQ(SerialHash(5381, nullptr), 5381u);
    // Bytes above 0x7F are taken as signed: 5381 * 33 XOR 0xFFFFFF80.
    EXPECT_EQ(SerialHash(5381, "\x80"), (5381u * 33u) ^ 0xFFFFFF80u);

    EXPECT_STREQ(FileNamePart("C:\\tools\\pod\\vynmini.dll"), "vynmini.dll");
    EXPECT_STREQ(FileNamePart("/opt/pod/vynmini.so"), "vynmini.so");
    EXPECT_STREQ(FileNamePart("C:name"), "name");
    EXPECT_STREQ(FileNamePart("a/b\\c"), "c");
    EXPECT_STREQ(FileNamePart("a\\b/c"), "b/c");  // the backslash is looked for first
    EXPECT_STREQ(FileNamePart("plain"), "plain");
}

}  // namespace
}  // namespace lp3
