// The command, staging and reply buffers and the read-back queue: streams of
// all handles on one probe gather in the block's staging buffer and go to
// the bridge in one write; replies are awaited against a deadline.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "transport/probe.h"

namespace lp3 {

// Read-back descriptor kinds (bits 31..30); the length is in bits 29..0.
inline constexpr uint32_t RB_END = 0x00000000;
inline constexpr uint32_t RB_FIXED = 0x40000000;  // non-data reply of fixed size
inline constexpr uint32_t RB_BYTES = 0x80000000;  // whole bytes of scan data
inline constexpr uint32_t RB_BITS = 0xC0000000;   // 1..8 bits returned in one byte
inline constexpr uint32_t RB_KIND_MASK = 0xC0000000;
inline constexpr uint32_t RB_LENGTH_MASK = 0x3FFFFFFF;

inline constexpr uint32_t kShortExchangeMicros = 1000000;

// Whether the probe may be driven by a scan, a move or a pin write: -156
// when it is closed, -116 before a bring-up has driven its lines, -155 while
// it is out of step; else 0. The handle has a block.
[[nodiscard]] int32_t CheckProbeReady(const JSC_Handle* handle);

// Moves cmdBuf into the staging buffer, writing the staged bytes first when
// they would overflow, and writes everything when sendNow is set. A stream
// sent at once that expects an answer (rbExpected > 0) goes out only to an
// empty receive queue: bytes waiting there put the probe out of step, are
// drained, and the stream is dropped with nothing sent (-150).
[[nodiscard]] int32_t FlushCommands(JSC_Handle* handle, bool sendNow);
// Waits until exactly rbExpected bytes are waiting and reads them.
[[nodiscard]] int32_t ReadReplies(JSC_Handle* handle, uint32_t limitMicros);
int64_t ReplyTimeout(const JSC_Handle* handle, uint32_t bits);
void ResetReadBack(JSC_Handle* handle, bool clear);
[[nodiscard]] int32_t PushReadBack(JSC_Handle* handle, uint32_t kind, uint32_t length);
[[nodiscard]] int32_t PopReadBack(JSC_Handle* handle, uint32_t* kind, uint32_t* length);
// Drops the first shift (0..24) bits of a little-endian bit stream; reads
// count + 4 bytes.
[[nodiscard]] int32_t ShiftReplyBits(uint8_t* bytes, uint32_t count, uint32_t shift);

// Writes bytes straight to the bridge, bypassing the staging buffer (the
// clock commands, the SWJ stream). -154 when the write fails or is short;
// -155 with nothing sent while the probe is out of step: the bridge may hold
// a command a cut write left, and would take these bytes for its rest.
[[nodiscard]] int32_t WriteDirect(JSC_Handle* handle, const uint8_t* bytes, uint32_t count);
// The same without the out-of-step refusal, for the restore that follows a
// resynchronisation: the bridge has just entered MPSSE afresh.
[[nodiscard]] int32_t WriteDirectAfterResync(JSC_Handle* handle, const uint8_t* bytes,
                                             uint32_t count);

// Reads whatever waits in the receive queue away, one reply buffer at a
// time.
[[nodiscard]] int32_t DrainReplies(JSC_Handle* handle);

// A write that fails or is short, an answer that does not come as
// announced (too few or too many bytes by the deadline, a failed queue
// count, a failed or short read), and bytes waiting before an exchange is
// sent put the probe out of step: the rest may still be in the bridge or on
// its way. Until a complete resynchronisation no scan, move, pin read or
// direct write runs.

}  // namespace lp3
