#include "tests/backends/board_chain.h"

#include <cerrno>
#include <cstdlib>

namespace lp3::backends {

namespace {

std::vector<std::string> Words(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : value) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

bool Number(const std::string& text, uint32_t* out) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<uint32_t>(n);
    return true;
}

bool ReadDevice(const std::string& value, BoardDevice* d, std::string* why) {
    const std::vector<std::string> words = Words(value);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (tool::SameKey(w, "NO_IDCODE") || tool::SameKey(w, "BYPASS")) {
            d->idcode.reset();
            continue;
        }
        uint32_t n = 0;
        if (i + 1 >= words.size() || !Number(words[i + 1], &n)) {
            *why = "\"" + w + "\" needs a number";
            return false;
        }
        ++i;
        if (tool::SameKey(w, "IR")) {
            d->irBits = n;
        } else if (tool::SameKey(w, "IDCODE")) {
            d->idcode = n | 1u;
        } else if (tool::SameKey(w, "IDCODE_OP")) {
            d->idcodeOp = n;
        } else if (tool::SameKey(w, "DR")) {
            d->drBits = n;
        } else if (tool::SameKey(w, "CONFIG_OP")) {
            d->configOp = n;
        } else if (tool::SameKey(w, "CONFIG_BITS")) {
            d->configBits = n;
        } else if (!tool::SameKey(w, "USER_OP") && !tool::SameKey(w, "USER_BITS")) {
            *why = "unknown word \"" + w + "\"";
            return false;
        }
    }
    return true;
}

bool OptionalNumber(const tool::Board& board, const char* key, uint32_t* out, std::string* why) {
    const tool::BoardEntry* entry = tool::FindBoardEntry(board, key);
    if (entry != nullptr && !Number(entry->value, out)) {
        *why = std::string(key) + " is not a number";
        return false;
    }
    return true;
}

void Push(tool::Bits* bits, uint64_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        bits->push_back(static_cast<uint8_t>((value >> i) & 1u));
    }
}

}  // namespace

bool ReadBoardChain(const tool::Board& board, BoardChain* out, std::string* why) {
    BoardChain chain;
    for (int n = 0; n < 8; ++n) {
        const std::string key = "SIM.DEVICE" + std::to_string(n);
        const tool::BoardEntry* entry = tool::FindBoardEntry(board, key);
        if (entry == nullptr) {
            break;
        }
        BoardDevice device;
        if (!ReadDevice(entry->value, &device, why)) {
            *why = key + ": " + *why;
            return false;
        }
        chain.devices.push_back(device);
    }
    if (chain.devices.empty()) {
        *why = "the board has no SIM.DEVICE0";
        return false;
    }
    if (!OptionalNumber(board, "SIM.LINK_DELAY", &chain.cableDelay, why) ||
        !OptionalNumber(board, "ORBEX.LINKDLY", &chain.componentDelay, why)) {
        return false;
    }
    *out = chain;
    return true;
}

tool::Bits IdcodeCapture(const BoardChain& chain, uint32_t onesAfter) {
    tool::Bits bits;
    for (auto d = chain.devices.rbegin(); d != chain.devices.rend(); ++d) {
        if (d->idcode.has_value()) {
            Push(&bits, *d->idcode, 32);
        } else {
            bits.push_back(0);
        }
    }
    tool::Append(&bits, tool::Repeat(1, onesAfter));
    return bits;
}

tool::Bits InstructionCapture(const BoardChain& chain, uint32_t onesAfter) {
    tool::Bits bits;
    for (auto d = chain.devices.rbegin(); d != chain.devices.rend(); ++d) {
        Push(&bits, 1, d->irBits);
    }
    tool::Append(&bits, tool::Repeat(1, onesAfter));
    return bits;
}

uint32_t IrTotal(const BoardChain& chain) {
    return IrBitsBefore(chain, chain.devices.size());
}

uint32_t GeneralInstruction(const BoardDevice& device) {
    const uint32_t ones = device.irBits >= 32
                              ? 0xFFFFFFFFu
                              : static_cast<uint32_t>((uint64_t{1} << device.irBits) - 1);
    const uint32_t idcodeOp = device.idcodeOp.value_or(ones - 1);
    uint32_t op = 1;
    while (op == idcodeOp || (device.configBits > 0 && op == device.configOp)) {
        ++op;
    }
    return op;
}

uint32_t IrBitsAfter(const BoardChain& chain, size_t d) {
    uint32_t bits = 0;
    for (size_t i = d + 1; i < chain.devices.size(); ++i) {
        bits += chain.devices[i].irBits;
    }
    return bits;
}

uint32_t IrBitsBefore(const BoardChain& chain, size_t d) {
    uint32_t bits = 0;
    for (size_t i = 0; i < d && i < chain.devices.size(); ++i) {
        bits += chain.devices[i].irBits;
    }
    return bits;
}

}  // namespace lp3::backends
