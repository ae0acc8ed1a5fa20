// The benchmarks of the scan path and their baselines, registered under
// readable names; the table of what each row measures is kept for the
// summary and the check mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lp3::bench {

enum class RowKind : uint8_t {
    kCapture,      // ScanInOut through the component
    kOut,          // ScanOut through the component
    kMemcpyInOut,  // the bytes an ideal capture moves: out bytes into a transfer, answer back
    kMemcpyOut,    // the bytes an ideal out moves: out bytes into a transfer
    kDoubleInOut,  // the bridge double alone, for a capture's transfers
    kDoubleOut,    // the bridge double alone, for an out's transfers
};

struct Row {
    std::string name;  // as the benchmark library reports it
    RowKind kind;
    uint32_t bits;
    uint32_t delay;    // link delay; 0 for the baselines
    std::string size;  // "32bit", "64Kbit", ...
};

// Registers every row with the benchmark library and answers the table.
const std::vector<Row>& RegisterScanBenchmarks();

// Bytes written per scan may not exceed N/8 + 24 for an N-bit scan that
// goes in one transfer. A scan in pieces adds at most a byte command's
// header and a send-immediate to each further piece: one MPSSE byte command
// holds at most 64 KiB, so no fixed bound holds for every length.
inline constexpr uint64_t kPieceBytes = 4;
inline uint64_t WireBound(uint32_t bits, uint64_t writes) {
    return (uint64_t{bits} + 7) / 8 + 24 + kPieceBytes * (writes > 1 ? writes - 1 : 0);
}

}  // namespace lp3::bench
