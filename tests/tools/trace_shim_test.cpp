// The tracing shim in front of a vendor library that reports more than it
// was asked to move: the trace lists no byte past the caller's buffer, and
// the caller still gets the vendor's own answer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace lp3::tool {
namespace {

using MoveFn = uint32_t (*)(void*, void*, uint32_t, uint32_t*);
using ListFn = uint32_t (*)(void*, uint32_t*);

class ShimOverAnOverreportingVendor : public ::testing::Test {
protected:
    void SetUp() override {
        vendor_ = dlopen(LP3_FAKE_VENDOR_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(vendor_, nullptr) << dlerror();
        setSurplus_ = reinterpret_cast<void (*)(uint32_t)>(dlsym(vendor_, "fake_SetSurplus"));
        ASSERT_NE(setSurplus_, nullptr);
        shim_ = dlopen(LP3_TRACE_SHIM_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(shim_, nullptr) << dlerror();
        start_ =
            reinterpret_cast<int (*)(const char*, const char*)>(dlsym(shim_, "lp3trace_Start"));
        stop_ = reinterpret_cast<void (*)()>(dlsym(shim_, "lp3trace_Stop"));
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(stop_, nullptr);
    }

    void TearDown() override {
        if (stop_ != nullptr) {
            stop_();
        }
        std::remove(trace_.c_str());
    }

    // A fresh trace file in front of the vendor.
    void StartTrace(uint32_t surplus) {
        setSurplus_(surplus);
        ASSERT_EQ(start_(LP3_FAKE_VENDOR_PATH, trace_.c_str()), 0);
    }

    template <typename Fn>
    Fn Shim(const char* name) {
        return reinterpret_cast<Fn>(dlsym(shim_, name));
    }

    // The trace since StartTrace.
    std::string Trace() {
        stop_();
        return testing::ReadWhole(trace_);
    }

    const std::string trace_ = testing::TempPath("overreport.txt");
    void* vendor_ = nullptr;
    void* shim_ = nullptr;
    void (*setSurplus_)(uint32_t) = nullptr;
    int (*start_)(const char*, const char*) = nullptr;
    void (*stop_)() = nullptr;
};

std::string ListedBytes(uint32_t count) {
    std::string text;
    char byte[8];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, " %02x", 0xA0 + i);
        text += byte;
    }
    return text;
}

TEST_F(ShimOverAnOverreportingVendor, MovesListOnlyTheCallersBuffer) {
    constexpr uint32_t kCount = 16;
    constexpr uint32_t kSurplus = 48;
    for (const char* call : {"FT_Read", "FT_Write"}) {
        SCOPED_TRACE(call);
        StartTrace(kSurplus);
        // Exactly the size asked for, on the heap, so that a read past it is seen.
        std::vector<uint8_t> buffer(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            buffer[i] = static_cast<uint8_t>(0xA0 + i);
        }
        uint32_t moved = 0;
        const auto move = Shim<MoveFn>(call);
        ASSERT_NE(move, nullptr);
        ASSERT_EQ(move(reinterpret_cast<void*>(0x1000), buffer.data(), kCount, &moved), 0u);
        EXPECT_EQ(moved, kCount + kSurplus);
        // The counts asked and reported, then the bytes the buffer holds.
        EXPECT_EQ(Trace(),
                  std::string(call + 3) + " h1 0x10 0x40 -> 0 :" + ListedBytes(kCount) + "\n");
    }
}

TEST_F(ShimOverAnOverreportingVendor, DeviceListNamesTheRoomAndTheCountReported) {
    StartTrace(3);
    constexpr uint32_t kRoom = 2;
    std::vector<uint8_t> nodes(kRoom * 104);
    uint32_t count = kRoom;
    const auto list = Shim<ListFn>("FT_GetDeviceInfoList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list(nodes.data(), &count), 0u);
    EXPECT_EQ(count, kRoom + 3);
    EXPECT_EQ(Trace(), "GetDeviceInfoList 0x2 0x5 -> 0\n");
}

}  // namespace
}  // namespace lp3::tool
