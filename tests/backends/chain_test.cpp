// Chain detection as a host does it (the host tool's own detection over
// the operation table): the board's devices, their IDCODEs and instruction
// register lengths, on either backend.
#include "tests/backends/fixture.h"
#include "tools/scan_ops.h"

namespace lp3::backends {
namespace {

class Chain : public BackendTest {
protected:
    void SetUp() override { UseBoard(DelayBoard(0)); }
};

TEST_F(Chain, FindsTheBoardsDevices) {
    Host host(*shipped_);
    ASSERT_EQ(host.Open(), JSC_OK) << host.failure().step << " " << host.failure().status;
    tool::ChainReport report;
    tool::Failure failure;
    ASSERT_EQ(tool::DetectChain(host.session(), &report, &failure), JSC_OK)
        << failure.step << " " << failure.status;
    ASSERT_EQ(report.problem, "");
    EXPECT_EQ(report.irTotal, IrTotal(chain_));
    ASSERT_EQ(report.devices.size(), chain_.devices.size());
    for (size_t d = 0; d < chain_.devices.size(); ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(report.devices[d].idcode, chain_.devices[d].idcode);
        // Every register captures 1 then zeros: the lengths read off.
        ASSERT_TRUE(report.devices[d].irLength.has_value());
        EXPECT_EQ(*report.devices[d].irLength, chain_.devices[d].irBits);
    }
}

}  // namespace
}  // namespace lp3::backends
