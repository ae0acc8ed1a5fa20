#include <gtest/gtest.h>

#include <string>

#include "config/loaders.h"
#include "tests/support/test_host.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::TestHost;

int32_t LoadWith(TestHost& host, PodLogSettings* r) {
    InitPodLogSettings(r);
    return LoadPodLogSettings(host.Context(), host.Interface(), r);
}

TEST(PodLogTest, RemotePortOnlyWithARemoteHost) {
    TestHost host;
    host.Set("TALV.RMT_PORT", "80");
    PodLogSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_FALSE(host.WasLookedUp("TALV.RMT_PORT"));
    // The text is asked for even though the key is absent.
    EXPECT_EQ(host.CountCalls(HostOp::GetPropertyText, "TALV.RMT_HOST"), 1u);

    TestHost remote;
    remote.Set("TALV.RMT_HOST", "lab-pod");
    remote.Set("TALV.RMT_PORT", "8080");
    ASSERT_EQ(LoadWith(remote, &r), JSC_OK);
    EXPECT_EQ(std::string(r.rmtHost, r.rmtHostLength), "lab-pod");
    EXPECT_EQ(r.rmtPort, 8080u);
    EXPECT_EQ(r.rmtPortPresent, 1);
}

TEST(PodLogTest, LogKeysOnlyWithALogMode) {
    TestHost host;
    host.Set("TALV.POD_LOGTYPE", "verbose");
    host.Set("TALV.POD_LOGFILE", "pod.txt");
    PodLogSettings r{};
    ASSERT_EQ(LoadWith(host, &r), JSC_OK);
    EXPECT_FALSE(host.WasLookedUp("TALV.POD_LOGTYPE"));
    EXPECT_FALSE(host.WasLookedUp("TALV.POD_LOGFILE"));
    EXPECT_EQ(r.logFile, nullptr);

    TestHost logging;
    logging.Set("TALV.POD_LOGMODE", "yes");
    ASSERT_EQ(LoadWith(logging, &r), JSC_OK);
    EXPECT_EQ(r.logMode, 1);
    EXPECT_EQ(std::string(r.logFile, r.logFileLength), "talv_log_file.txt");
}

TEST(PodLogTest, LogTypeWords) {
    struct Case {
        const char* value;
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {{"v", 0, 1}, {"b", 1, 0}, {"quiet", 0, 0}, {"quiet", 1, 1}};
    for (const Case& c : cases) {
        TestHost host;
        host.Set("TALV.POD_LOGMODE", "1");
        host.Set("TALV.POD_LOGTYPE", c.value);
        PodLogSettings r{};
        InitPodLogSettings(&r);
        r.logVerbose = c.before;
        ASSERT_EQ(LoadPodLogSettings(host.Context(), host.Interface(), &r), JSC_OK) << c.value;
        EXPECT_EQ(r.logVerbose, c.after) << c.value;
    }
}

TEST(PodLogTest, AHostThatFailsAbsentValuesFailsTheGroup) {
    TestHost host;
    host.SetAbsentStatus(test::kStatusAbsent);
    host.Set("TALV.RMT_HOST", "lab-pod");
    host.Set("TALV.RMT_PORT", "1");
    PodLogSettings r{};
    EXPECT_EQ(LoadWith(host, &r), test::kStatusAbsent);  // TALV.POD_NOZEBCABLE is absent
    EXPECT_EQ(host.Calls().back().key, "TALV.POD_NOZEBCABLE");
}

}  // namespace
}  // namespace lp3
