#include "transport/cftdi.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "transport/dynlib.h"

namespace lp3 {
namespace {

TEST(UsbDriver, WithoutTheVendorLibraryNoDriverIsMade) {
    const LibraryHandle vendor = OpenLibrary(VendorLibraryName());
    if (vendor != nullptr) {
        CloseLibrary(vendor);
        GTEST_SKIP() << "a vendor library is installed here";
    }
    EXPECT_EQ(CreateUsbDriver("linkport3.dll", "..\\bin\\"), nullptr);
}

TEST(UsbDriver, LoadFailsWhenALibraryLacksTheEntryPoints) {
    CFtdi missing("/nonexistent/libftd2xx.so");
    EXPECT_EQ(missing.Load(nullptr, nullptr), 0);
#ifndef LP3_FOREIGN_LIBRARY_PATH
    GTEST_SKIP() << "no library of another kind in this build";
#else
    // A library that loads but is not the vendor's.
    const LibraryHandle foreign = OpenLibrary(LP3_FOREIGN_LIBRARY_PATH);
    ASSERT_NE(foreign, nullptr) << LP3_FOREIGN_LIBRARY_PATH;
    CloseLibrary(foreign);
    CFtdi wrong(LP3_FOREIGN_LIBRARY_PATH);
    EXPECT_EQ(wrong.Load(nullptr, nullptr), 0);
    // Unbound operations answer a failure instead of jumping to null.
    uint32_t count = 0;
    EXPECT_NE(wrong.CreateDeviceInfoList(&count), FT_OK);
#endif
}

TEST(UsbDriver, VidPidAndReservedAnswerSuccessWithoutEffect) {
    CFtdi driver("/nonexistent/libftd2xx.so");
    uint32_t vid = 7;
    uint32_t pid = 9;
    EXPECT_EQ(driver.SetVidPid(0x0403, 0x6010), FT_OK);
    EXPECT_EQ(driver.GetVidPid(&vid, &pid), FT_OK);
    EXPECT_EQ(vid, 7u);
    EXPECT_EQ(pid, 9u);
    EXPECT_EQ(driver.Reserved(), FT_OK);
}

// The virtual probe's library, when the build has made it, binds completely.
TEST(UsbDriver, BindsEveryEntryPointOfACompleteLibrary) {
#ifndef LP3SIM_LIBRARY_PATH
    GTEST_SKIP() << "no virtual probe library in this build";
#else
    const std::string path = LP3SIM_LIBRARY_PATH;
    const LibraryHandle loaded = OpenLibrary(path.c_str());
    ASSERT_NE(loaded, nullptr) << path << " does not load";
    CloseLibrary(loaded);
    CFtdi driver(path.c_str());
    ASSERT_NE(driver.Load(nullptr, nullptr), 0);
    uint32_t count = 12345;
    EXPECT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
    EXPECT_NE(count, 12345u);
#endif
}

// Probes on different threads each make, bind and destroy driver objects
// of their own at any time; binding and unbinding on one thread must not
// disturb the calls of another.
TEST(UsbDriver, DriversOfDifferentThreadsBindAndCallAtOnce) {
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
                CFtdi driver(path.c_str());
                uint32_t count = 12345;
                if (driver.Load(nullptr, nullptr) == 0 ||
                    driver.CreateDeviceInfoList(&count) != FT_OK || count == 12345u) {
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
