#include "sim/long_register.h"

namespace lp3::sim {

LongRegister::LongRegister(uint32_t bits) : store_((bits + 7u) / 8u, 0), length_(bits) {}

bool LongRegister::Bit(uint32_t i) const {
    if (length_ == 0) {
        return true;  // no register: nothing drives TDO
    }
    const uint64_t p = (static_cast<uint64_t>(head_) + i) % length_;
    return Physical(static_cast<uint32_t>(p));
}

bool LongRegister::Shift(bool in) {
    if (length_ == 0) {
        return in;
    }
    const uint32_t p = head_;
    const bool out = Physical(p);
    const auto bit = static_cast<uint8_t>(1u << (p & 7));
    store_[p >> 3] = static_cast<uint8_t>(in ? store_[p >> 3] | bit : store_[p >> 3] & ~bit);
    head_ = p + 1 == length_ ? 0 : p + 1;
    return out;
}

uint8_t LongRegister::ShiftByte(uint8_t in) {
    const uint32_t p = head_;
    if (length_ < 8 || p > length_ - 8) {
        // Too short, or the eight bits wrap round the end of the ring.
        uint8_t out = 0;
        for (unsigned j = 0; j < 8; ++j) {
            out = static_cast<uint8_t>(out | (Shift(((in >> j) & 1u) != 0) ? 1u << j : 0u));
        }
        return out;
    }
    // Physical bits p..p+7: one byte, or the top of one and the bottom of
    // the next.
    const uint32_t b = p >> 3;
    const unsigned o = p & 7;
    uint8_t out = 0;
    if (o == 0) {
        out = store_[b];
        store_[b] = in;
    } else {
        const auto low = static_cast<uint8_t>((1u << o) - 1u);
        out = static_cast<uint8_t>((store_[b] >> o) | (store_[b + 1] << (8 - o)));
        store_[b] = static_cast<uint8_t>((store_[b] & low) | (in << o));
        store_[b + 1] = static_cast<uint8_t>((store_[b + 1] & ~low) | (in >> (8 - o)));
    }
    head_ = p + 8 == length_ ? 0 : p + 8;
    return out;
}

}  // namespace lp3::sim
