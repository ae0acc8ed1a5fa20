// Helpers for the connect tests on the virtual probe: the bytes the probe
// was sent, and a TDO pattern forced onto one captured data-register scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/scan.h"
#include "engine/scan_path.h"
#include "linkport3.h"
#include "sim/bridge.h"
#include "sim/world.h"
#include "tests/support/routes.h"
#include "tests/support/sim_fixture.h"

namespace lp3::test {

using Bytes = std::vector<uint8_t>;

// The bytes of every Write from log entry `from` on.
inline std::vector<Bytes> WritesSince(const sim::World& world, size_t from = 0) {
    std::vector<Bytes> writes;
    for (size_t i = from; i < world.Log().size(); ++i) {
        if (world.Log()[i].call == sim::Call::Write) {
            writes.push_back(world.Log()[i].bytes);
        }
    }
    return writes;
}

inline size_t CallsSince(const sim::World& world, sim::Call call, size_t from = 0) {
    return static_cast<size_t>(
        std::count_if(world.Log().begin() + static_cast<long>(from), world.Log().end(),
                      [call](const sim::CallRecord& r) { return r.call == call; }));
}

// Occurrences of a byte sequence inside single writes.
inline size_t CountPattern(const std::vector<Bytes>& writes, const Bytes& pattern) {
    size_t found = 0;
    for (const Bytes& w : writes) {
        for (auto at = w.begin();
             (at = std::search(at, w.end(), pattern.begin(), pattern.end())) != w.end(); ++at) {
            ++found;
        }
    }
    return found;
}

// A data-register scan from Run-Test/Idle back to it, 32-bit words.
inline JSC_ScanRoute DrRoute() {
    return Route(2, JSC_TAP_RUN_TEST_IDLE);
}

// An instruction scan of 64 ones: seven bytes, seven bits, the exit bit.
// Resets the chain through the scan-path set-up and reads its
// identification codes; true when they are the fixture's.
inline bool IdcodesRight(JSC_Handle* h) {
    const JSC_ScanPathRequest toReset{1, 0, 0, 0, 0, 0};
    if (InitialiseScanPath(h, &toReset) != JSC_OK) {
        return false;
    }
    const uint32_t out[3] = {0, 0, 0};
    uint32_t in[3] = {0, 0, 0};
    const JSC_ScanRequest request{1, 0, 96, 0, out, in};
    const JSC_ScanRoute route = DrRoute();
    if (ScanInOut(h, &route, &request) != JSC_OK) {
        return false;
    }
    const uint64_t low = uint64_t{kSimIdcodes[1]} << 1 | uint64_t{kSimIdcodes[0]} << 33;
    return in[0] == static_cast<uint32_t>(low) && in[1] == static_cast<uint32_t>(low >> 32) &&
           in[2] == kSimIdcodes[0] >> 31;
}

inline const Bytes kIrAllOnes = {0x19, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0x1B, 0x06, 0xFF};
// The clock-fail detector's priming: 32 clocks with TDI high.
// 32 clocks with TMS held high, TDI high: from Test-Logic-Reset, or from
// an unknown state into it.
inline const Bytes kPrimingClocks = {0x4B, 0x06, 0xFF, 0x4B, 0x06, 0xFF, 0x4B, 0x06,
                                     0xFF, 0x4B, 0x06, 0xFF, 0x4B, 0x03, 0xFF, 0x87};

// Forces what the bridge samples during the first data-register shift that
// the chain enters from Pause-DR (through Exit2-DR): bit j of `pattern` set
// makes sample j read 1 (the cable is cut for that cycle, so the probe's
// pull-up answers); a clear bit leaves the chain's own answer. The devices
// of the fixture sit in BYPASS there and answer 0.
class TdoPattern {
public:
    TdoPattern(sim::Bridge& bridge, uint32_t pattern) : bridge_(bridge), pattern_(pattern) {
        bridge_.SetLineObserver([this](uint64_t, uint16_t levels, uint16_t) { Step(levels); });
    }
    ~TdoPattern() { bridge_.SetLineObserver(nullptr); }
    TdoPattern(const TdoPattern&) = delete;
    TdoPattern& operator=(const TdoPattern&) = delete;

    bool Applied() const { return started_; }

private:
    void Step(uint16_t levels) {
        if (busy_) {
            return;  // the fault change below notifies the lines again
        }
        const bool tckLow = (levels & 1u) == 0;
        const uint64_t cycle = bridge_.TckCycles();
        if (!started_ && tckLow) {
            const sim::TapState state = bridge_.DeviceState(0);
            if (previous_ == sim::TapState::kExit2Dr && state == sim::TapState::kShiftDr) {
                started_ = true;
                first_ = cycle;  // the next cycle samples data bit 0
            }
            previous_ = state;
        }
        bool cut = false;
        if (started_ && cycle >= first_ && cycle < first_ + 32) {
            cut = ((pattern_ >> (cycle - first_)) & 1u) != 0;
        }
        if (cut != bridge_.FaultActive(sim::Fault::kCableDisconnect)) {
            busy_ = true;
            if (cut) {
                bridge_.RaiseFault(sim::Fault::kCableDisconnect);
            } else {
                bridge_.ClearFault(sim::Fault::kCableDisconnect);
            }
            busy_ = false;
        }
    }

    sim::Bridge& bridge_;
    uint32_t pattern_;
    sim::TapState previous_ = sim::TapState::kTestLogicReset;
    bool started_ = false;
    bool busy_ = false;
    uint64_t first_ = 0;
};

}  // namespace lp3::test
