// A waveform dump of the bridge's sixteen lines in value-change-dump form,
// fed by the bridge's line observer: one wire per line, time in nanoseconds,
// under a header that names the date it was written and the writer's version.
// Lines wired to a probe signal carry the signal's name; a text track shows
// the state of the first device's TAP controller, fed by the bridge's TAP
// observer.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "sim/bridge.h"

namespace lp3::sim {

class VcdWriter {
public:
    // Writes the header at once; the stream must outlive the writer.
    // functions[bit] names what the line serves ("TRSTn"); an empty name
    // keeps the line's own name (TCK ... ADBUS4 ... ACBUS7).
    explicit VcdWriter(std::ostream& out, const std::array<std::string, 16>& functions = {});
    // Records one sample; only lines that changed are written.
    void Sample(uint64_t nanos, uint16_t levels, uint16_t directions);
    // Records the TAP state; written when it changed.
    void TapChange(uint64_t nanos, TapState state);
    // An observer for Bridge::SetLineObserver that feeds this writer.
    [[nodiscard]] LineObserver Observer();
    // An observer for Bridge::SetTapObserver that feeds the state track.
    [[nodiscard]] TapObserver TapTrack();

private:
    // A time stamp unless the last one written has this time.
    void Stamp(uint64_t nanos);

    std::ostream& out_;
    bool first_ = true;
    bool stamped_ = false;
    uint64_t lastTime_ = 0;
    bool tapKnown_ = false;
    TapState tap_ = TapState::kTestLogicReset;
    uint16_t levels_ = 0;
    uint16_t directions_ = 0;
};

// The wire name of a line bit ("TCK", "ADBUS4", "ACBUS7").
[[nodiscard]] const char* LineName(unsigned bit);

}  // namespace lp3::sim
