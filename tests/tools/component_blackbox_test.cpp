// The shipped component loaded by path, as a host would, beside the virtual
// probe's D2XX library: create, connect, scan, disconnect and delete through
// the exports and the operation table only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "linkport3.h"
#include "tests/support/routes.h"
#include "tests/tools/tool_run.h"
#include "tools/bits.h"
#include "tools/board_file.h"
#include "tools/host_abi.h"

namespace lp3::tool {
namespace {

class ShippedComponent : public ::testing::Test {
protected:
    void SetUp() override {
        // The component's own load of libftd2xx.so must find this one.
        probe_ = dlopen(LP3SIM_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(probe_, nullptr) << dlerror();
        std::string error;
        ASSERT_TRUE(ReadBoardFile(testing::BoardPath("example.board"), &board_, &error)) << error;
        const auto load =
            reinterpret_cast<int (*)(const char*)>(dlsym(probe_, "lp3sim_LoadBoardText"));
        ASSERT_NE(load, nullptr);
        ASSERT_EQ(load(board_.text.c_str()), 0);
        component_ = dlopen(LP3_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(component_, nullptr) << dlerror();
        createInterface_ = Export<int32_t(JSC_CALL*)(JSC_Interface**)>("JSC_CreateInterface");
        deleteInterface_ = Export<int32_t(JSC_CALL*)(JSC_Interface**)>("JSC_DeleteInterface");
        createHandle_ =
            Export<int32_t(JSC_CALL*)(JSC_Handle**, const JSC_HandleParams*)>("JSC_CreateHandle");
        deleteHandle_ = Export<int32_t(JSC_CALL*)(JSC_Handle**)>("JSC_DeleteHandle");
        context_.board = &board_;
        FillHostInterface(&host_);
    }

    void TearDown() override {
        if (component_ != nullptr) {
            dlclose(component_);
        }
    }

    template <typename Fn>
    Fn Export(const char* name) {
        void* symbol = dlsym(component_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Fn>(symbol);
    }

    template <typename Fn>
    Fn Slot(int slot) {
        return reinterpret_cast<Fn>(table_->slot[slot]);
    }

    // A capturing scan of bitCount ones into Run-Test/Idle.
    Bits ScanOnes(uint32_t reg, uint32_t bitCount) {
        const std::vector<uint32_t> out = WordsFromBits(Repeat(1, bitCount));
        std::vector<uint32_t> in(out.size(), 0xDEADBEEF);
        const JSC_ScanRequest request = test::OneRepetition(bitCount, out.data(), in.data());
        const JSC_ScanRoute route = test::Route(reg, JSC_TAP_RUN_TEST_IDLE);
        EXPECT_EQ(Slot<JSC_ScanFn>(JSC_SLOT_SCAN_IN_OUT)(handle_, &route, &request), JSC_OK);
        return BitsFromWords(in, bitCount);
    }

    void* probe_ = nullptr;
    void* component_ = nullptr;
    int32_t(JSC_CALL* createInterface_)(JSC_Interface**) = nullptr;
    int32_t(JSC_CALL* deleteInterface_)(JSC_Interface**) = nullptr;
    int32_t(JSC_CALL* createHandle_)(JSC_Handle**, const JSC_HandleParams*) = nullptr;
    int32_t(JSC_CALL* deleteHandle_)(JSC_Handle**) = nullptr;
    Board board_;
    HostContext context_;
    JSC_HostPropertyInterface host_{};
    JSC_Interface* table_ = nullptr;
    JSC_Handle* handle_ = nullptr;
};

TEST_F(ShippedComponent, ConnectsScansTheChainAndLetsGo) {
    ASSERT_EQ(createInterface_(&table_), JSC_OK);
    JSC_HandleParams params{};
    params.hostSelector = 1;
    params.hostInterface = &host_;
    params.hostContext = &context_;
    ASSERT_EQ(createHandle_(&handle_, &params), JSC_OK);
    ASSERT_NE(handle_, nullptr);
    uint8_t first = 0;
    ASSERT_EQ(Slot<JSC_ConnectFn>(JSC_SLOT_CONNECT)(handle_, &first), JSC_OK);
    EXPECT_EQ(first, 1);

    const JSC_ScanRoute reset = test::MoveTo(JSC_TAP_TEST_LOGIC_RESET);
    ASSERT_EQ(Slot<JSC_MoveTapStateFn>(JSC_SLOT_MOVE_TAP_STATE)(handle_, &reset, 0, 1), JSC_OK);
    // After reset the data registers are IDCODE, BYPASS, IDCODE, nearest TDO
    // last on the board: device 2, then 1, then 0 come out.
    const Bits ids = ScanOnes(2, 32 + 1 + 32 + 32);
    EXPECT_EQ(ValueAt(ids, 0, 32), 0x0362D093u);
    EXPECT_EQ(ids[32], 0);
    EXPECT_EQ(ValueAt(ids, 33, 32), 0x4BA00477u);
    EXPECT_EQ(ValueAt(ids, 65, 32), 0xFFFFFFFFu);  // the ones shifted in come through

    // Every instruction register captures ...01: IR 8, 5 and 4 bits.
    EXPECT_EQ(HexFromBits(ScanOnes(1, 17)), "02101");
    uint32_t state = 0;
    EXPECT_EQ(Slot<JSC_GetTapStateFn>(JSC_SLOT_GET_TAP_STATE)(handle_, &state), JSC_OK);
    EXPECT_EQ(state, JSC_TAP_RUN_TEST_IDLE);

    // A connected handle is not deleted.
    EXPECT_EQ(deleteHandle_(&handle_), JSC_ERR_WRONG_STATE);
    EXPECT_NE(handle_, nullptr);
    uint8_t last = 0;
    ASSERT_EQ(Slot<JSC_DisconnectFn>(JSC_SLOT_DISCONNECT)(handle_, &last), JSC_OK);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(deleteHandle_(&handle_), JSC_OK);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(deleteInterface_(&table_), JSC_OK);
    EXPECT_EQ(table_, nullptr);
}

TEST_F(ShippedComponent, ABoardWithoutAPortIsRefusedAndLeavesNoHandle) {
    Board portless;
    std::string error;
    ASSERT_TRUE(
        ParseBoardText("FTDI_FT2232.GPIO_L0 = TRSTn, ACTIVE_LOW\n"
                       "FTDI_FT2232.GPIO_L3 = ADAPTIVE_CLOCK\n",
                       &portless, &error));
    context_.board = &portless;
    JSC_HandleParams params{};
    params.hostSelector = 1;
    params.hostInterface = &host_;
    params.hostContext = &context_;
    EXPECT_EQ(createHandle_(&handle_, &params), JSC_ERR_SHARE_FAILED);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(deleteHandle_(&handle_), JSC_ERR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lp3::tool
