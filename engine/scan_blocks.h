// Building blocks of the scans beyond those in engine/scan.h: data clocking,
// the split of a scan's bits, word layouts, the common preparation of a
// scan, delayed TDO samples and the unpacking of a capture.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "engine/mpsse.h"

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

// Shift-IR/Exit1-IR for register 1, Shift-DR/Exit1-DR for 2; others -122.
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
// shifts caller words (word size 3 or 4 and outData required). A bit count
// whose data alone cannot fit one stream is refused.
[[nodiscard]] int32_t PlanScan(const JSC_Handle* handle, const JSC_ScanRoute* route,
                               const JSC_ScanRequest* request, bool dataWords, ScanPlan* plan);
// The caller's words a request implies: WordsForBits(bitCount) words per
// repetition, for the out words once when they repeat. -122 when that
// extent cannot lie in the address space. usesIn: the scan stores into
// inData.
[[nodiscard]] int32_t CheckRequestExtent(const JSC_ScanRoute* route, const JSC_ScanRequest* request,
                                         bool usesIn);

// An empty command buffer and a cleared read-back queue for a repetition.
void BeginRepetition(JSC_Handle* handle);
// Ends the stream with send-immediate; -122 (and the stream is dropped) when
// it or its reply would not fit the handle's buffers.
[[nodiscard]] int32_t EndStream(JSC_Handle* handle);

// A stream may go out only while the bridge has its lines and clock: after
// a resynchronisation that failed, or whose restore write failed, it would
// shift undriven lines and read the pull-ups as data. The built stream is
// then discarded and the scan fails, until a refinement resynchronises and
// restores the bridge.
[[nodiscard]] int32_t CheckInStep(JSC_Handle* handle);
// Drops what a failed build left in the buffer and the queue.
void DiscardRepetition(JSC_Handle* handle);

// Builds one repetition's stream with placeholder data and ends it; only
// once all of it fits is the caller's data filled in. A failed build leaves
// nothing behind and has read no caller word.
using RepetitionBuilder = int32_t (*)(JSC_Handle* handle, const JSC_ScanRoute* route,
                                      const ScanPlan& plan, uint32_t bitCount, DataSlots* slots);
[[nodiscard]] int32_t BuildRepetition(JSC_Handle* handle, RepetitionBuilder build,
                                      const JSC_ScanRoute* route, const ScanPlan& plan,
                                      uint32_t bitCount, const mpsse::ByteSource& source);

// reads TDO samples with TDI high, in commands of at most 6 bits each with
// its descriptor, then plain clocks with TDI high.
[[nodiscard]] int32_t ClockDelayedReads(JSC_Handle* handle, uint32_t reads, uint32_t plain);
// Takes the capture apart after the pin bytes and drops delay bits at its
// front; *capture points at its (bitCount + 7) / 8 bytes in the reply buffer.
[[nodiscard]] int32_t UnpackCapture(JSC_Handle* handle, uint32_t bitCount, uint32_t delay,
                                    const uint8_t** capture);
// UnpackCapture, then the bytes stored into inData.
[[nodiscard]] int32_t UnpackScanReply(JSC_Handle* handle, void* inData, uint8_t wordBytes,
                                      uint32_t bitCount, uint32_t delay);
// One repetition of a capture, its out data taken from source: built,
// filled once it fits, exchanged and checked; *capture points at the
// captured bytes in the reply buffer, which nothing has stored yet.
[[nodiscard]] int32_t CaptureRepetition(JSC_Handle* handle, const JSC_ScanRoute* route,
                                        const ScanPlan& plan, uint32_t bitCount,
                                        const mpsse::ByteSource& source, const uint8_t** capture);

}  // namespace lp3
