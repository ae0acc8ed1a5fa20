// Small helpers shared by the scan tests: routes and requests with the
// common defaults, and the bytes a bridge answers for a run of samples.
#pragma once

#include <cstdint>
#include <vector>

#include "linkport3.h"
#include "tests/support/routes.h"

namespace lp3::test {

using Bytes = std::vector<uint8_t>;

// Run-Test/Idle to Run-Test/Idle through the data register, direct paths,
// no ambles, no idle, 16-bit words, written at once.
inline JSC_ScanRoute IdleToIdleRoute() {
    JSC_ScanRoute r = Route(2, JSC_TAP_RUN_TEST_IDLE, 1, kWords16);
    r.idleMode = JSC_IDLE_NONE;
    r.outRepeat = 0;
    return r;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// One reading command of a stream: whole bytes, or 1..8 bits.
struct ReadCommand {
    bool bytes;
    uint32_t count;
};

// What the bridge sends for the given samples (first sample first): the two
// pin bytes, then per command its bytes, or one byte with the bits shifted
// in from the top.
inline Bytes BridgeReply(uint8_t pinHigh, uint8_t pinLow, const std::vector<bool>& samples,
                         const std::vector<ReadCommand>& commands) {
    Bytes reply{pinHigh, pinLow};
    size_t at = 0;
    auto next = [&]() { return at < samples.size() ? samples[at++] : false; };
    for (const ReadCommand& c : commands) {
        const uint32_t bytes = c.bytes ? c.count : 1;
        const uint32_t bits = c.bytes ? 8 : c.count;
        for (uint32_t b = 0; b < bytes; ++b) {
            uint8_t v = 0;
            for (uint32_t i = 0; i < bits; ++i) {
                v = static_cast<uint8_t>(v | (next() ? 1u << i : 0u));
            }
            reply.push_back(static_cast<uint8_t>(c.bytes ? v : v << (8 - bits)));
        }
    }
    return reply;
}

// The low bits of value as samples, after lead junk samples.
inline std::vector<bool> Samples(uint64_t value, uint32_t bits, std::vector<bool> lead = {}) {
    for (uint32_t i = 0; i < bits; ++i) {
        lead.push_back((value >> i) & 1u);
    }
    return lead;
}

}  // namespace lp3::test
