// The USB link between the bridge and the host's receive queue. The chip
// sends its answers in packets (sim/tx_buffer.h); each packet reaches the
// vendor library's queue a transfer delay after it left, plus a seeded
// jitter and whatever a transfer fault adds, and never before the packets
// sent ahead of it (USB keeps their order).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/faults.h"

namespace lp3::sim {

// A high-speed bulk IN packet with send-immediate reaches the host's queue
// within a few 125 us microframes; the bus tests and the end-to-end
// fixtures take this.
inline constexpr uint64_t kTypicalUsbDelayNanos = 200000;

// The bus's timing of answers. Delay and jitter both 0: the link is not
// modelled and every answer is in the queue the moment the bridge makes it.
struct UsbTiming {
    uint64_t delayNanos = 0;
    // Each transfer takes up to this much longer, drawn from a generator
    // seeded with seed: the same seed gives the same delays on every run.
    uint64_t jitterNanos = 0;
    uint64_t seed = 1;
};

[[nodiscard]] inline bool LinkModelled(uint64_t delayNanos, uint64_t jitterNanos) {
    return delayNanos != 0 || jitterNanos != 0;
}

// A packet as the chip sends it.
struct SentPacket {
    uint64_t sentNanos = 0;
    std::vector<uint8_t> bytes;
};

// Answer bytes on their way: in the host's queue from arriveNanos on.
struct Transfer {
    uint64_t arriveNanos = 0;
    std::vector<uint8_t> bytes;
};

// A deterministic generator (splitmix64) for the jitter.
struct JitterSource {
    uint64_t seed = 0;
    uint64_t state = 0;
    bool started = false;
};
// A draw in 0..maxNanos; restarts the sequence when seed differs from the
// one it runs on.
[[nodiscard]] uint64_t NextJitter(JitterSource& source, uint64_t seed, uint64_t maxNanos);

// Puts one sent packet on the way: it arrives delayNanos after it was sent
// plus plan.lateNanos, not before the transfers ahead of it; a planned split
// sends its tail plan.lateNanos after its head, which keeps the usual time.
void QueueTransfer(std::deque<Transfer>& inFlight, SentPacket packet, uint64_t delayNanos,
                   const TransferPlan& plan);

// Moves the bytes of every transfer that has arrived by nowNanos into rx.
void DeliverArrived(std::deque<Transfer>& inFlight, uint64_t nowNanos, std::deque<uint8_t>& rx);

}  // namespace lp3::sim
