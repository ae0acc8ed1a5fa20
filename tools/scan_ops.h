// Scans and moves through a session's operation table, and the detection of
// the scan chain built from them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/bits.h"
#include "tools/component.h"

namespace lp3::tool {

enum class Register : uint32_t {
    kInstruction = JSC_REGISTER_INSTRUCTION,
    kData = JSC_REGISTER_DATA
};

// Moves every TAP to Test-Logic-Reset; the move goes out with the next write.
[[nodiscard]] int32_t ResetTaps(Session& session, Failure* failure);
// A scan with capture from the current state to Run-Test/Idle; with ambles
// the handle's preamble and postamble for the register are clocked around it.
[[nodiscard]] int32_t CaptureScan(Session& session, Register reg, const Bits& out, bool ambles,
                                  Bits* in, Failure* failure);
// The same capture queued in the session's batch: `use` gets the bits once
// they are in. JSC_OK when queued, else the status of the capture that
// stops the run (kCaptureCheckFailed for a check).
[[nodiscard]] int32_t QueueCaptureScan(Session& session, Register reg, const Bits& out, bool ambles,
                                       CapturePlace place, std::function<bool(const Bits&)> use,
                                       Failure* failure);
[[nodiscard]] int32_t SetAmbles(Session& session, Register reg, uint32_t pre, uint32_t post,
                                Failure* failure);

struct ChainDevice {
    std::optional<uint32_t> idcode;
    std::optional<uint32_t> irLength;
};

struct ChainReport {
    uint32_t irTotal = 0;
    std::vector<ChainDevice> devices;  // nearest the probe's TDI first
    std::string problem;               // set when the chain could not be read
    // With the problem: how many bits late the instruction capture would
    // have to be to begin ...01, as a link delay left out makes it.
    std::optional<uint32_t> lateBits;
};

inline constexpr uint32_t kIrProbeRun = 512;        // longest chain IR the probe finds
inline constexpr uint32_t kBypassProbeBits = 256;   // most devices counted
inline constexpr uint32_t kMostLinkDelayBits = 24;  // longest link delay looked for

// Resets the TAPs, measures the instruction registers, counts the devices in
// BYPASS, resets again and reads the IDCODEs. With a component that defers
// captures the three go to the probe together, answered in one transfer:
// the IDCODEs after the first reset, then the instruction registers and the
// BYPASS count, then a reset (a chain too long for that IDCODE scan has its
// IDCODEs read again once counted). Either way the chain is left reset with
// its IDCODEs selected. A chain that cannot be read is a report with a
// problem and answers JSC_OK.
[[nodiscard]] int32_t DetectChain(Session& session, ChainReport* report, Failure* failure);

[[nodiscard]] std::string FormatChain(const ChainReport& report);

}  // namespace lp3::tool
