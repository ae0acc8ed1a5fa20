// The probe block's deferred captures: the captures queued whose words are
// filled only once their batch has been answered and checked, grouped by
// the batch that carries them (the batches in flight, oldest first, then
// the one being built), the failure kept since the last synchronisation,
// and the counts a synchronisation answers. A plain record;
// engine/deferred.h has the functions that work on it.
#pragma once

#include <cstdint>

#include "core/command_queue.h"

namespace lp3 {

// Expected answers one deferred batch may hold: the queue's table holds
// those of every batch in flight and of the one being built.
inline constexpr uint32_t kDeferredBatchExpects = kQueueExpects / (kQueueFlights + 1);
inline constexpr uint32_t kDeferredBatches = kQueueFlights + 1;
// Every capture takes at least a pin sample and one data answer of the
// queue's table; the one write-back whose check is still to come may take
// none.
inline constexpr uint32_t kDeferredCaptures = kQueueExpects / 2 + 1;

enum class DeferredKind : uint8_t {
    kCapture,    // the capture goes to the host's words
    kHold,       // a read whose value is held aside for its write-back
    kWriteBack,  // a write-back's check: once it passes, the held value goes to the words
};

// One capture waiting for its batch's answer: where its words go, and how
// many of the batch's answers are its own (its samples and data).
struct DeferredCapture {
    void* words;
    uint32_t bitCount;
    uint16_t expects;
    uint8_t wordBytes;
    uint8_t delay;
    DeferredKind kind;
};

// One batch: its captures in the ring from `first` on.
struct DeferredBatch {
    uint32_t first;
    uint32_t count;
};

struct DeferredCaptures {
    // Captures queued since the last synchronisation, and of them those whose
    // words were filled.
    uint32_t queued;
    uint32_t delivered;
    // The first failure met since the last synchronisation, 0 for none.
    int32_t failure;
    // The batches in flight, oldest first, then the one being built (always
    // there while captures are queued: batchCount counts it).
    DeferredBatch batches[kDeferredBatches];
    uint32_t batchCount;
    DeferredCapture ring[kDeferredCaptures];
    // The value of the read a write-back is restoring, held until the
    // write-back is checked.
    uint8_t held[kQueueBytes];
    uint32_t heldBytes;
};

}  // namespace lp3
