// Which USB library the bridges go through: the vendor's when it loads,
// else libftdi1, one of them when the environment forces it, and none for a
// value that names neither.
#include "transport/backend_select.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "transport/d2xx_bridge.h"
#include "transport/dynlib.h"
#include "transport/libftdi_bridge.h"

namespace lp3 {
namespace {

TEST(BackendSelect, TheVariableNamesOneBackendOrBoth) {
    const std::pair<const char*, UsbBackend> cases[] = {
        {nullptr, UsbBackend::kEither},     {"", UsbBackend::kEither},
        {"d2xx", UsbBackend::kD2xx},        {"D2XX", UsbBackend::kD2xx},
        {"libftdi", UsbBackend::kLibftdi},  {"LibFTDI", UsbBackend::kLibftdi},
        {"ftdi", UsbBackend::kUnknown},     {"libusb", UsbBackend::kUnknown},
        {" d2xx", UsbBackend::kUnknown},    {"d2xx,libftdi", UsbBackend::kUnknown},
        {"libftdi1", UsbBackend::kUnknown},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text == nullptr ? "(unset)" : text);
        EXPECT_EQ(BackendNamed(text), expected);
    }
}

// The table is the published list, in its order, each entry loading its own
// library and named by its own value of the variable.
TEST(BackendSelect, TheTableRegistersEachPublishedBackendInItsOrder) {
    const std::span<const BackendEntry> table = BackendTable();
    ASSERT_EQ(table.size(), protocol::kBackendCount);
    const BackendLibraries libraries{"d2xx-library", "libftdi-library"};
    const std::tuple<UsbBackend, const char*, const char*> expected[] = {
        {UsbBackend::kD2xx, "d2xx", "d2xx-library"},
        {UsbBackend::kLibftdi, "libftdi", "libftdi-library"},
    };
    ASSERT_EQ(std::size(expected), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& [backend, name, library] = expected[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(table[i].backend, backend);
        EXPECT_EQ(&table[i].facts, protocol::kBackends[i]);
        EXPECT_STREQ(table[i].facts.name, name);
        EXPECT_STREQ(libraries.*table[i].library, library);
        EXPECT_EQ(BackendNamed(table[i].facts.name), backend);
        EXPECT_EQ(table[i].create("/nonexistent/libusb-backend.so", SystemTime()), nullptr);
    }
    EXPECT_STREQ(LibftdiLibraryName(), protocol::kLibftdi.library);
    EXPECT_STREQ(VendorLibraryName(), protocol::kD2xx.library);
}

#if defined(LP3SIM_LIBRARY_PATH) && defined(LP3_FAKE_LIBFTDI_PATH)

enum class Made { kNone, kD2xx, kLibftdi };

Made KindOf(const BridgePtr& bridge) {
    if (!bridge) {
        return Made::kNone;
    }
    if (dynamic_cast<D2xxBridge*>(bridge.get()) != nullptr) {
        return Made::kD2xx;
    }
    return dynamic_cast<LibftdiBridge*>(bridge.get()) != nullptr ? Made::kLibftdi : Made::kNone;
}

TEST(BackendSelect, TheVendorsLibraryFirstThenLibftdiUnlessOneIsForced) {
    const char* d2xx = LP3SIM_LIBRARY_PATH;
    const char* libftdi = LP3_FAKE_LIBFTDI_PATH;
    const char* missing = "/nonexistent/libusb-backend.so";
    struct Case {
        const char* name;
        UsbBackend backend;
        const char* d2xx;
        const char* libftdi;
        Made made;
    };
    const Case cases[] = {
        {"both load", UsbBackend::kEither, d2xx, libftdi, Made::kD2xx},
        {"no vendor library", UsbBackend::kEither, missing, libftdi, Made::kLibftdi},
        {"neither", UsbBackend::kEither, missing, missing, Made::kNone},
        // A library of the wrong kind under either name binds as neither.
        {"each in the other's place", UsbBackend::kEither, libftdi, d2xx, Made::kNone},
        {"d2xx forced", UsbBackend::kD2xx, d2xx, libftdi, Made::kD2xx},
        {"d2xx forced, missing", UsbBackend::kD2xx, missing, libftdi, Made::kNone},
        {"libftdi forced", UsbBackend::kLibftdi, d2xx, libftdi, Made::kLibftdi},
        {"libftdi forced, missing", UsbBackend::kLibftdi, d2xx, missing, Made::kNone},
        {"a value naming neither", UsbBackend::kUnknown, d2xx, libftdi, Made::kNone},
    };
    const TimeSource& time = SystemTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindOf(CreateBackendBridge(c.backend, {c.d2xx, c.libftdi}, time)), c.made);
    }
}

#endif

#ifndef _WIN32
TEST(BackendSelect, AVariableNamingNeitherMakesNoBridge) {
    const char* before = std::getenv(protocol::kBackendVariable);
    const std::string saved = before == nullptr ? "" : before;
    ASSERT_EQ(setenv(protocol::kBackendVariable, "usb", 1), 0);
    EXPECT_EQ(CreateSelectedBridge(SystemTime()), nullptr);
    if (before == nullptr) {
        unsetenv(protocol::kBackendVariable);
    } else {
        setenv(protocol::kBackendVariable, saved.c_str(), 1);
    }
}
#endif

}  // namespace
}  // namespace lp3
