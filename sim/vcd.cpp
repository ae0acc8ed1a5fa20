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

// The state names as a viewer shows them: one word each, no '/'.
constexpr const char* kTapWords[16] = {
    "Test-Logic-Reset", "Select-DR-Scan", "Capture-DR", "Shift-DR",
    "Exit1-DR",         "Pause-DR",       "Exit2-DR",   "Update-DR",
    "Run-Test-Idle",    "Select-IR-Scan", "Capture-IR", "Shift-IR",
    "Exit1-IR",         "Pause-IR",       "Exit2-IR",   "Update-IR",
};

// Identifier characters: levels '!'.. , directions 'A'.., the TAP track 't'.
char LevelId(unsigned bit) {
    return static_cast<char>('!' + bit);
}
char DirectionId(unsigned bit) {
    return static_cast<char>('A' + bit);
}
constexpr char kTapId = 't';

// A name a viewer reads as one word: surrounding blanks dropped, anything
// else that is no printable character made '_'.
std::string OneWord(const std::string& name) {
    const size_t first = name.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = name.find_last_not_of(" \t\r\n\v\f");
    std::string word = name.substr(first, last - first + 1);
    for (char& c : word) {
        if (c <= ' ' || c > '~') {
            c = '_';
        }
    }
    return word;
}

// The wire names: the function a line serves, else its bus name; a name
// taken already gets the bus name after it.
std::array<std::string, 16> WireNames(const std::array<std::string, 16>& functions) {
    std::array<std::string, 16> names;
    for (unsigned bit = 0; bit < 16; ++bit) {
        names[bit] = kLineNames[bit];
    }
    for (unsigned bit = 0; bit < 16; ++bit) {
        std::string name = OneWord(functions[bit]);
        if (name.empty()) {
            continue;
        }
        for (unsigned other = 0; other < 16; ++other) {
            if (other != bit && names[other] == name) {
                name += '_';
                name += kLineNames[bit];
                break;
            }
        }
        names[bit] = name;
    }
    return names;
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

// Which bus line each renamed wire is, for whoever reads the file itself.
void WritePinMap(std::ostream& out, const std::array<std::string, 16>& names) {
    bool any = false;
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (names[bit] != kLineNames[bit]) {
            out << (any ? "" : "$comment\n") << "   " << kLineNames[bit] << ' ' << names[bit]
                << '\n';
            any = true;
        }
    }
    if (any) {
        out << "$end\n";
    }
}

}  // namespace

const char* LineName(unsigned bit) {
    return bit < 16 ? kLineNames[bit] : "?";
}

VcdWriter::VcdWriter(std::ostream& out, const std::array<std::string, 16>& functions) : out_(out) {
    const std::array<std::string, 16> names = WireNames(functions);
    WriteDate(out_);
    out_ << "$version\n   linkport3 virtual probe " << LP3_PROJECT_VERSION << "\n$end\n";
    WritePinMap(out_, names);
    out_ << "$timescale 1ns $end\n$scope module bridge $end\n";
    for (unsigned bit = 0; bit < 16; ++bit) {
        out_ << "$var wire 1 " << LevelId(bit) << ' ' << names[bit] << " $end\n";
    }
    for (unsigned bit = 0; bit < 16; ++bit) {
        out_ << "$var wire 1 " << DirectionId(bit) << ' ' << names[bit] << "_OUT $end\n";
    }
    out_ << "$var string 1 " << kTapId << " tap_state $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n";
}

void VcdWriter::Stamp(uint64_t nanos) {
    if (!stamped_ || nanos != lastTime_) {
        out_ << '#' << nanos << '\n';
    }
    stamped_ = true;
    lastTime_ = nanos;
}

void VcdWriter::Sample(uint64_t nanos, uint16_t levels, uint16_t directions) {
    const uint16_t changedLevels = first_ ? 0xFFFF : static_cast<uint16_t>(levels ^ levels_);
    const uint16_t changedDirections =
        first_ ? 0xFFFF : static_cast<uint16_t>(directions ^ directions_);
    if (changedLevels == 0 && changedDirections == 0) {
        return;
    }
    Stamp(nanos);
    for (unsigned bit = 0; bit < 16; ++bit) {
        if ((changedLevels >> bit) & 1u) {
            out_ << ((levels >> bit) & 1u) << LevelId(bit) << '\n';
        }
        if ((changedDirections >> bit) & 1u) {
            out_ << ((directions >> bit) & 1u) << DirectionId(bit) << '\n';
        }
    }
    first_ = false;
    levels_ = levels;
    directions_ = directions;
}

void VcdWriter::TapChange(uint64_t nanos, TapState state) {
    if (tapKnown_ && state == tap_) {
        return;
    }
    Stamp(nanos);
    out_ << 's' << kTapWords[static_cast<size_t>(state) & 15u] << ' ' << kTapId << '\n';
    tapKnown_ = true;
    tap_ = state;
}

TapObserver VcdWriter::TapTrack() {
    return [this](uint64_t nanos, TapState state) { TapChange(nanos, state); };
}

LineObserver VcdWriter::Observer() {
    return [this](uint64_t nanos, uint16_t levels, uint16_t directions) {
        Sample(nanos, levels, directions);
    };
}

}  // namespace lp3::sim
