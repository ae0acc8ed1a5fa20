// A bridge on the fully wired board, in MPSSE mode with TRSTn and SRSTn
// released and TCK, TDI and TMS driven: the starting point of the model's
// command-level tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board_config.h"
#include "sim/bridge.h"

namespace lp3::sim::test {

// The fully wired board with extra lines of board description.
inline BoardConfig Board(const std::string& text) {
    BoardConfig config;
    std::string error;
    EXPECT_TRUE(ParseBoardConfig(FullyWiredBoardText() + text, &config, &error)) << error;
    return config;
}

struct ProbeHarness {
    explicit ProbeHarness(const std::string& text = "") : bridge(Board(text)) {
        bridge.SetBitMode(0xFF, 2);
        // TCK low, TDI and TMS high, TRSTn and SRSTn released.
        Send({0x80, 0x3A, 0x7B, 0x82, 0x03, 0x1F});
    }
    void Send(const std::vector<uint8_t>& bytes) { bridge.Write(bytes.data(), bytes.size()); }
    // Every answer byte waiting.
    std::vector<uint8_t> Take() {
        std::vector<uint8_t> out(bridge.RxAvailable());
        out.resize(bridge.Read(out.data(), out.size()));
        return out;
    }
    Bridge bridge;
};

}  // namespace lp3::sim::test
