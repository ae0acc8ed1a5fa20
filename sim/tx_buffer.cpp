#include "sim/tx_buffer.h"

#include <algorithm>

namespace lp3::sim {

void TxBuffer::Push(uint8_t byte, uint64_t nanos) {
    bytes_.push_back(byte);
    times_.push_back(nanos);
}

void TxBuffer::MarkSendImmediate(uint64_t nanos) {
    if (!bytes_.empty()) {
        marks_.push_back(Mark{taken_ + bytes_.size(), nanos});
    }
}

void TxBuffer::Pop(size_t count) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count));
    taken_ += count;
    while (!marks_.empty() && marks_.front().sequence <= taken_) {
        marks_.pop_front();
    }
}

size_t TxBuffer::Read(uint8_t* out, size_t n) {
    const size_t count = std::min(n, bytes_.size());
    std::copy_n(bytes_.begin(), count, out);
    Pop(count);
    return count;
}

void TxBuffer::TakeSent(uint64_t nowNanos, uint64_t latencyNanos, size_t packetData,
                        std::vector<SentPacket>* out) {
    packetData = std::max<size_t>(packetData, 1);
    while (!bytes_.empty()) {
        const size_t room = std::min(bytes_.size(), packetData);
        uint64_t when = UINT64_MAX;
        size_t count = 0;
        if (bytes_.size() >= packetData) {
            when = times_[packetData - 1];  // the packet is full
            count = packetData;
        }
        if (!marks_.empty() && marks_.front().nanos < when) {
            when = marks_.front().nanos;
            count = static_cast<size_t>(std::min<uint64_t>(room, marks_.front().sequence - taken_));
        }
        if (latencyNanos != 0) {
            // The timer runs out every period after the last packet left;
            // the first expiry at or after the oldest byte takes what waits.
            const uint64_t first = times_.front();
            const uint64_t periods =
                first <= lastSent_
                    ? 1
                    : std::max<uint64_t>(1, (first - lastSent_ + latencyNanos - 1) / latencyNanos);
            const uint64_t expiry = lastSent_ + periods * latencyNanos;
            if (expiry < when) {
                when = expiry;
                count = 0;
                while (count < room && times_[count] <= expiry) {
                    ++count;
                }
            }
        }
        if (when > nowNanos || count == 0) {
            return;
        }
        SentPacket packet;
        packet.sentNanos = when;
        packet.bytes.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
        out->push_back(std::move(packet));
        Pop(count);
        lastSent_ = when;
    }
}

void TxBuffer::Clear(uint64_t nanos) {
    taken_ += bytes_.size();
    bytes_.clear();
    times_.clear();
    marks_.clear();
    lastSent_ = nanos;
}

}  // namespace lp3::sim
