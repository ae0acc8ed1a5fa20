#include "boundary/share.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/scripted_driver.h"

namespace lp3 {
namespace {

std::string NameOf(const char* portText, uint32_t portNumber) {
    char name[13];
    if (!MakeShareName(name, sizeof name, "share", "control", "linkport.dll", portText,
                       portNumber)) {
        return "";
    }
    return name;
}

TEST(ShareName, HashesWordKeyNameSpacePortTextAndPortDigits) {
    struct Case {
        const char* portText;
        uint32_t port;
        const char* name;
    };
    const Case cases[] = {
        {"abc", 16, "QMR-12a6b4bd"},
        {"abc", 0, "QMR-12a6b45c"},
        {"\xE9", 0, "QMR-f0d85b15"},  // the byte enters sign-extended
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameOf(c.portText, c.port), c.name) << c.port;
    }
}

TEST(ShareName, RefusesMissingInputsAndBuffersWithoutRoomForTheTerminator) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(MakeShareName(buffer, 12, "share", "control", "linkport.dll", "abc", 0));
    EXPECT_EQ(buffer[12], '#');  // nothing written past the size given
    EXPECT_FALSE(MakeShareName(buffer, 13, "share", "control", "linkport.dll", nullptr, 0));
    EXPECT_FALSE(MakeShareName(buffer, 0, "share", "control", "linkport.dll", "abc", 0));
    EXPECT_FALSE(MakeShareName(nullptr, 13, "share", "control", "linkport.dll", "abc", 0));
    EXPECT_TRUE(MakeShareName(buffer, 16, "share", "control", "linkport.dll", "abc", 0));
    EXPECT_STREQ(buffer, "QMR-12a6b45c");
}

// A handle's share as handle creation makes it.
struct Share {
    ShareLink link{static_cast<uint32_t>(sizeof(ProbeBlock)), nullptr, nullptr};
    bool isNew = false;

    int32_t Attach(const char* portText, uint32_t port) {
        const ShareRequest request{"control", "linkport.dll", portText, port};
        return AttachShare(&request, &link, &isNew);
    }
    ~Share() { (void)ReleaseShare(&link); }
};

TEST(ShareRegistry, SameIdentitySharesOneBlockAndCountsItsUsers) {
    const uint32_t before = ShareEntryCount();
    Share a, b, otherPort, otherText;
    ASSERT_EQ(a.Attach("share-test-1", 3), JSC_OK);
    EXPECT_TRUE(a.isNew);
    ASSERT_EQ(b.Attach("share-test-1", 3), JSC_OK);
    EXPECT_FALSE(b.isNew);
    EXPECT_EQ(b.link.block, a.link.block);
    EXPECT_STREQ(b.link.name, a.link.name);
    EXPECT_NE(b.link.name, a.link.name);  // each link owns its copy
    EXPECT_EQ(ShareUsers(a.link.name), 2u);

    ASSERT_EQ(otherPort.Attach("share-test-1", 4), JSC_OK);
    ASSERT_EQ(otherText.Attach("share-test-2", 3), JSC_OK);
    EXPECT_TRUE(otherPort.isNew);
    EXPECT_TRUE(otherText.isNew);
    EXPECT_NE(otherPort.link.block, a.link.block);
    EXPECT_NE(otherText.link.block, a.link.block);
    EXPECT_EQ(ShareEntryCount(), before + 3);
}

TEST(ShareRegistry, TheBlockLivesUntilItsLastUserReleases) {
    const std::string name = NameOf("share-test-3", 0);
    Share a, b;
    ASSERT_EQ(a.Attach("share-test-3", 0), JSC_OK);
    ASSERT_EQ(b.Attach("share-test-3", 0), JSC_OK);
    a.link.block->tclkFrequency = 1234;

    ASSERT_EQ(ReleaseShare(&a.link), JSC_OK);
    EXPECT_EQ(a.link.block, nullptr);
    EXPECT_EQ(a.link.name, nullptr);
    EXPECT_EQ(a.link.size, 0u);
    EXPECT_EQ(ShareUsers(name.c_str()), 1u);
    EXPECT_EQ(b.link.block->tclkFrequency, 1234u);

    ASSERT_EQ(ReleaseShare(&b.link), JSC_OK);
    EXPECT_EQ(ShareUsers(name.c_str()), 0u);
    const uint32_t count = ShareEntryCount();
    // A second release of the same link changes nothing.
    EXPECT_EQ(ReleaseShare(&b.link), JSC_OK);
    EXPECT_EQ(ShareEntryCount(), count);

    Share again;
    again.link.size = sizeof(ProbeBlock);
    ASSERT_EQ(again.Attach("share-test-3", 0), JSC_OK);
    EXPECT_TRUE(again.isNew);
}

// The registry makes a block as a record with an owning member: every new
// block starts without a bridge (also in memory a released block had), and
// the last release destroys the bridge the block still owns.
TEST(ShareRegistry, BlocksAreMadeWithoutABridgeAndTakeTheirBridgeWithThem) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Share a, b;
        ASSERT_EQ(a.Attach("share-test-5", 0), JSC_OK);
        ASSERT_TRUE(a.isNew);
        EXPECT_EQ(a.link.block->bridge, nullptr);
        bool destroyed = false;
        auto* bridge = new test::ScriptedDriver();
        bridge->destroyed = &destroyed;
        a.link.block->bridge.reset(bridge);
        ASSERT_EQ(b.Attach("share-test-5", 0), JSC_OK);
        ASSERT_EQ(ReleaseShare(&a.link), JSC_OK);
        EXPECT_FALSE(destroyed);  // b still uses the block
        ASSERT_EQ(ReleaseShare(&b.link), JSC_OK);
        EXPECT_TRUE(destroyed);
    }
}

TEST(ShareRegistry, ReleasingTheMiddleEntryKeepsTheOthersFindable) {
    Share first, middle, last;
    ASSERT_EQ(first.Attach("share-test-4", 1), JSC_OK);
    ASSERT_EQ(middle.Attach("share-test-4", 2), JSC_OK);
    ASSERT_EQ(last.Attach("share-test-4", 3), JSC_OK);
    ASSERT_EQ(ReleaseShare(&middle.link), JSC_OK);

    Share toFirst, toLast, toMiddle;
    ASSERT_EQ(toFirst.Attach("share-test-4", 1), JSC_OK);
    ASSERT_EQ(toLast.Attach("share-test-4", 3), JSC_OK);
    ASSERT_EQ(toMiddle.Attach("share-test-4", 2), JSC_OK);
    EXPECT_EQ(toFirst.link.block, first.link.block);
    EXPECT_EQ(toLast.link.block, last.link.block);
    EXPECT_FALSE(toFirst.isNew);
    EXPECT_FALSE(toLast.isNew);
    EXPECT_TRUE(toMiddle.isNew);
}

TEST(ShareRegistry, RefusesRequestsThatCannotNameABlock) {
    const uint32_t before = ShareEntryCount();
    Share zeroSize;
    zeroSize.link.size = 0;
    zeroSize.isNew = true;
    EXPECT_EQ(zeroSize.Attach("share-test-5", 0), JSC_ERR_SHARE_FAILED);
    Share noPort;
    noPort.isNew = true;
    EXPECT_EQ(noPort.Attach(nullptr, 0), JSC_ERR_SHARE_FAILED);
    for (const Share* s : {&zeroSize, &noPort}) {
        EXPECT_EQ(s->link.block, nullptr);
        EXPECT_EQ(s->link.name, nullptr);
        EXPECT_FALSE(s->isNew);
    }
    EXPECT_EQ(ShareEntryCount(), before);

    bool isNew = false;
    ShareLink link{sizeof(ProbeBlock), nullptr, nullptr};
    EXPECT_EQ(AttachShare(nullptr, &link, &isNew), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ReleaseShare(nullptr), JSC_ERR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lp3
