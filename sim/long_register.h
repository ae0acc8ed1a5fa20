// A data register too long for a machine word (a configuration register of
// millions of bits), bit-packed and allocated once with its device. It is
// its own shift stage: TDI enters at the end far from TDO, bit 0 (nearest
// TDO) leaves first, and what was shifted in stays until shifted out again,
// so capturing it loads its own contents.
#pragma once

#include <cstdint>
#include <vector>

namespace lp3::sim {

class LongRegister {
public:
    LongRegister() = default;
    // All zeros; 0 bits: no register.
    explicit LongRegister(uint32_t bits);

    [[nodiscard]] uint32_t Length() const { return length_; }
    // Bit i of the register, 0 nearest TDO.
    [[nodiscard]] bool Bit(uint32_t i) const;
    // The bit on the TDO side, the next to leave.
    [[nodiscard]] bool Front() const { return length_ == 0 || Physical(head_); }
    // One shift: bit 0 leaves (answered), every bit moves one place towards
    // TDO and in becomes the last bit.
    bool Shift(bool in);
    // Eight shifts at once: bit j of in goes in on shift j, bit j of the
    // answer left on shift j.
    uint8_t ShiftByte(uint8_t in);

private:
    // Ring storage: bit i of the register is physical bit (head_ + i) mod
    // length_, so a shift writes one bit where the leaving one was.
    [[nodiscard]] bool Physical(uint32_t p) const { return ((store_[p >> 3] >> (p & 7)) & 1) != 0; }

    std::vector<uint8_t> store_;
    uint32_t length_ = 0;
    uint32_t head_ = 0;
};

}  // namespace lp3::sim
