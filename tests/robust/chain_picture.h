// What a JTAG chain gives back for a scan, worked out from a picture of its
// devices: each device's instruction, the register it selects and that
// register's contents. The picture is taken from the virtual chain's own
// state, or kept by a host from what its successful steps loaded; a field
// the host cannot vouch for is marked unknown, and so is every capture bit
// that depends on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/jtag_chain.h"

namespace lp3::test {

// A bit string, bit 0 shifted first; known[i] says whether value[i] is
// vouched for.
struct Bits {
    std::vector<uint8_t> value;
    std::vector<uint8_t> known;

    size_t Size() const { return value.size(); }
    void Push(bool bit, bool isKnown = true) {
        value.push_back(bit ? 1 : 0);
        known.push_back(isKnown ? 1 : 0);
    }
};

// n bits of a caller's buffer of words of wordBytes bytes (2 or 4), in the
// component's data layout: bit j is bit j%8 of data byte j/8, data byte i is
// byte i%w of word i/w.
Bits BitsFromWords(const void* words, uint32_t wordBytes, uint32_t n);
// The words that hold bits (unknown bits as 0); count words of wordBytes.
void WordsFromBits(const Bits& bits, uint32_t wordBytes, void* words, size_t count);
// n bits of a seeded pattern, distinct for every seed.
Bits PatternBits(uint32_t seed, uint32_t n);
// True when every bit both sides know is equal and `got` has as many bits.
bool Agrees(const Bits& want, const Bits& got);
// "0x...." of the bits, unknown ones as '?', most significant nibble first.
std::string FormatBits(const Bits& bits);

struct DevicePicture {
    uint32_t irLength = 0;
    bool hasIdcode = false;
    uint32_t idcode = 0;
    uint32_t idcodeOpcode = 0;
    uint32_t drLength = 0;
    uint32_t instruction = 0;
    uint64_t general = 0;
    bool instructionKnown = true;
    bool generalKnown = true;
};

struct ChainPicture {
    // Nearest the bridge's TDI first.
    std::vector<DevicePicture> devices;
};

// The virtual chain as it is now.
ChainPicture PictureOf(const sim::JtagChain& chain);
// The devices as configured, with nothing known of their registers.
ChainPicture UnknownPictureOf(const sim::JtagChain& chain);

uint32_t BypassOpcode(const DevicePicture& d);
// An instruction that selects the general data register.
uint32_t GeneralOpcode(const DevicePicture& d);
// Length of the data register the instruction selects; 0 when unknown.
uint32_t SelectedLength(const DevicePicture& d);
// Total instruction length, and total length of the selected data
// registers (0 when any is unknown).
uint32_t IrChainLength(const ChainPicture& p);
uint32_t DrChainLength(const ChainPicture& p);

// Test-Logic-Reset: every device selects IDCODE, or BYPASS without one.
void ResetPicture(ChainPicture& p);
// Every register of the picture becomes unknown.
void ForgetPicture(ChainPicture& p);

// One pass through Capture, Shift and Update of the instruction or data
// registers with `in` shifted in; answers what comes out on TDO.
Bits ShiftIr(ChainPicture& p, const Bits& in);
Bits ShiftDr(ChainPicture& p, const Bits& in);
// A read that puts back what it read: capture with ones shifted in, pause,
// then the captured bits shifted back in and Update. Answers the capture.
Bits RestoreDr(ChainPicture& p, uint32_t bits);

// The bits to shift so that the instruction (or data) registers end up
// holding `image` (one value per device; 0 for a device in BYPASS), with
// `extra` pattern bits ahead that pass the whole chain and come out last.
Bits IrLoad(const ChainPicture& p, const std::vector<uint64_t>& image, uint32_t extra,
            uint32_t seed);
Bits DrLoad(const ChainPicture& p, const std::vector<uint64_t>& image, uint32_t extra,
            uint32_t seed);

// Where the picture and the chain differ, as text ("" when they agree on
// everything the picture knows).
std::string Differences(const ChainPicture& want, const ChainPicture& chain);

}  // namespace lp3::test
