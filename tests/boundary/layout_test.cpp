#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "linkport3.h"
#include "tests/boundary/layout_entries.h"

extern "C" size_t lp3_c_layout(unsigned index);

namespace {

// The host reads these records by offset.
TEST(Layout, RecordsSharedWithTheHostKeepTheirOffsets) {
    if (sizeof(void*) != 8) {
        GTEST_SKIP() << "offsets are fixed for 64-bit hosts";
    }
    struct Case {
        const char* field;
        size_t actual;
        size_t expected;
    };
    const Case cases[] = {
        {"recordVersion", offsetof(JSC_Property, recordVersion), 0},
        {"recordRevision", offsetof(JSC_Property, recordRevision), 4},
        {"textSize", offsetof(JSC_Property, textSize), 8},
        {"textBlock", offsetof(JSC_Property, textBlock), 16},
        {"texts[0]", offsetof(JSC_Property, texts), 24},
        {"texts[22]", offsetof(JSC_Property, texts) + 22 * sizeof(const char*), 24 + 8 * 22},
        {"sizeof JSC_Property", sizeof(JSC_Property), 24 + 8 * 23},
        {"reserved", offsetof(JSC_HandleParams, reserved), 0},
        {"flags", offsetof(JSC_HandleParams, flags), 4},
        {"hostSelector", offsetof(JSC_HandleParams, hostSelector), 8},
        {"hostInterface", offsetof(JSC_HandleParams, hostInterface), 16},
        {"hostContext", offsetof(JSC_HandleParams, hostContext), 24},
        {"sizeof JSC_HandleParams", sizeof(JSC_HandleParams), 32},
        {"sizeof JSC_Interface", sizeof(JSC_Interface), 56 * 8},
        {"sizeof JSC_ScanPathRequest", sizeof(JSC_ScanPathRequest), 6},
        {"extensions size", offsetof(JSC_Extensions, size), 0},
        {"extensions version", offsetof(JSC_Extensions, version), 4},
        {"deferScanInOut", offsetof(JSC_Extensions, deferScanInOut), 8},
        {"deferScanInRestore", offsetof(JSC_Extensions, deferScanInRestore), 16},
        {"syncDeferred", offsetof(JSC_Extensions, syncDeferred), 24},
        {"sizeof JSC_Extensions", sizeof(JSC_Extensions), 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.field;
    }
}

// A host written in C must see the records as the component does.
TEST(Layout, TheHeaderCompiledAsCGivesTheSameLayout) {
    const size_t cpp[] = {LP3_LAYOUT_ENTRIES};
    for (unsigned i = 0; i < std::size(cpp); ++i) {
        EXPECT_EQ(lp3_c_layout(i), cpp[i]) << "entry " << i;
    }
    EXPECT_EQ(lp3_c_layout(static_cast<unsigned>(std::size(cpp))), 0u);
}

}  // namespace
