#include "sim/vcd.h"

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

}  // namespace

const char* LineName(unsigned bit) {
    return bit < 16 ? kLineNames[bit] : "?";
}

VcdWriter::VcdWriter(std::ostream& out) : out_(out) {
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
