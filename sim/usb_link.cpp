#include "sim/usb_link.h"

#include <algorithm>

namespace lp3::sim {

namespace {

uint64_t SplitMix(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

uint64_t NextJitter(JitterSource& source, uint64_t seed, uint64_t maxNanos) {
    if (!source.started || source.seed != seed) {
        source.seed = seed;
        source.state = seed;
        source.started = true;
    }
    const uint64_t draw = SplitMix(source.state);
    return maxNanos == UINT64_MAX ? draw : draw % (maxNanos + 1);
}

void QueueTransfer(std::deque<Transfer>& inFlight, SentPacket packet, uint64_t delayNanos,
                   const TransferPlan& plan) {
    if (packet.bytes.empty()) {
        return;
    }
    const uint64_t onTime = packet.sentNanos + delayNanos;
    const uint64_t ahead = inFlight.empty() ? 0 : inFlight.back().arriveNanos;
    Transfer head;
    head.bytes = std::move(packet.bytes);
    if (plan.splitAfter) {
        head.arriveNanos = std::max(ahead, onTime);
        if (*plan.splitAfter >= head.bytes.size()) {
            inFlight.push_back(std::move(head));  // all of it is in the first part
            return;
        }
        Transfer tail;
        tail.bytes.assign(head.bytes.begin() + *plan.splitAfter, head.bytes.end());
        head.bytes.resize(*plan.splitAfter);
        tail.arriveNanos = head.arriveNanos + plan.lateNanos;
        if (!head.bytes.empty()) {
            inFlight.push_back(std::move(head));
        }
        inFlight.push_back(std::move(tail));
        return;
    }
    // USB keeps the order: nothing overtakes a transfer ahead of it.
    head.arriveNanos = std::max(ahead, onTime + plan.lateNanos);
    inFlight.push_back(std::move(head));
}

void DeliverArrived(std::deque<Transfer>& inFlight, uint64_t nowNanos, std::deque<uint8_t>& rx) {
    while (!inFlight.empty() && inFlight.front().arriveNanos <= nowNanos) {
        const std::vector<uint8_t>& bytes = inFlight.front().bytes;
        rx.insert(rx.end(), bytes.begin(), bytes.end());
        inFlight.pop_front();
    }
}

}  // namespace lp3::sim
