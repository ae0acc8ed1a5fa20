// The manufacturer table behind the IDCODE report: JEP106 bank and code to
// name, for every code the table carries and none it does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/chain_decode.h"

namespace lp3::tool {
namespace {

// The 11-bit manufacturer field: continuation codes above the 7-bit code.
constexpr uint32_t Id(uint32_t bank, uint32_t code) {
    return (bank - 1) << 7 | code;
}

TEST(Jep106, NamesTheMakerOfEveryBankItCarries) {
    struct Case {
        uint32_t manufacturer;
        const char* name;  // null: not named
    };
    const Case cases[] = {
        {Id(1, 0x01), "AMD"},
        {Id(1, 0x09), "Intel"},
        {Id(1, 0x49), "Xilinx"},
        {Id(1, 0x6E), "Altera"},
        {Id(1, 0x7E), "Numonyx Corporation"},
        {Id(2, 0x3F), "Broadcom"},
        {Id(2, 0x46), nullptr},  // a code the list leaves empty
        {Id(3, 0x0A), "Cisco Systems Inc"},
        {Id(4, 0x6B), "NVIDIA"},
        {Id(5, 0x3B), "ARM Ltd"},
        {Id(5, 0x23), "Renesas Electronics"},
        {Id(7, 0x48), "GigaDevice Semiconductor"},
        {Id(9, 0x26), "Google Inc"},
        {Id(10, 0x09), "SiFive Inc"},
        {Id(10, 0x13), "Raspberry Pi Trading Ltd"},
        {Id(1, 0x00), nullptr},  // no code
        {Id(1, 0x7F), nullptr},  // the continuation code itself
        {Id(16, 0x01), nullptr},
    };
    for (const Case& c : cases) {
        const char* name = ManufacturerName(c.manufacturer);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << std::hex << c.manufacturer << ": " << name;
        } else {
            ASSERT_NE(name, nullptr) << std::hex << c.manufacturer;
            EXPECT_STREQ(name, c.name) << std::hex << c.manufacturer;
        }
    }
    EXPECT_NE(std::strstr(ManufacturerListRevision(), "JEP106"), nullptr);
}

}  // namespace
}  // namespace lp3::tool
