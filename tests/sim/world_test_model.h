// A stand-in for the hardware behind a channel: in MPSSE mode it answers
// every written byte with its complement and spends 100 ns per byte, so the
// bus tests see answers, lost answers and time without the bridge model.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/world.h"

namespace lp3::sim::test {

struct EchoState {
    std::vector<uint8_t> written;
    uint8_t mode = 0;
    uint32_t resets = 0;
    uint64_t nanos = 0;
};

class EchoModel final : public DeviceModel {
public:
    explicit EchoModel(EchoState& state) : state_(state) {}
    void Reset() override {
        ++state_.resets;
        state_.mode = 0;
        rx_.clear();
    }
    void SetBitMode(uint8_t /*mask*/, uint8_t mode) override { state_.mode = mode; }
    void Write(const uint8_t* data, size_t n) override {
        state_.written.insert(state_.written.end(), data, data + n);
        state_.nanos += 100 * n;
        if (state_.mode == FT_BITMODE_MPSSE) {
            for (size_t i = 0; i < n; ++i) {
                rx_.push_back(static_cast<uint8_t>(~data[i]));
            }
        }
    }
    size_t RxAvailable() const override { return rx_.size(); }
    size_t Read(uint8_t* out, size_t n) override {
        size_t i = 0;
        for (; i < n && !rx_.empty(); ++i) {
            out[i] = rx_.front();
            rx_.pop_front();
        }
        return i;
    }
    uint64_t NowNanos() const override { return state_.nanos; }
    void Advance(uint64_t nanos) override { state_.nanos += nanos; }

private:
    EchoState& state_;
    std::deque<uint8_t> rx_;
};

}  // namespace lp3::sim::test
