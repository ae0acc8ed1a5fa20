// Building blocks of the scans beyond those in engine/scan.h: data clocking,
// the split of a scan's bits, word layouts, the common preparation of a
// scan, delayed TDO samples and the unpacking of a capture.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "engine/mpsse.h"
#include "queue/delivery.h"

namespace lp3 {

// bytes whole data bytes (0x19/0x39), then bits (0..7) bits of the next data
// byte (0x1B/0x3B); with capture one descriptor per command. Both 0 fails.
[[nodiscard]] int32_t ClockDataBits(JSC_Handle* handle, uint32_t bytes, uint8_t bits,
                                    const mpsse::ByteSource& data, uint8_t capture);

// How a scan's bits are clocked: whole bytes, remaining bits, and the bit
// that goes out with TMS (1 when the last data bit does not).
struct ScanSplit {
    uint32_t bytes;
    uint8_t bits;
    uint8_t last;
};
ScanSplit SplitScanBits(uint32_t bitCount, bool lastWithTms, const mpsse::ByteSource& data);

// Where a stream takes the caller's data. A repetition is built with
// placeholders and filled only once all of it fits, so that a request that
// is refused has read no caller word.
struct DataSlots {
    uint32_t bytesAt;  // the byte command's first data byte
    uint32_t bytes;
    uint32_t bitsAt;  // the bit command's data byte
    uint8_t bits;
    uint32_t exitAt;  // the exit bit's TMS command
    bool exitCarriesData;
};
// The data commands of a split, with placeholder data; remembers where the
// data goes. exitAt is left to the caller.
[[nodiscard]] int32_t EmitDataSlots(JSC_Handle* handle, const ScanSplit& split, bool lastWithTms,
                                    uint8_t capture, DataSlots* slots);
// Puts the data of source into a stream built with EmitDataSlots.
void FillScanData(JSC_Handle* handle, const DataSlots& slots, const mpsse::ByteSource& source);

// Caller words of 2 or 4 bytes, least significant byte first.
inline uint8_t GetWordByte(const void* words, uint8_t wordBytes, uint32_t index) {
    return mpsse::ByteAt(mpsse::WordBytes(words, wordBytes), index);
}
// Sets one byte and keeps the rest of its word.
void SetWordByte(void* words, uint8_t wordBytes, uint32_t index, uint8_t value);
// Stores count bytes into words; every word touched is cleared first, so the
// bytes of the last word beyond count are 0.
void StoreWordBytes(void* words, uint8_t wordBytes, const uint8_t* bytes, uint32_t count);

// Shift-IR/Exit1-IR for register 1, Shift-DR/Exit1-DR for 2; others JSC_ERR_BAD_ARGUMENT.
[[nodiscard]] int32_t RegisterStates(const JSC_ScanRoute* route, uint32_t* shiftState,
                                     uint32_t* exit1State);
// Bytes per caller word for the word sizes data scans accept (3, 4), else 0.
uint8_t DataWordBytes(const JSC_ScanRoute* route);
// A data pointer moved by words words of the route's size.
const void* AdvanceWords(const JSC_ScanRoute* route, const void* data, uint32_t words);
void* AdvanceWords(const JSC_ScanRoute* route, void* data, uint32_t words);

// What every scan resolves before building.
struct ScanPlan {
    uint32_t idle;       // I
    uint32_t delay;      // D
    uint32_t preamble;   // P
    uint32_t postamble;  // Q
    uint32_t shiftState;
    uint32_t exit1State;
    uint8_t wordBytes;  // 0 for scans without caller data
};
// Validates the route and request and resolves the plan. dataWords: the scan
// shifts caller words (word size 3 or 4 and outData required). Every bit
// count is taken: a scan that does not fit one transfer goes in pieces.
[[nodiscard]] int32_t PlanScan(const JSC_Handle* handle, const JSC_ScanRoute* route,
                               const JSC_ScanRequest* request, bool dataWords, ScanPlan* plan);
// Idle clocks in an Exit1 state would move the TAP on: JSC_ERR_BAD_ARGUMENT for a route
// that ends there with an idle count. Every move and scan that clocks its
// idle count in its end state checks it.
[[nodiscard]] int32_t CheckIdleInEndState(const JSC_ScanRoute* route, uint32_t idle);
// The caller's words a request implies: WordsForBits(bitCount) words per
// repetition, for the out words once when they repeat. JSC_ERR_BAD_ARGUMENT when that
// extent cannot lie in the address space. usesIn: the scan stores into
// inData.
[[nodiscard]] int32_t CheckRequestExtent(const JSC_ScanRoute* route, const JSC_ScanRequest* request,
                                         bool usesIn);

// The parts of a scan around its data: the head up to the first data bit
// (path in, preamble), the tail after the last (postamble, exit bit with
// exitTdi, path to the end state, idle; exitAt takes where the exit bit's
// command lies), and what closes a piece of a long scan before the next.
struct ScanShape {
    int32_t (*head)(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan);
    int32_t (*tail)(JSC_Handle* handle, const JSC_ScanRoute* route, const ScanPlan& plan,
                    uint8_t exitTdi, uint32_t* exitAt);
    int32_t (*pieceEnd)(JSC_Handle* handle, const ScanPlan& plan);  // nullptr: nothing
    bool capture;
};

// A fault sample taken while the TAP is in tapState, where the board wires
// fault inputs or a presence status; nothing otherwise.
[[nodiscard]] int32_t QueueClosingSample(JSC_Handle* handle, uint32_t tapState);
// Checks every pin sample of the queue's last answer: the fault inputs and
// the target's presence they show, in the order they were taken. A fault
// leaves the tracked TAP state unknown: with the cable cut or the target
// gone the TAP did not follow the clocks, and the next move starts with a
// reset.
[[nodiscard]] int32_t CheckReplySamples(JSC_Handle* handle);
// Sends a built stream behind what is staged and reads its answer, the end
// state recorded first; after a failed write or answer the state is
// unknown. JSC_ERR_PROBE_OUT_OF_STEP with the stream dropped while the probe is out of step.
[[nodiscard]] int32_t ExchangeRepetition(JSC_Handle* handle, uint32_t endState, uint32_t bitCount,
                                         const QueueMark& mark);
// Checks that the last answer is a capture's: a pin sample first when
// opensWithSample, one at its end at most, and between them byte runs and
// bit commands of 1..8; *samples takes how many samples its data hold.
[[nodiscard]] int32_t CheckCaptureShape(const CommandQueue& q, bool opensWithSample,
                                        uint64_t* samples);

// A stream may go out only while the bridge has its lines and clock: after
// a resynchronisation that failed, or whose restore write failed, it would
// shift undriven lines and read the pull-ups as data. What was built since
// the mark is then dropped and the scan fails, until a refinement
// resynchronises and restores the bridge.
[[nodiscard]] int32_t CheckInStep(JSC_Handle* handle, const QueueMark& mark);

// Builds one repetition's stream with placeholder data behind what is
// staged and ends it with send-immediate; only once all of it fits is the
// caller's data filled in. A stream too long to go behind the staged bytes
// sends those first and is built again; *tooLong tells a stream that does
// not fit one transfer at all, which the caller sends in pieces (nothing of
// it is left in the queue then). A failed build leaves nothing behind and
// has read no caller word. *mark is where the stream begins.
using RepetitionBuilder = int32_t (*)(JSC_Handle* handle, const JSC_ScanRoute* route,
                                      const ScanPlan& plan, uint32_t bitCount, DataSlots* slots);
[[nodiscard]] int32_t BuildRepetition(JSC_Handle* handle, RepetitionBuilder build,
                                      const JSC_ScanRoute* route, const ScanPlan& plan,
                                      uint32_t bitCount, const mpsse::ByteSource& source,
                                      QueueMark* mark, bool* tooLong);

// reads TDO samples with TDI high, then plain clocks with TDI high. The
// samples go in the fewest bytes: bit commands of up to 8, or a byte
// command and the rest when that is shorter.
[[nodiscard]] int32_t ClockDelayedReads(JSC_Handle* handle, uint32_t reads, uint32_t plain);

// Checks the queue's last answer against a capture of bitCount bits with
// delay samples to drop: it opens with a pin sample, and its data
// descriptors are byte runs and bit commands of 1..8 that together hold at
// least bitCount + delay samples; then delivers them into the sink. JSC_ERR_BAD_ARGUMENT
// when the answer does not match.
[[nodiscard]] int32_t DeliverCapture(JSC_Handle* handle, uint32_t bitCount, uint32_t delay,
                                     CaptureSink& sink);
// DeliverCapture into inData, words of wordBytes, the capture complete.
[[nodiscard]] int32_t UnpackScanReply(JSC_Handle* handle, void* inData, uint8_t wordBytes,
                                      uint32_t bitCount, uint32_t delay);
// One repetition of a capture, its out data taken from source, its capture
// going to sink: built, filled once it fits, exchanged and checked, in
// pieces when it does not fit one transfer. The sink is finished on
// success.
[[nodiscard]] int32_t CaptureRepetition(JSC_Handle* handle, const JSC_ScanRoute* route,
                                        const ScanPlan& plan, uint32_t bitCount,
                                        const mpsse::ByteSource& source, CaptureSink& sink);

}  // namespace lp3
