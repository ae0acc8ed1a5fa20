// The bridge's transmit buffer towards the host. Answer bytes wait in the
// chip until it sends them in a packet: when a packet's worth is waiting
// (510 data bytes besides the two status bytes on the high-speed bridge, 62
// on the older one), when a send-immediate command (0x87) asks for it, or
// when the latency timer runs out. The timer counts from the last packet
// sent and restarts with every one, also the status-only packets it sends
// with nothing waiting, so it runs out every period after the last send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/usb_link.h"

namespace lp3::sim {

inline constexpr size_t kHighSpeedPacketData = 510;
inline constexpr size_t kFullSpeedPacketData = 62;

class TxBuffer {
public:
    // One answer byte, made at bus time nanos.
    void Push(uint8_t byte, uint64_t nanos);
    // A send-immediate at bus time nanos: what waits now goes out then.
    void MarkSendImmediate(uint64_t nanos);
    [[nodiscard]] size_t Size() const { return bytes_.size(); }
    // Hands out waiting bytes whatever the sending rules (the link is not
    // modelled then).
    size_t Read(uint8_t* out, size_t n);
    // The packets sent by nowNanos, oldest first; latencyNanos is the
    // timer's period (0: no timer).
    void TakeSent(uint64_t nowNanos, uint64_t latencyNanos, size_t packetData,
                  std::vector<SentPacket>* out);
    // Purged: nothing waits, the timer restarts at nanos.
    void Clear(uint64_t nanos);

private:
    struct Mark {
        uint64_t sequence;  // bytes made before the mark, counted since the start
        uint64_t nanos;
    };
    void Pop(size_t count);

    std::deque<uint8_t> bytes_;
    std::deque<uint64_t> times_;
    std::deque<Mark> marks_;
    uint64_t taken_ = 0;  // bytes handed out so far: the sequence number of the front
    uint64_t lastSent_ = 0;
};

}  // namespace lp3::sim
