#include "tests/robust/chain_picture.h"

#include <cstring>

namespace lp3::test {

namespace {

uint64_t Mask(uint32_t length) {
    return length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

enum class Selected : uint8_t { kBypass, kIdcode, kGeneral };

Selected SelectedOf(const DevicePicture& d) {
    if (d.instruction == BypassOpcode(d)) {
        return Selected::kBypass;
    }
    if (d.hasIdcode && d.instruction == d.idcodeOpcode) {
        return Selected::kIdcode;
    }
    return Selected::kGeneral;
}

// One cell of the long shift register the chain forms.
struct Cell {
    uint8_t value;
    uint8_t known;
};

// First cell of each device in the long register: cell 0 is the bit
// nearest TDO, i.e. the last device's bit 0.
std::vector<uint32_t> Offsets(const ChainPicture& p, bool ir) {
    std::vector<uint32_t> offsets(p.devices.size());
    uint32_t at = 0;
    for (size_t i = p.devices.size(); i-- > 0;) {
        offsets[i] = at;
        at += ir ? p.devices[i].irLength : SelectedLength(p.devices[i]);
    }
    return offsets;
}

// Shifts `in` through the register: each clock the cell nearest TDO comes
// out and the input enters at the far end.
Bits ShiftThrough(std::vector<Cell>& reg, const Bits& in) {
    Bits out;
    for (size_t j = 0; j < in.Size(); ++j) {
        if (reg.empty()) {
            out.Push(in.value[j] != 0, in.known[j] != 0);
            continue;
        }
        out.Push(reg[0].value != 0, reg[0].known != 0);
        reg.erase(reg.begin());
        reg.push_back({in.value[j], in.known[j]});
    }
    return out;
}

uint64_t Slice(const std::vector<Cell>& reg, uint32_t offset, uint32_t length, bool* known) {
    uint64_t v = 0;
    *known = true;
    for (uint32_t b = 0; b < length; ++b) {
        const Cell& c = reg[offset + b];
        v |= static_cast<uint64_t>(c.value & 1u) << b;
        *known = *known && c.known != 0;
    }
    return v;
}

bool AllInstructionsKnown(const ChainPicture& p) {
    for (const DevicePicture& d : p.devices) {
        if (!d.instructionKnown) {
            return false;
        }
    }
    return true;
}

std::vector<Cell> CaptureDr(const ChainPicture& p) {
    std::vector<Cell> reg;
    for (size_t i = p.devices.size(); i-- > 0;) {
        const DevicePicture& d = p.devices[i];
        const uint32_t length = SelectedLength(d);
        uint64_t value = 0;
        bool known = true;
        switch (SelectedOf(d)) {
            case Selected::kBypass:
                break;
            case Selected::kIdcode:
                value = d.idcode;
                break;
            case Selected::kGeneral:
                value = d.general;
                known = d.generalKnown;
                break;
        }
        for (uint32_t b = 0; b < length; ++b) {
            reg.push_back({static_cast<uint8_t>((value >> b) & 1u), static_cast<uint8_t>(known)});
        }
    }
    return reg;
}

void UpdateDr(ChainPicture& p, const std::vector<Cell>& reg) {
    const std::vector<uint32_t> offsets = Offsets(p, false);
    for (size_t i = 0; i < p.devices.size(); ++i) {
        DevicePicture& d = p.devices[i];
        if (SelectedOf(d) == Selected::kGeneral) {
            bool known = false;
            d.general = Slice(reg, offsets[i], d.drLength, &known);
            d.generalKnown = known;
        }
    }
}

// With an instruction unknown the register lengths are unknown: nothing that
// comes out can be vouched for, and any general register may have changed.
Bits UnknownPass(ChainPicture& p, size_t n) {
    for (DevicePicture& d : p.devices) {
        d.generalKnown = false;
    }
    Bits out;
    for (size_t j = 0; j < n; ++j) {
        out.Push(false, false);
    }
    return out;
}

Bits Load(const ChainPicture& p, const std::vector<uint64_t>& image, uint32_t extra, uint32_t seed,
          bool ir) {
    Bits in = PatternBits(seed, extra);
    for (size_t i = p.devices.size(); i-- > 0;) {
        const DevicePicture& d = p.devices[i];
        const uint32_t length = ir ? d.irLength : SelectedLength(d);
        const uint64_t value = i < image.size() ? image[i] : 0;
        for (uint32_t b = 0; b < length; ++b) {
            in.Push(((value >> b) & 1u) != 0);
        }
    }
    return in;
}

}  // namespace

Bits BitsFromWords(const void* words, uint32_t wordBytes, uint32_t n) {
    const auto* bytes = static_cast<const uint8_t*>(words);
    Bits bits;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t dataByte = j / 8;
        const uint32_t word = dataByte / wordBytes;
        const uint32_t byteInWord = dataByte % wordBytes;
        uint32_t value = 0;
        if (wordBytes == 2) {
            uint16_t w = 0;
            std::memcpy(&w, bytes + word * 2, 2);
            value = w;
        } else {
            uint32_t w = 0;
            std::memcpy(&w, bytes + word * 4, 4);
            value = w;
        }
        bits.Push(((value >> (byteInWord * 8 + j % 8)) & 1u) != 0);
    }
    return bits;
}

void WordsFromBits(const Bits& bits, uint32_t wordBytes, void* words, size_t count) {
    auto* bytes = static_cast<uint8_t*>(words);
    std::memset(bytes, 0, count * wordBytes);
    for (size_t j = 0; j < bits.Size(); ++j) {
        if (bits.value[j] == 0) {
            continue;
        }
        const size_t dataByte = j / 8;
        const size_t word = dataByte / wordBytes;
        const size_t byteInWord = dataByte % wordBytes;
        if (word >= count) {
            break;
        }
        if (wordBytes == 2) {
            uint16_t w = 0;
            std::memcpy(&w, bytes + word * 2, 2);
            w = static_cast<uint16_t>(w | (1u << (byteInWord * 8 + j % 8)));
            std::memcpy(bytes + word * 2, &w, 2);
        } else {
            uint32_t w = 0;
            std::memcpy(&w, bytes + word * 4, 4);
            w |= 1u << (byteInWord * 8 + j % 8);
            std::memcpy(bytes + word * 4, &w, 4);
        }
    }
}

Bits PatternBits(uint32_t seed, uint32_t n) {
    // A small multiplicative generator: different seeds differ early.
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(seed) * 0xBF58476D1CE4E5B9ull);
    Bits bits;
    for (uint32_t j = 0; j < n; ++j) {
        x ^= x >> 31;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 29;
        bits.Push(((x >> 17) & 1u) != 0);
    }
    return bits;
}

bool Agrees(const Bits& want, const Bits& got) {
    if (want.Size() != got.Size()) {
        return false;
    }
    for (size_t j = 0; j < want.Size(); ++j) {
        if (want.known[j] && got.known[j] && want.value[j] != got.value[j]) {
            return false;
        }
    }
    return true;
}

std::string FormatBits(const Bits& bits) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    const size_t nibbles = (bits.Size() + 3) / 4;
    for (size_t k = nibbles; k-- > 0;) {
        uint32_t v = 0;
        bool known = true;
        for (size_t b = 0; b < 4; ++b) {
            const size_t j = k * 4 + b;
            if (j < bits.Size()) {
                v |= static_cast<uint32_t>(bits.value[j]) << b;
                known = known && bits.known[j];
            }
        }
        text += known ? kHex[v] : '?';
        if (k % 8 == 0 && k != 0) {
            text += '_';
        }
    }
    return "0x" + text;
}

ChainPicture PictureOf(const sim::JtagChain& chain) {
    ChainPicture p;
    for (size_t i = 0; i < chain.Size(); ++i) {
        const sim::ChainDevice& device = chain.Device(i);
        const sim::ChainDeviceConfig& c = device.Config();
        DevicePicture d;
        d.irLength = c.irLength;
        d.hasIdcode = c.hasIdcode;
        d.idcode = c.idcode;
        d.idcodeOpcode = c.idcodeOpcode;
        d.drLength = c.drLength;
        d.instruction = device.Instruction();
        d.general = device.GeneralRegister();
        p.devices.push_back(d);
    }
    return p;
}

ChainPicture UnknownPictureOf(const sim::JtagChain& chain) {
    ChainPicture p = PictureOf(chain);
    ForgetPicture(p);
    return p;
}

uint32_t BypassOpcode(const DevicePicture& d) {
    return static_cast<uint32_t>(Mask(d.irLength));
}

uint32_t GeneralOpcode(const DevicePicture& d) {
    for (uint32_t op = 1;; ++op) {
        if (op != BypassOpcode(d) && !(d.hasIdcode && op == d.idcodeOpcode)) {
            return op;
        }
    }
}

uint32_t SelectedLength(const DevicePicture& d) {
    if (!d.instructionKnown) {
        return 0;
    }
    switch (SelectedOf(d)) {
        case Selected::kBypass:
            return 1;
        case Selected::kIdcode:
            return 32;
        case Selected::kGeneral:
            break;
    }
    return d.drLength;
}

uint32_t IrChainLength(const ChainPicture& p) {
    uint32_t n = 0;
    for (const DevicePicture& d : p.devices) {
        n += d.irLength;
    }
    return n;
}

uint32_t DrChainLength(const ChainPicture& p) {
    uint32_t n = 0;
    for (const DevicePicture& d : p.devices) {
        if (!d.instructionKnown) {
            return 0;
        }
        n += SelectedLength(d);
    }
    return n;
}

void ResetPicture(ChainPicture& p) {
    for (DevicePicture& d : p.devices) {
        d.instruction = d.hasIdcode ? d.idcodeOpcode : BypassOpcode(d);
        d.instructionKnown = true;
    }
}

void ForgetPicture(ChainPicture& p) {
    for (DevicePicture& d : p.devices) {
        d.instructionKnown = false;
        d.generalKnown = false;
    }
}

Bits ShiftIr(ChainPicture& p, const Bits& in) {
    // Capture-IR loads ...01 into every instruction register.
    std::vector<Cell> reg;
    for (size_t i = p.devices.size(); i-- > 0;) {
        for (uint32_t b = 0; b < p.devices[i].irLength; ++b) {
            reg.push_back({static_cast<uint8_t>(b == 0 ? 1 : 0), 1});
        }
    }
    const Bits out = ShiftThrough(reg, in);
    const std::vector<uint32_t> offsets = Offsets(p, true);
    for (size_t i = 0; i < p.devices.size(); ++i) {
        DevicePicture& d = p.devices[i];
        bool known = false;
        d.instruction = static_cast<uint32_t>(Slice(reg, offsets[i], d.irLength, &known));
        d.instructionKnown = known;
    }
    return out;
}

Bits ShiftDr(ChainPicture& p, const Bits& in) {
    if (!AllInstructionsKnown(p)) {
        return UnknownPass(p, in.Size());
    }
    std::vector<Cell> reg = CaptureDr(p);
    const Bits out = ShiftThrough(reg, in);
    UpdateDr(p, reg);
    return out;
}

Bits RestoreDr(ChainPicture& p, uint32_t bits) {
    if (!AllInstructionsKnown(p)) {
        return UnknownPass(p, bits);
    }
    std::vector<Cell> reg = CaptureDr(p);
    Bits ones;
    for (uint32_t j = 0; j < bits; ++j) {
        ones.Push(true);
    }
    const Bits captured = ShiftThrough(reg, ones);
    // From Pause back to Shift there is no new Capture.
    static_cast<void>(ShiftThrough(reg, captured));
    UpdateDr(p, reg);
    return captured;
}

Bits IrLoad(const ChainPicture& p, const std::vector<uint64_t>& image, uint32_t extra,
            uint32_t seed) {
    return Load(p, image, extra, seed, true);
}

Bits DrLoad(const ChainPicture& p, const std::vector<uint64_t>& image, uint32_t extra,
            uint32_t seed) {
    return Load(p, image, extra, seed, false);
}

std::string Differences(const ChainPicture& want, const ChainPicture& chain) {
    std::string text;
    for (size_t i = 0; i < want.devices.size() && i < chain.devices.size(); ++i) {
        const DevicePicture& w = want.devices[i];
        const DevicePicture& c = chain.devices[i];
        if (w.instructionKnown && w.instruction != c.instruction) {
            text += " device " + std::to_string(i) + " instruction " +
                    std::to_string(c.instruction) + " (loaded " + std::to_string(w.instruction) +
                    ")";
        }
        if (w.generalKnown && (w.general & Mask(w.drLength)) != (c.general & Mask(c.drLength))) {
            text += " device " + std::to_string(i) + " data register " + std::to_string(c.general) +
                    " (loaded " + std::to_string(w.general) + ")";
        }
    }
    return text;
}

}  // namespace lp3::test
