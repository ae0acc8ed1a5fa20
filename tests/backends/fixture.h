// The fixture of every suite: the board a case runs on, put on the virtual
// bus before the first open, and the chain it describes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/backends/board_chain.h"
#include "tests/backends/shipped.h"
#include "tests/support/case_name.h"

namespace lp3::backends {

// The generated board with both sides of the link delay set to delay.
inline std::string DelayBoard(uint32_t delay) {
    return "chain-delay-" + std::to_string(delay) + ".board";
}

using test::DelayName;

class BackendTest : public ::testing::Test {
protected:
    // Call from SetUp; a skip or failure there keeps the body from running.
    void UseBoard(const std::string& name) {
        std::string why;
        const Readiness readiness = Prepare(BoardPath(name), &shipped_, &why);
        if (readiness == Readiness::kSkip) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(readiness, Readiness::kReady) << why;
        ASSERT_TRUE(ReadBoardChain(shipped_->board, &chain_, &why)) << why;
    }

    // A case that failed half way leaves the bus as it found it.
    void TearDown() override {
        if (shipped_ == nullptr) {
            return;
        }
        for (const ProbeFault fault : {ProbeFault::kCableDisconnect, ProbeFault::kPowerLoss,
                                       ProbeFault::kClockFail, ProbeFault::kTargetAbsent}) {
            static_cast<void>(shipped_->face.clearFault(0, static_cast<unsigned>(fault)));
        }
        static_cast<void>(shipped_->face.unplugAfterBytes(0, ~0ull));
        static_cast<void>(shipped_->face.setPresent(0, 1));
    }

    Shipped* shipped_ = nullptr;
    BoardChain chain_;
};

}  // namespace lp3::backends
