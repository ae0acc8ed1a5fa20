#include "transport/d2xx_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "transport/dynlib.h"

namespace lp3 {
namespace {

TEST(D2xxBridge, WithoutTheVendorLibraryNoDriverIsMade) {
    const LibraryHandle vendor = OpenLibrary(VendorLibraryName());
    if (vendor != nullptr) {
        CloseLibrary(vendor);
        GTEST_SKIP() << "a vendor library is installed here";
    }
    EXPECT_EQ(CreateD2xxBridge(SystemTime()), nullptr);
}

TEST(D2xxBridge, LoadFailsWhenALibraryLacksTheEntryPoints) {
    D2xxBridge missing(SystemTime(), "/nonexistent/libftd2xx.so");
    EXPECT_FALSE(missing.Load());
#ifndef LP3_FOREIGN_LIBRARY_PATH
    GTEST_SKIP() << "no library of another kind in this build";
#else
    // A library that loads but is not the vendor's.
    const LibraryHandle foreign = OpenLibrary(LP3_FOREIGN_LIBRARY_PATH);
    ASSERT_NE(foreign, nullptr) << LP3_FOREIGN_LIBRARY_PATH;
    CloseLibrary(foreign);
    D2xxBridge wrong(SystemTime(), LP3_FOREIGN_LIBRARY_PATH);
    EXPECT_FALSE(wrong.Load());
    // Unbound operations answer a failure instead of jumping to null.
    uint32_t count = 0;
    EXPECT_NE(wrong.CountDevices(&count), BridgeStatus::kOk);
#endif
}

// The virtual probe's library, when the build has made it, binds completely.
TEST(D2xxBridge, BindsEveryEntryPointOfACompleteLibrary) {
#ifndef LP3SIM_LIBRARY_PATH
    GTEST_SKIP() << "no virtual probe library in this build";
#else
    const std::string path = LP3SIM_LIBRARY_PATH;
    const LibraryHandle loaded = OpenLibrary(path.c_str());
    ASSERT_NE(loaded, nullptr) << path << " does not load";
    CloseLibrary(loaded);
    D2xxBridge driver(SystemTime(), path.c_str());
    ASSERT_TRUE(driver.Load());
    uint32_t count = 12345;
    EXPECT_EQ(driver.CountDevices(&count), BridgeStatus::kOk);
    EXPECT_NE(count, 12345u);
#endif
}

// Probes on different threads each make, bind and destroy driver objects
// of their own at any time; binding and unbinding on one thread must not
// disturb the calls of another.
TEST(D2xxBridge, DriversOfDifferentThreadsBindAndCallAtOnce) {
#ifndef LP3SIM_LIBRARY_PATH
    GTEST_SKIP() << "no virtual probe library in this build";
#else
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    const std::string path = LP3SIM_LIBRARY_PATH;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&path, &failures, t] {
            for (int round = 0; round < kRounds; ++round) {
                D2xxBridge driver(SystemTime(), path.c_str());
                uint32_t count = 12345;
                if (!driver.Load() || driver.CountDevices(&count) != BridgeStatus::kOk ||
                    count == 12345u) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
#endif
}

}  // namespace
}  // namespace lp3
