#include "sim/vcd.h"

#include <ctime>

#ifndef LP3_PROJECT_VERSION
#define LP3_PROJECT_VERSION "unknown"
#endif

namespace lp3::sim {
namespace {

constexpr const char* kLineNames[16] = {
    "TCK",    "TDI",    "TDO",    "TMS",    "ADBUS4", "ADBUS5", "ADBUS6", "ADBUS7",
    "ACBUS0", "ACBUS1", "ACBUS2", "ACBUS3", "ACBUS4", "ACBUS5", "ACBUS6", "ACBUS7",
};

// Identifier characters: levels '!'.. , directions 'A'..
char LevelId(unsigned bit) {
    return static_cast<char>('!' + bit);
}
char DirectionId(unsigned bit) {
    return static_cast<char>('A' + bit);
}

// The wall-clock time the dump starts, in UTC; the samples run on the
// bridge's own time.
void WriteDate(std::ostream& out) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#if defined(_WIN32)
    const bool known = gmtime_s(&utc, &now) == 0;
#else
    const bool known = gmtime_r(&now, &utc) != nullptr;
#endif
    char text[32] = "unknown";
    if (known) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    out << "$date\n   " << text << "\n$end\n";
}

}  // namespace

const char* LineName(unsigned bit) {
    return bit < 16 ? kLineNames[bit] : "?";
}

VcdWriter::VcdWriter(std::ostream& out) : out_(out) {
    WriteDate(out_);
    out_ << "$version\n   linkport3 virtual probe " << LP3_PROJECT_VERSION << "\n$end\n";
    out_ << "$timescale 1ns $end\n$scope module bridge $end\n";
    for (unsigned bit = 0; bit < 16; ++bit) {
        out_ << "$var wire 1 " << LevelId(bit) << ' ' << LineName(bit) << " $end\n";
    }
    for (unsigned bit = 0; bit < 16; ++bit) {
        out_ << "$var wire 1 " << DirectionId(bit) << ' ' << LineName(bit) << "_OUT $end\n";
    }
    out_ << "$upscope $end\n$enddefinitions $end\n";
}

void VcdWriter::Sample(uint64_t nanos, uint16_t levels, uint16_t directions) {
    const uint16_t changedLevels = first_ ? 0xFFFF : static_cast<uint16_t>(levels ^ levels_);
    const uint16_t changedDirections =
        first_ ? 0xFFFF : static_cast<uint16_t>(directions ^ directions_);
    if (changedLevels == 0 && changedDirections == 0) {
        return;
    }
    if (first_ || nanos != lastTime_) {
        out_ << '#' << nanos << '\n';
    }
    for (unsigned bit = 0; bit < 16; ++bit) {
        if ((changedLevels >> bit) & 1u) {
            out_ << ((levels >> bit) & 1u) << LevelId(bit) << '\n';
        }
        if ((changedDirections >> bit) & 1u) {
            out_ << ((directions >> bit) & 1u) << DirectionId(bit) << '\n';
        }
    }
    first_ = false;
    lastTime_ = nanos;
    levels_ = levels;
    directions_ = directions;
}

LineObserver VcdWriter::Observer() {
    return [this](uint64_t nanos, uint16_t levels, uint16_t directions) {
        Sample(nanos, levels, directions);
    };
}

}  // namespace lp3::sim
