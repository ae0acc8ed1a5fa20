#include "tools/chain_decode.h"

#include <set>

namespace lp3::tool {

namespace {

bool AllEqual(const Bits& bits, size_t from, size_t to, uint8_t value) {
    for (size_t i = from; i < to; ++i) {
        if (bits[i] != value) {
            return false;
        }
    }
    return true;
}

// A register may begin at p when the capture reads 1 there and 0 after it.
bool CanBegin(const Bits& capture, uint32_t total, uint32_t p) {
    return p + 1 < total && capture[p] == 1 && capture[p + 1] == 0;
}

using Table = std::vector<std::vector<uint8_t>>;  // [device][position]

// ahead[k][p]: devices 0..k-1 fill [0, p) and device k can begin at p.
Table ReachableAhead(const Bits& capture, uint32_t total, uint32_t devices) {
    Table ahead(devices, std::vector<uint8_t>(total + 1, 0));
    if (devices == 0 || !CanBegin(capture, total, 0)) {
        return ahead;
    }
    ahead[0][0] = 1;
    for (uint32_t k = 0; k + 1 < devices; ++k) {
        for (uint32_t p = 0; p < total; ++p) {
            if (ahead[k][p] == 0) {
                continue;
            }
            for (uint32_t q = p + 2; q < total; ++q) {
                if (CanBegin(capture, total, q)) {
                    ahead[k + 1][q] = 1;
                }
            }
        }
    }
    return ahead;
}

// behind[k][p]: devices k..N-1 can fill [p, total) with device k at p.
Table ReachableBehind(const Bits& capture, uint32_t total, uint32_t devices) {
    Table behind(devices, std::vector<uint8_t>(total + 1, 0));
    for (uint32_t k = devices; k-- > 0;) {
        for (uint32_t p = 0; p < total; ++p) {
            if (!CanBegin(capture, total, p)) {
                continue;
            }
            if (k + 1 == devices) {
                behind[k][p] = total - p >= 2 ? 1 : 0;
                continue;
            }
            for (uint32_t q = p + 2; q < total; ++q) {
                if (behind[k + 1][q] != 0) {
                    behind[k][p] = 1;
                    break;
                }
            }
        }
    }
    return behind;
}

struct Maker {
    uint8_t continuations;  // the bank less one
    uint8_t code;           // 1 to 126
    const char* name;
};

constexpr Maker kMakers[] = {
#include "tools/jep106_table.inc"
};

}  // namespace

Bits IrProbePattern(uint32_t run) {
    Bits bits = Repeat(1, run);
    Append(&bits, Repeat(0, run));
    Append(&bits, Repeat(1, run));
    return bits;
}

bool MeasureIrLength(const Bits& capture, uint32_t run, uint32_t* total, std::string* problem) {
    if (total == nullptr || problem == nullptr || run == 0 || capture.size() != 3u * run) {
        return false;
    }
    size_t zero = run;
    while (zero < capture.size() && capture[zero] != 0) {
        ++zero;
    }
    if (zero == capture.size() || zero - run >= run) {
        *problem = "TDO stays high: no instruction register shows up";
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(zero - run);
    if (!AllEqual(capture, zero, zero + run, 0) ||
        !AllEqual(capture, zero + run, capture.size(), 1)) {
        *problem = length == 0 ? "TDO stays low" : "the instruction scan came back garbled";
        return false;
    }
    if (length > 0 && (capture[0] != 1 || capture[1] != 0)) {
        *problem = "the instruction registers do not capture ...01";
        return false;
    }
    *total = length;
    return true;
}

std::optional<uint32_t> LateIrCaptureBits(const Bits& capture, uint32_t run, uint32_t maxLate) {
    if (run == 0 || capture.size() != 3u * run) {
        return std::nullopt;
    }
    size_t zero = run;
    while (zero < capture.size() && capture[zero] != 0) {
        ++zero;
    }
    const size_t seen = zero - run;  // register bits, late ones included
    // Each late bit stands in front of the registers; at least one register
    // of 2 bits remains behind them.
    for (uint32_t late = 1; late <= maxLate && late + 2 <= seen; ++late) {
        if (capture[late] == 1 && capture[late + 1] == 0) {
            return late;
        }
    }
    return std::nullopt;
}

bool CountBypassDevices(const Bits& capture, uint32_t* devices, std::string* problem) {
    if (devices == nullptr || problem == nullptr) {
        return false;
    }
    size_t zeros = 0;
    while (zeros < capture.size() && capture[zeros] == 0) {
        ++zeros;
    }
    if (zeros == capture.size()) {
        *problem = "TDO stays low in BYPASS";
        return false;
    }
    if (!AllEqual(capture, zeros, capture.size(), 1)) {
        *problem = "the BYPASS scan came back garbled";
        return false;
    }
    *devices = static_cast<uint32_t>(zeros);
    return true;
}

bool ReadIdcodes(const Bits& capture, uint32_t devices,
                 std::vector<std::optional<uint32_t>>* idcodes, std::string* problem) {
    if (idcodes == nullptr || problem == nullptr) {
        return false;
    }
    idcodes->clear();
    size_t at = 0;
    for (uint32_t k = 0; k < devices; ++k) {
        if (at >= capture.size()) {
            *problem = "the data scan ran out before the last device";
            return false;
        }
        if (capture[at] == 0) {
            idcodes->push_back(std::nullopt);
            ++at;
            continue;
        }
        if (at + 32 > capture.size()) {
            *problem = "the data scan ran out inside an IDCODE";
            return false;
        }
        idcodes->push_back(ValueAt(capture, at, 32));
        at += 32;
    }
    return true;
}

std::vector<std::optional<uint32_t>> SplitIrLengths(const Bits& capture, uint32_t total,
                                                    uint32_t devices) {
    std::vector<std::optional<uint32_t>> lengths(devices);
    if (devices == 0 || total > capture.size() || total < 2u * devices) {
        return lengths;
    }
    const Table ahead = ReachableAhead(capture, total, devices);
    const Table behind = ReachableBehind(capture, total, devices);
    for (uint32_t k = 0; k < devices; ++k) {
        std::set<uint32_t> seen;
        for (uint32_t p = 0; p < total; ++p) {
            if (ahead[k][p] == 0 || behind[k][p] == 0) {
                continue;
            }
            if (k + 1 == devices) {
                seen.insert(total - p);
                continue;
            }
            for (uint32_t q = p + 2; q < total; ++q) {
                if (ahead[k + 1][q] != 0 && behind[k + 1][q] != 0) {
                    seen.insert(q - p);
                }
            }
        }
        if (seen.size() == 1) {
            lengths[k] = *seen.begin();
        }
    }
    return lengths;
}

IdcodeFields DecodeIdcode(uint32_t idcode) {
    IdcodeFields fields;
    fields.version = idcode >> 28;
    fields.part = (idcode >> 12) & 0xFFFF;
    fields.manufacturer = (idcode >> 1) & 0x7FF;
    fields.code = fields.manufacturer & 0x7F;
    fields.bank = (fields.manufacturer >> 7) + 1;
    fields.valid = (idcode & 1) != 0 && fields.code != 0x7F;
    return fields;
}

const char* ManufacturerListRevision() {
    return "JEP106BB (June 2020), banks 1 to 10";
}

const char* ManufacturerName(uint32_t manufacturer) {
    const uint32_t continuations = manufacturer >> 7;
    const uint32_t code = manufacturer & 0x7F;
    for (const Maker& maker : kMakers) {
        if (maker.continuations == continuations && maker.code == code) {
            return maker.name;
        }
    }
    return nullptr;
}

}  // namespace lp3::tool
