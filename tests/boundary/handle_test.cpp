#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "boundary/lifecycle.h"
#include "boundary/share.h"
#include "core/path_log.h"
#include "tests/support/scripted_driver.h"
#include "tests/support/test_host.h"
#include "tests/support/virtual_time.h"
#include "transport/probe.h"

namespace lp3 {
namespace {

using test::HostOp;
using test::ScriptedDriver;

// The identifier of the pin map's default USB ids.
constexpr uint32_t kProbeId = 0x0403u << 16 | 0x5C1Eu;

// Handles created on a pod port whose probe is a ScriptedDriver; the
// platform counts the drivers it makes and can make probes that are not
// there (an empty device list).
class HandleLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        host_.Set("TALV.POD_DRVR", "vynmini");
        host_.Set("TALV.POD_PORT", "7");
        // The two signals every probe must carry.
        host_.Set("FTDI_FT2232.GPIO_L0", "TRSTn ACTIVE_LOW");
        host_.Set("FTDI_FT2232.GPIO_L3", "ADAPTIVE_CLOCK");
        time_.stepNanos = 10000;
        platform_ = Platform{&Factory, this, time_.Source()};
        params_ = JSC_HandleParams{0, 0, 1, 0, host_.Interface(), host_.Context()};
        entriesBefore_ = ShareEntryCount();
    }
    void TearDown() override { EXPECT_EQ(ShareEntryCount(), entriesBefore_); }

    int32_t Create(JSC_Handle** handle) { return CreateHandleOn(handle, &params_, &platform_); }

    static BridgePtr Factory(void* context, const TimeSource& time, const char*, const char*) {
        auto* self = static_cast<HandleLifecycle*>(context);
        auto* driver = new ScriptedDriver();
        driver->time = time;
        if (self->missingOpens_ > 0) {
            --self->missingOpens_;
        } else {
            FT_DEVICE_LIST_INFO_NODE node{};
            node.ID = kProbeId;
            std::strcpy(node.SerialNumber, "FT0001A");
            std::strcpy(node.Description, "Probe A");
            driver->devices.push_back(node);
        }
        driver->destroyed = &self->lastDestroyed_;
        self->lastDestroyed_ = false;
        ++self->driversMade_;
        return BridgePtr(driver);
    }

    test::TestHost host_;
    test::VirtualTime time_;
    Platform platform_{};
    JSC_HandleParams params_{};
    int missingOpens_ = 0;
    int driversMade_ = 0;
    bool lastDestroyed_ = false;
    uint32_t entriesBefore_ = 0;
};

TEST_F(HandleLifecycle, BadParametersFailAndLeaveNoHandle) {
    struct Case {
        const char* what;
        int32_t selector;
        bool withInterface;
        bool withContext;
        int32_t status;
    };
    const Case cases[] = {
        {"selector 0", 0, true, true, JSC_ERR_BAD_ARGUMENT},
        {"selector 24", 24, true, true, JSC_ERR_BAD_ARGUMENT},
        {"no interface", 1, false, true, JSC_ERR_BAD_ARGUMENT},
        {"no context", 1, true, false, JSC_ERR_BAD_ARGUMENT},
        {"selector 1", 1, true, true, JSC_OK},
        {"selector 23", 23, true, true, JSC_OK},
    };
    for (const Case& c : cases) {
        params_.hostSelector = c.selector;
        params_.hostInterface = c.withInterface ? host_.Interface() : nullptr;
        params_.hostContext = c.withContext ? host_.Context() : nullptr;
        JSC_Handle* handle = nullptr;
        EXPECT_EQ(Create(&handle), c.status) << c.what;
        // A handle reaches the host only when its creation succeeded.
        EXPECT_EQ(handle != nullptr, c.status == JSC_OK) << c.what;
        if (handle != nullptr) {
            EXPECT_EQ(handle->created, 1) << c.what;
            EXPECT_EQ(DeleteHandle(&handle), JSC_OK) << c.what;
        } else {
            EXPECT_EQ(DeleteHandle(&handle), JSC_ERR_BAD_ARGUMENT) << c.what;
        }
        EXPECT_EQ(handle, nullptr) << c.what;
    }
    JSC_Handle* handle = nullptr;
    EXPECT_EQ(CreateHandleOn(&handle, nullptr, &platform_), JSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(CreateHandleOn(nullptr, &params_, &platform_), JSC_ERR_BAD_ARGUMENT);
}

TEST_F(HandleLifecycle, HostAndRegistryFailuresEndCreationWithTheirStatus) {
    // A host's positive failure status never reaches the host as a status
    // of the component.
    for (const int32_t hostStatus : {77, -77}) {
        test::TestHost failing;
        failing.Fail(HostOp::QueryConfigScope, hostStatus);
        params_.hostInterface = failing.Interface();
        params_.hostContext = failing.Context();
        JSC_Handle* handle = nullptr;
        EXPECT_EQ(Create(&handle), hostStatus > 0 ? JSC_ERR_BAD_ARGUMENT : hostStatus);
        EXPECT_EQ(handle, nullptr);
    }
    JSC_Handle* handle = nullptr;

    test::TestHost noPort;  // a configuration that selects no port
    params_.hostInterface = noPort.Interface();
    params_.hostContext = noPort.Context();
    EXPECT_EQ(Create(&handle), JSC_ERR_SHARE_FAILED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(driversMade_, 0);
}

TEST_F(HandleLifecycle, TwoHandlesOnOnePortShareOneOpenProbe) {
    JSC_Handle* first = nullptr;
    JSC_Handle* second = nullptr;
    ASSERT_EQ(Create(&first), JSC_OK);
    ASSERT_EQ(Create(&second), JSC_OK);
    ProbeBlock* block = first->block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(second->block, block);
    EXPECT_EQ(block->openCount, 2u);
    EXPECT_EQ(ShareUsers(first->share.name), 2u);
    EXPECT_EQ(driversMade_, 1);
    EXPECT_EQ(ShareEntryCount(), entriesBefore_ + 1);

    // The probe stays open until the last created handle goes.
    ASSERT_EQ(DeleteHandle(&first), JSC_OK);
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(ProbeOpen(block));
    EXPECT_EQ(block->openCount, 1u);
    EXPECT_FALSE(lastDestroyed_);
    ASSERT_EQ(DeleteHandle(&second), JSC_OK);
    EXPECT_TRUE(lastDestroyed_);
}

TEST_F(HandleLifecycle, PathLogsComeOnlyWithTheirFlag) {
    JSC_Handle* plain = nullptr;
    ASSERT_EQ(Create(&plain), JSC_OK);
    EXPECT_EQ(plain->pathLog1, nullptr);
    EXPECT_EQ(plain->pathLog2, nullptr);

    params_.flags = JSC_FLAG_CREATE_PATH_LOGS | 0x5;
    JSC_Handle* logged = nullptr;
    ASSERT_EQ(Create(&logged), JSC_OK);
    ASSERT_NE(logged->pathLog1, nullptr);
    ASSERT_NE(logged->pathLog2, nullptr);
    EXPECT_NE(logged->pathLog1, logged->pathLog2);
    EXPECT_EQ(logged->pathLog1->capacity, 256u);
    EXPECT_EQ(logged->pathLog2->capacity, 256u);
    EXPECT_EQ(logged->flags, JSC_FLAG_CREATE_PATH_LOGS | 0x5);
    EXPECT_EQ(DeleteHandle(&logged), JSC_OK);
    EXPECT_EQ(DeleteHandle(&plain), JSC_OK);
}

TEST_F(HandleLifecycle, OpeningIsRetriedUpToThreeTimes) {
    struct Case {
        int missing;
        int32_t status;
    };
    const Case cases[] = {{1, JSC_OK}, {2, JSC_OK}, {3, JSC_ERR_PROBE_NOT_FOUND}};
    for (const Case& c : cases) {
        missingOpens_ = c.missing;
        driversMade_ = 0;
        JSC_Handle* handle = nullptr;
        EXPECT_EQ(Create(&handle), c.status) << c.missing;
        EXPECT_EQ(driversMade_, std::min(c.missing + 1, 3)) << c.missing;
        if (c.status == JSC_OK) {
            ASSERT_NE(handle, nullptr) << c.missing;
            ASSERT_NE(handle->block, nullptr) << c.missing;
            EXPECT_EQ(handle->block->openCount, 1u) << c.missing;
            EXPECT_TRUE(ProbeOpen(handle->block)) << c.missing;
            EXPECT_EQ(DeleteHandle(&handle), JSC_OK) << c.missing;
        } else {
            // The failed creation released its block and driver itself.
            EXPECT_EQ(handle, nullptr) << c.missing;
            EXPECT_EQ(ShareEntryCount(), entriesBefore_) << c.missing;
        }
        EXPECT_TRUE(lastDestroyed_) << c.missing;
    }
}

TEST_F(HandleLifecycle, AFailedJoinerDoesNotLowerTheCountOfOthers) {
    JSC_Handle* owner = nullptr;
    ASSERT_EQ(Create(&owner), JSC_OK);
    ProbeBlock* block = owner->block;
    // The probe is lost under the owner (as a failed connect elsewhere
    // would leave it); the next handle must reopen it and cannot.
    block->bridge.reset();
    missingOpens_ = 3;
    JSC_Handle* joiner = nullptr;
    EXPECT_EQ(Create(&joiner), JSC_ERR_PROBE_NOT_FOUND);
    EXPECT_EQ(joiner, nullptr);
    EXPECT_EQ(block->openCount, 1u);
    EXPECT_EQ(ShareUsers(owner->share.name), 1u);
    EXPECT_EQ(DeleteHandle(&owner), JSC_OK);
}

TEST_F(HandleLifecycle, AConnectedHandleIsNotDeleted) {
    JSC_Handle* handle = nullptr;
    ASSERT_EQ(Create(&handle), JSC_OK);
    handle->connected = 1;
    handle->block->connectCount = 1;
    JSC_Handle* kept = handle;
    EXPECT_EQ(DeleteHandle(&handle), JSC_ERR_WRONG_STATE);
    EXPECT_EQ(handle, kept);
    EXPECT_EQ(handle->created, 1);
    EXPECT_EQ(handle->block->openCount, 1u);
    EXPECT_EQ(handle->block->connectCount, 1u);
    handle->connected = 0;
    handle->block->connectCount = 0;
    EXPECT_EQ(DeleteHandle(&handle), JSC_OK);

    EXPECT_EQ(DeleteHandle(nullptr), JSC_ERR_BAD_ARGUMENT);
    JSC_Handle* none = nullptr;
    EXPECT_EQ(DeleteHandle(&none), JSC_ERR_BAD_ARGUMENT);
}

// A host whose property operations call back into the component while a
// handle is being created: the handle is not the host's until creation has
// finished, and nested creations and deletions are refused, so nothing is
// freed under the creation.
TEST_F(HandleLifecycle, HostCallbacksCannotCreateOrDeleteDuringACreation) {
    JSC_Handle* existing = nullptr;
    ASSERT_EQ(Create(&existing), JSC_OK);
    JSC_Handle* const existingRecord = existing;

    JSC_Handle* variable = nullptr;  // the loader's variable of the creation
    JSC_Handle* nested = nullptr;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
    };
    const Case cases[] = {
        {"delete the handle being created", [&] { return DeleteHandle(&variable); },
         JSC_ERR_BAD_ARGUMENT},
        {"delete another handle", [&] { return DeleteHandle(&existing); }, JSC_ERR_WRONG_STATE},
        {"create a handle", [&] { return Create(&nested); }, JSC_ERR_WRONG_STATE},
    };
    for (const Case& c : cases) {
        bool called = false;
        int32_t nestedStatus = JSC_OK;
        JSC_Handle* seenInVariable = nullptr;
        nested = reinterpret_cast<JSC_Handle*>(&called);  // must stay as it is
        host_.onCall = [&](HostOp op, const std::string& key) {
            if (called || op != HostOp::FindProperty || key != "TALV.POD_PORT") {
                return;
            }
            called = true;
            seenInVariable = variable;
            nestedStatus = c.call();
        };
        variable = nullptr;
        EXPECT_EQ(Create(&variable), JSC_OK) << c.what;
        host_.onCall = nullptr;
        ASSERT_TRUE(called) << c.what;
        EXPECT_EQ(nestedStatus, c.status) << c.what;
        EXPECT_EQ(seenInVariable, nullptr) << c.what;
        EXPECT_EQ(nested, reinterpret_cast<JSC_Handle*>(&called)) << c.what;
        EXPECT_EQ(existing, existingRecord) << c.what;
        ASSERT_NE(variable, nullptr) << c.what;
        EXPECT_EQ(variable->created, 1) << c.what;
        EXPECT_EQ(variable->block, existing->block) << c.what;
        EXPECT_EQ(DeleteHandle(&variable), JSC_OK) << c.what;
    }
    EXPECT_EQ(existing->block->openCount, 1u);
    EXPECT_EQ(DeleteHandle(&existing), JSC_OK);
}

}  // namespace
}  // namespace lp3
