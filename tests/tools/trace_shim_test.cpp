// The tracing shim in front of a vendor library that reports more than it
// was asked to move: the trace lists no byte past the caller's buffer, and
// the caller still gets the vendor's own answer. Every line starts with its
// time in microseconds since the trace began, and a run of identical queue
// polls is one line with its count.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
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

// The trace's lines without their time stamps, which must be there and
// never go back.
std::string WithoutTimes(const std::string& trace) {
    std::istringstream in(trace);
    std::string kept;
    unsigned long long last = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t digits = line.find_first_not_of(' ');
        const size_t unit = line.find(" us ");
        if (digits == std::string::npos || unit == std::string::npos || unit <= digits ||
            line.find_first_not_of("0123456789", digits) != unit) {
            ADD_FAILURE() << "no time stamp: " << line;
            continue;
        }
        const unsigned long long micros = std::stoull(line.substr(digits, unit - digits));
        EXPECT_GE(micros, last) << line;
        last = micros;
        kept += line.substr(unit + 4);
        kept += '\n';
    }
    return kept;
}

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
        EXPECT_EQ(WithoutTimes(Trace()),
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
    EXPECT_EQ(WithoutTimes(Trace()), "GetDeviceInfoList 0x2 0x5 -> 0\n");
}

// A failing connect polls the queue thousands of times: identical polls in a
// row are one line with their count, a poll that differs (another handle,
// another answer) starts a new run, and a run still open when the trace
// stops is written too. The vendor here has no GetQueueStatus, so the shim
// answers 4 for it.
TEST_F(ShimOverAnOverreportingVendor, FoldsRunsOfIdenticalPolls) {
    using PollFn = uint32_t (*)(void*, uint32_t*);
    StartTrace(0);
    const auto poll = Shim<PollFn>("FT_GetQueueStatus");
    const auto move = Shim<MoveFn>("FT_Write");
    ASSERT_NE(poll, nullptr);
    ASSERT_NE(move, nullptr);
    void* const h1 = reinterpret_cast<void*>(0x1000);
    void* const h2 = reinterpret_cast<void*>(0x2000);
    struct Poll {
        void* handle;
        uint32_t waiting;
        int times;
    };
    for (const Poll& p : {Poll{h1, 0, 5}, Poll{h2, 0, 1}, Poll{h1, 7, 2}}) {
        for (int i = 0; i < p.times; ++i) {
            uint32_t waiting = p.waiting;
            EXPECT_EQ(poll(p.handle, &waiting), 4u);
        }
    }
    uint8_t byte = 0x87;
    uint32_t moved = 0;
    ASSERT_EQ(move(h1, &byte, 1, &moved), 0u);
    for (int i = 0; i < 3; ++i) {
        uint32_t waiting = 0;
        EXPECT_EQ(poll(h1, &waiting), 4u);
    }
    EXPECT_EQ(WithoutTimes(Trace()),
              "GetQueueStatus h1 0x0 -> 4 (x5)\n"
              "GetQueueStatus h2 0x0 -> 4\n"
              "GetQueueStatus h1 0x7 -> 4 (x2)\n"
              "Write h1 0x1 0x1 -> 0 : 87\n"
              "GetQueueStatus h1 0x0 -> 4 (x3)\n");
}

}  // namespace
}  // namespace lp3::tool
