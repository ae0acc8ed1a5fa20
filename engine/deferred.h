// Deferred captures: captures whose commands join a batch of many, so that
// a run of them costs one transfer each way per batch instead of per
// capture. A batch goes out when it is full (command bytes of one
// transfer, expected answers, answer bytes); two batches may be in flight,
// as with the pieces of a long scan. Each batch ends with a mark the bridge
// answers with two known bytes, so that an answer with bytes lost on the
// way is found in the batch it struck, not in a later one. Each capture
// keeps the pin samples around its data; a batch's captures are delivered
// into the host's words only once its answer has come whole and every
// sample in it is checked. The first failure is kept until the next
// synchronisation answers it.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

// Deferred captures were queued on the probe since the last
// synchronisation, or a failure is kept for it.
[[nodiscard]] bool DeferredPending(const ProbeBlock& block);
// The queue's batches are deferred batches: the one being built is written
// only when full or by a synchronisation, and writing it adds the mark.
[[nodiscard]] bool DeferredOpen(const ProbeBlock& block);

// Writes the batch being built as a deferred batch (reading the oldest
// answer first when two are in flight). Nothing when it is empty.
[[nodiscard]] int32_t WriteDeferredBatch(JSC_Handle* handle);
// Writes what is queued and takes every answer in flight, as a
// synchronisation does, without answering its counts: afterwards no batch
// is open. A failure is kept (and answered).
[[nodiscard]] int32_t SettleDeferred(JSC_Handle* handle);
// Drops the pending captures without filling their words: the answers in
// flight are read away, what was not written is dropped, and the counts and
// the kept failure are forgotten.
void AbandonDeferred(JSC_Handle* handle);

// The extension's entry points.
int32_t JSC_CALL DeferScanInOut(JSC_Handle* handle, const JSC_ScanRoute* route,
                                const JSC_ScanRequest* request);
int32_t JSC_CALL DeferScanInRestore(JSC_Handle* handle, const JSC_ScanRoute* route,
                                    const JSC_ScanRequest* request);
int32_t JSC_CALL SyncDeferred(JSC_Handle* handle, uint32_t* delivered);

// RunTestClocks while a deferred batch is open: its clocks join the batch,
// which goes out first when they would not fit behind it.
int32_t JSC_CALL RunTestClocksDeferred(JSC_Handle* handle, uint32_t count);

}  // namespace lp3
