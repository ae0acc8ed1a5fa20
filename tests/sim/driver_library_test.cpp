// The virtual probe as the component meets it outside the tests: the shared
// library opened by path, its functions found by name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LP3_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LP3_TEST_ASAN 1
#endif

#if defined(LP3_TEST_ASAN)
// The sanitizer's runtime answers this; not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "transport/d2xx.h"
#include "transport/dynlib.h"

namespace lp3 {
namespace {

struct Library {
    void* module = nullptr;
    FT_CreateDeviceInfoListFn createList = nullptr;
    FT_GetDeviceInfoListFn getList = nullptr;
    FT_OpenExFn openEx = nullptr;
    FT_SetBitModeFn setBitMode = nullptr;
    FT_SetLatencyTimerFn setLatencyTimer = nullptr;
    FT_WriteFn write = nullptr;
    FT_GetQueueStatusFn queueStatus = nullptr;
    FT_ReadFn read = nullptr;
    FT_GetDeviceInfoFn deviceInfo = nullptr;
    FT_CloseFn close = nullptr;
    int (*loadBoardText)(const char*) = nullptr;
    int (*setTraceFile)(const char*) = nullptr;
    int (*failCall)(const char*, unsigned, int) = nullptr;
    int (*loadBoardFile)(const char*) = nullptr;
};

template <typename Fn>
void Bind(void* module, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(FindSymbol(module, name));
    ASSERT_NE(*fn, nullptr) << name;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib.module = OpenLibrary(LP3SIM_LIBRARY_PATH);
        ASSERT_NE(lib.module, nullptr) << LP3SIM_LIBRARY_PATH;
        Bind(lib.module, "FT_CreateDeviceInfoList", &lib.createList);
        Bind(lib.module, "FT_GetDeviceInfoList", &lib.getList);
        Bind(lib.module, "FT_OpenEx", &lib.openEx);
        Bind(lib.module, "FT_SetBitMode", &lib.setBitMode);
        Bind(lib.module, "FT_SetLatencyTimer", &lib.setLatencyTimer);
        Bind(lib.module, "FT_Write", &lib.write);
        Bind(lib.module, "FT_GetQueueStatus", &lib.queueStatus);
        Bind(lib.module, "FT_Read", &lib.read);
        Bind(lib.module, "FT_GetDeviceInfo", &lib.deviceInfo);
        Bind(lib.module, "FT_Close", &lib.close);
        Bind(lib.module, "lp3sim_LoadBoardText", &lib.loadBoardText);
        Bind(lib.module, "lp3sim_SetTraceFile", &lib.setTraceFile);
        Bind(lib.module, "lp3sim_FailCall", &lib.failCall);
        Bind(lib.module, "lp3sim_LoadBoardFile", &lib.loadBoardFile);
        // The library's one world outlives this test: start from a known
        // bus every time.
        ASSERT_EQ(lib.loadBoardText("SIM.SERIAL = FT4321\n"
                                    "SIM.DESCRIPTION = VYNLITE PROBE\n"
                                    "FTDI_FT2232.GPIO_L0 = TRSTn, ACTIVE_LOW\n"),
                  0);
    }
    void TearDown() override {
        if (lib.setTraceFile != nullptr) {
            (void)lib.setTraceFile(nullptr);
        }
        // The bus clock follows real time again for whatever runs next.
        auto followRealTime =
            reinterpret_cast<int (*)(int)>(FindSymbol(lib.module, "lp3sim_FollowRealTime"));
        if (followRealTime != nullptr) {
            (void)followRealTime(1);
        }
        if (lib.module != nullptr) {
            CloseLibrary(lib.module);
        }
    }

    Library lib;
};

// The library's bus runs a typical USB delay unless the board says
// otherwise, on a clock that follows real time between calls or is moved by
// hand.
struct ClockControls {
    int (*followRealTime)(int) = nullptr;
    int (*advanceMicros)(unsigned) = nullptr;
};

ClockControls BindClock(void* module) {
    ClockControls clock;
    Bind(module, "lp3sim_FollowRealTime", &clock.followRealTime);
    Bind(module, "lp3sim_AdvanceMicros", &clock.advanceMicros);
    return clock;
}

TEST_F(LibraryTest, TheLoadedBoardOpensAndAnswersMpsseCommands) {
    uint32_t n = 0;
    ASSERT_EQ(lib.createList(&n), FT_OK);
    ASSERT_EQ(n, 2u);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
    ASSERT_EQ(lib.getList(nodes.data(), &n), FT_OK);
    EXPECT_STREQ(nodes[0].SerialNumber, "FT4321A");
    EXPECT_STREQ(nodes[0].Description, "VYNLITE PROBE A");
    EXPECT_EQ(nodes[0].ID, 0x04036010u);

    FT_HANDLE h = nullptr;
    ASSERT_EQ(lib.openEx(const_cast<char*>("FT4321A"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    uint32_t type = 0;
    ASSERT_EQ(lib.deviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(type, FT_DEVICE_2232H);
    ASSERT_EQ(lib.setBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    // Read the low byte, send immediate: one answer byte, once it has come
    // over the bus.
    const ClockControls clock = BindClock(lib.module);
    ASSERT_NE(clock.advanceMicros, nullptr);
    ASSERT_EQ(clock.followRealTime(0), 0);
    uint8_t command[2] = {0x81, 0x87};
    ASSERT_EQ(lib.write(h, command, 2, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(clock.advanceMicros(200), 0);
    ASSERT_EQ(lib.queueStatus(h, &n), FT_OK);
    ASSERT_EQ(n, 1u);
    uint8_t answer = 0;
    ASSERT_EQ(lib.read(h, &answer, 1, &n), FT_OK);
    EXPECT_EQ(n, 1u);
    // An unknown opcode is refused with 0xFA and the opcode.
    uint8_t bad[2] = {0xAB, 0x87};
    ASSERT_EQ(lib.write(h, bad, 2, &n), FT_OK);
    ASSERT_EQ(clock.advanceMicros(200), 0);
    uint8_t refusal[2] = {};
    ASSERT_EQ(lib.read(h, refusal, 2, &n), FT_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(refusal[0], 0xFA);
    EXPECT_EQ(refusal[1], 0xAB);
    EXPECT_EQ(lib.close(h), FT_OK);
    EXPECT_NE(lib.close(h), FT_OK);
}

// On virtual time the trace's stamps are the bus clock's microseconds since
// the trace began, exactly; identical polls in a row are one line.
TEST_F(LibraryTest, TheTraceFileHasOneLinePerCallAndFaultsComeThroughByName) {
    const ClockControls clock = BindClock(lib.module);
    ASSERT_NE(clock.advanceMicros, nullptr);
    ASSERT_EQ(clock.followRealTime(0), 0);
    ASSERT_EQ(clock.advanceMicros(1000), 0);  // bus time before the trace is not counted
    const std::string path = ::testing::TempDir() + "lp3sim_trace.txt";
    ASSERT_EQ(lib.setTraceFile(path.c_str()), 0);
    ASSERT_EQ(lib.failCall("FT_GetQueueStatus", 1, 0), 0);
    EXPECT_NE(lib.failCall("FT_Purge", 1, 0), 0);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(lib.openEx(const_cast<char*>("VYNLITE PROBE A"), FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
    ASSERT_EQ(clock.advanceMicros(100), 0);
    uint32_t n = 0;
    EXPECT_NE(lib.queueStatus(h, &n), FT_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lib.queueStatus(h, &n), FT_OK);
        ASSERT_EQ(clock.advanceMicros(10), 0);
    }
    ASSERT_EQ(clock.advanceMicros(220), 0);
    uint8_t bytes[2] = {0x00, 0x87};
    ASSERT_EQ(lib.write(h, bytes, 2, &n), FT_OK);
    ASSERT_EQ(lib.close(h), FT_OK);
    ASSERT_EQ(lib.setTraceFile(nullptr), 0);

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    std::remove(path.c_str());
    const std::vector<std::string> expected = {
        "       0 us OpenEx h1 \"VYNLITE PROBE A\" 0x2 -> 0",
        "     100 us GetQueueStatus h1 -> 4",
        "     100 us GetQueueStatus h1 0x0 -> 0 (x3)",
        "     350 us Write h1 0x2 0x2 -> 0 : 00 87",
        "     350 us Close h1 -> 0",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(LibraryTest, ABoardFileReplacesTheDevicesAndAMissingOneChangesNothing) {
    const std::string path = ::testing::TempDir() + "lp3sim_board.txt";
    {
        std::ofstream file(path);
        file << "# a second probe\nSIM.SERIAL = FT7777\nSIM.DEVICE_TYPE = 4\n";
    }
    ASSERT_EQ(lib.loadBoardFile(path.c_str()), 0);
    std::remove(path.c_str());
    EXPECT_NE(lib.loadBoardFile(path.c_str()), 0);
    EXPECT_NE(lib.loadBoardText("SIM.VID = 0x10000\n"), 0);

    uint32_t n = 0;
    ASSERT_EQ(lib.createList(&n), FT_OK);
    ASSERT_EQ(n, 2u);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
    ASSERT_EQ(lib.getList(nodes.data(), &n), FT_OK);
    EXPECT_STREQ(nodes[1].SerialNumber, "FT7777B");
    EXPECT_EQ(nodes[1].Type, 4u);
}

TEST_F(LibraryTest, OnlyTheVendorFunctionsAndTheControlInterfaceAreVisible) {
    EXPECT_EQ(FindSymbol(lib.module, "_ZN3lp33sim5World4OpenEiPPv"), nullptr);
    EXPECT_EQ(FindSymbol(lib.module, "_ZN3lp33sim8FailCallERNS0_6FaultsENS0_4CallEjbj"), nullptr);
    EXPECT_NE(FindSymbol(lib.module, "FT_CyclePort"), nullptr);
}

FT_HANDLE OpenMpsse(const Library& lib, const char* serial) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(lib.openEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(lib.setBitMode(h, 0xFF, FT_BITMODE_MPSSE), FT_OK);
    return h;
}

uint32_t Waiting(const Library& lib, FT_HANDLE h) {
    uint32_t n = 0;
    EXPECT_EQ(lib.queueStatus(h, &n), FT_OK);
    return n;
}

TEST_F(LibraryTest, AnswersWaitTheUsbDelayOnTheBusClock) {
    const ClockControls clock = BindClock(lib.module);
    ASSERT_NE(clock.advanceMicros, nullptr);
    ASSERT_EQ(clock.followRealTime(0), 0);
    FT_HANDLE h = OpenMpsse(lib, "FT4321A");
    uint8_t command[2] = {0x81, 0x87};
    uint32_t n = 0;
    ASSERT_EQ(lib.write(h, command, 2, &n), FT_OK);
    EXPECT_EQ(Waiting(lib, h), 0u);
    ASSERT_EQ(clock.advanceMicros(199), 0);
    EXPECT_EQ(Waiting(lib, h), 0u);
    ASSERT_EQ(clock.advanceMicros(1), 0);
    EXPECT_EQ(Waiting(lib, h), 1u);

    // A board that turns the delay off answers at once.
    ASSERT_EQ(lib.loadBoardText("SIM.SERIAL = FT4321\nSIM.USB_LATENCY_US = 0\n"), 0);
    h = OpenMpsse(lib, "FT4321A");
    ASSERT_EQ(lib.write(h, command, 2, &n), FT_OK);
    EXPECT_EQ(Waiting(lib, h), 1u);
}

TEST_F(LibraryTest, TheBusClockFollowsRealTimeBetweenCalls) {
    const ClockControls clock = BindClock(lib.module);
    ASSERT_NE(clock.followRealTime, nullptr);
    ASSERT_EQ(clock.followRealTime(1), 0);
    FT_HANDLE h = OpenMpsse(lib, "FT4321A");
    uint8_t command[2] = {0x81, 0x87};
    uint32_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(lib.write(h, command, 2, &n), FT_OK);
    // The host's own polling, bounded: the answer comes some 200 us later.
    while (Waiting(lib, h) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Waiting(lib, h), 1u);
    EXPECT_GE(took, std::chrono::microseconds(200));
}

// The bytes the process holds on its heap now, where they can be asked for.
std::optional<int64_t> LiveHeapBytes() {
#if defined(LP3_TEST_ASAN)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);  // small blocks and mapped ones
#else
    return std::nullopt;
#endif
}

// A host polls the queue millions of times over a long session. Nothing the
// library keeps may grow with the calls: a record of every call grew without
// end and, each time it doubled, held one call for seconds of real time that
// the bus clock never saw, so an answer came past the host's deadline.
TEST_F(LibraryTest, ALongSessionKeepsNothingPerCall) {
    FT_HANDLE h = OpenMpsse(lib, "FT4321A");
    uint8_t command[2] = {0x81, 0x87};
    uint32_t n = 0;
    ASSERT_EQ(lib.write(h, command, 2, &n), FT_OK);
    for (int i = 0; i < 1000; ++i) {
        (void)Waiting(lib, h);
    }
    const std::optional<int64_t> before = LiveHeapBytes();
    if (!before) {
        GTEST_SKIP() << "the heap's size cannot be read here";
    }
    constexpr int kPolls = 100000;
    for (int i = 0; i < kPolls; ++i) {
        ASSERT_EQ(lib.queueStatus(h, &n), FT_OK);
    }
    const int64_t grown = *LiveHeapBytes() - *before;
    // A hundred thousand kept records come to megabytes; a few bytes each
    // is already too much.
    EXPECT_LT(grown, int64_t{kPolls} * 4) << grown << " bytes more after " << kPolls << " polls";
    EXPECT_EQ(lib.close(h), FT_OK);
}

TEST_F(LibraryTest, AFailureCarriesTheVendorStatusGiven) {
    int (*failCallStatus)(const char*, unsigned, int, unsigned) = nullptr;
    Bind(lib.module, "lp3sim_FailCallStatus", &failCallStatus);
    ASSERT_NE(failCallStatus, nullptr);
    EXPECT_NE(failCallStatus("FT_Purge", 1, 0, 18), 0);
    // Once, so that no fault outlives the test on the library's one bus.
    ASSERT_EQ(failCallStatus("FT_GetQueueStatus", 2, 0, 18), 0);
    FT_HANDLE h = OpenMpsse(lib, "FT4321A");
    uint32_t n = 0;
    EXPECT_EQ(lib.queueStatus(h, &n), FT_OK);
    EXPECT_EQ(lib.queueStatus(h, &n), 18u);
    EXPECT_EQ(lib.queueStatus(h, &n), FT_OK);
    // Status 0 stands for the I/O error.
    ASSERT_EQ(failCallStatus("FT_SetLatencyTimer", 1, 0, 0), 0);
    EXPECT_EQ(lib.setLatencyTimer(h, 1), 4u);
}

}  // namespace
}  // namespace lp3
