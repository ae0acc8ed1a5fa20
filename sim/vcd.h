// A waveform dump of the bridge's sixteen lines in value-change-dump form,
// fed by the bridge's line observer: one wire per line, time in nanoseconds,
// under a header that names the date it was written and the writer's version.
#pragma once

#include <cstdint>
#include <ostream>

#include "sim/bridge.h"

namespace lp3::sim {

class VcdWriter {
public:
    // Writes the header at once; the stream must outlive the writer.
    explicit VcdWriter(std::ostream& out);
    // Records one sample; only lines that changed are written.
    void Sample(uint64_t nanos, uint16_t levels, uint16_t directions);
    // An observer for Bridge::SetLineObserver that feeds this writer.
    [[nodiscard]] LineObserver Observer();

private:
    std::ostream& out_;
    bool first_ = true;
    uint64_t lastTime_ = 0;
    uint16_t levels_ = 0;
    uint16_t directions_ = 0;
};

// The wire name of a line bit ("TCK", "ADBUS4", "ACBUS7").
[[nodiscard]] const char* LineName(unsigned bit);

}  // namespace lp3::sim
