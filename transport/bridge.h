// The bridge: what the component needs of the probe's USB bridge, and
// nothing more. One object per probe block, made when the probe is opened
// and destroyed when it is closed; the block owns it through a
// std::unique_ptr. Backends: the vendor's D2XX library and libftdi1
// (transport/, registered in backend_select.h), the virtual probe in
// process (sim/), the test doubles (tests/support/); a new one starts from
// the null bridge (transport/null_bridge.h).
//
// Every member answers a BridgeStatus. A backend maps its own library's
// failures onto these and never lets a library status or an exception out.
// The component tests for kOk only, except where a member's contract names
// another outcome.
#pragma once

#include <cstdint>
#include <span>

namespace lp3 {

struct TimeSource;

enum class BridgeStatus : uint8_t {
    kOk,
    kFailed,    // the library refused the call, or a read or write was short
    kTimedOut,  // Receive: fewer bytes than asked had come by the deadline
    kTooMany,   // Receive: more bytes than asked are waiting
    kNoCount,   // Receive: the receive queue could not be asked
};

// One attached device of the bridge maker, as the bus lists it.
struct BridgeListing {
    uint32_t id;           // vendor identifier << 16 | product identifier
    char serial[17];       // at most 16 characters, NUL-terminated
    char description[65];  // at most 64 characters, NUL-terminated
    // Non-null while this process already holds the device open: Open then
    // takes it as it is. The value identifies the device, as Device() does.
    const void* held;
};

enum class OpenBy : uint8_t { kSerial, kDescription };

enum class BridgeMode : uint8_t {
    kReset,  // every line an input, the MPSSE engine off
    // The MPSSE engine on with every line an input: the pin commands set the
    // directions afterwards, so nothing is driven before the board says so.
    kMpsse,
};

class Bridge {
public:
    virtual ~Bridge() = default;
    Bridge() = default;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Enumeration. Count first: it sizes the list. List fills at most
    // listings.size() entries and answers in *listed how many it filled;
    // the list may have changed since it was counted.
    [[nodiscard]] virtual BridgeStatus CountDevices(uint32_t* count) = 0;
    [[nodiscard]] virtual BridgeStatus ListDevices(std::span<BridgeListing> listings,
                                                   uint32_t* listed) = 0;

    // Opens a listed device: by the serial key or by the description key,
    // as `by` says. A listing whose `held` is set is taken without opening
    // anything. At most one device is open at a time.
    [[nodiscard]] virtual BridgeStatus Open(const BridgeListing& listing, OpenBy by,
                                            const char* key) = 0;
    // The open device's identity (stable while it is open), nullptr when
    // none is open. Two objects that hold the same device answer the same.
    [[nodiscard]] virtual const void* Device() const = 0;
    // Closes the open device; afterwards no device is open, whatever the
    // answer. Destroying the object does not close it: a device another
    // probe block holds is let go that way.
    [[nodiscard]] virtual BridgeStatus Close() = 0;
    // Drops the device off the bus so that it enumerates afresh; the
    // caller closes the device right after.
    virtual void CyclePort() = 0;

    // The set-up steps, in the order the opener takes them: Reset,
    // IsHighSpeed, HasHighByte, (drain what waits), Configure,
    // SetMode(kReset), SetMode(kMpsse).
    [[nodiscard]] virtual BridgeStatus Reset() = 0;
    // True for the high-speed dual- and quad-channel bridges.
    [[nodiscard]] virtual BridgeStatus IsHighSpeed(bool* highSpeed) = 0;
    // False for a channel without high-byte lines (the quad bridge's MPSSE
    // channels), which must never be sent the high-byte commands. Asked
    // after IsHighSpeed; answers from what that learnt, without a call of
    // its own. Doubles that stand for a dual bridge keep this answer.
    [[nodiscard]] virtual BridgeStatus HasHighByte(bool* present) {
        *present = true;
        return BridgeStatus::kOk;
    }
    // USB transfer sizes of 64 KiB (the vendor's library takes a multiple
    // of 64 bytes up to 64 KiB), no event or error characters, a write timeout of
    // 5 s and no read timeout, a 1 ms latency timer, RTS/CTS flow control.
    [[nodiscard]] virtual BridgeStatus Configure() = 0;
    [[nodiscard]] virtual BridgeStatus SetMode(BridgeMode mode) = 0;

    // Writes all of bytes; *put says how many went. A short write is a
    // failure even when the library answered success.
    [[nodiscard]] virtual BridgeStatus Write(std::span<const uint8_t> bytes, uint32_t* put) = 0;
    // Bytes received and not yet read; returns at once from the vendor's
    // driver, which reads the bus all the time. A library that reads the bus
    // only when asked (libftdi1) makes a USB read for it, which waits out
    // the bridge's latency timer when nothing has come.
    [[nodiscard]] virtual BridgeStatus Waiting(uint32_t* count) = 0;
    // Those of them known without a USB transfer; returns at once. By
    // default (the vendor's driver) the same as Waiting; a library that
    // reads the bus only when asked answers what it already took off it.
    [[nodiscard]] virtual BridgeStatus Buffered(uint32_t* count) { return Waiting(count); }
    // Reads bytes already waiting (no more than Waiting answered); returns
    // at once. *got says how many came; fewer than into.size() is a failure.
    [[nodiscard]] virtual BridgeStatus Read(std::span<uint8_t> into, uint32_t* got) = 0;
    // Waits until exactly into.size() bytes have come, at most limitMicros
    // on the bridge's time base, and reads them. kTimedOut when fewer came
    // by then and kTooMany when more are waiting: nothing is read in either
    // case. kNoCount when the queue cannot be asked, kFailed when the read
    // fails or is short. The clock is read only while the wait actually
    // waits: an answer that is already there costs one look at the queue
    // and the read. A backend asks its USB library for no more than the
    // bytes still missing, so that an answer that is ready costs one USB
    // read. Backends that can only look at a queue use ReceiveByPolling.
    [[nodiscard]] virtual BridgeStatus Receive(std::span<uint8_t> into, uint32_t limitMicros) = 0;
    // The oldest answer while a newer one may already be arriving behind
    // it: waits until at least into.size() bytes have come, at most
    // limitMicros on `time`, and reads the first into.size(). kTimedOut when
    // fewer came by then (nothing is read), kNoCount when the queue cannot
    // be asked, kFailed when the read fails or is short. By default it looks
    // at the queue as AwaitWaiting does; a backend whose looks cost USB
    // reads asks for exactly the bytes still missing instead.
    [[nodiscard]] virtual BridgeStatus ReceiveFirst(std::span<uint8_t> into, const TimeSource& time,
                                                    uint32_t limitMicros);
};

// Looks at the receive queue until at least `size` bytes wait or
// limitMicros have passed since the first look; the count seen last goes to
// *waiting. An answer already there costs that one look and no clock read.
// Otherwise the wait sleeps between looks, briefly at first and up to the
// latency timer's period, never past the limit: an answer that is not there
// is at least a USB transfer away, and looking without pause would only spin
// the host's core. False when a look fails.
[[nodiscard]] bool AwaitWaiting(Bridge& bridge, const TimeSource& time, uint32_t size,
                                uint32_t limitMicros, uint32_t* waiting);

// Receive for backends that only offer Waiting and Read, waiting as
// AwaitWaiting does.
[[nodiscard]] BridgeStatus ReceiveByPolling(Bridge& bridge, const TimeSource& time,
                                            std::span<uint8_t> into, uint32_t limitMicros);

}  // namespace lp3
