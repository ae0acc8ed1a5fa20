// The probe's latch, status banks, its own view of the TAP state and the
// power-loss indicator, reached through ALTERNATE_IO and the EMU lines.
#pragma once

#include <cstdint>

#include "core/handle.h"

namespace lp3 {

[[nodiscard]] int32_t SensePowerLoss(JSC_Handle* handle, uint8_t* present, uint8_t* active);
[[nodiscard]] int32_t PulsePowerLossReset(JSC_Handle* handle, uint8_t* done);
[[nodiscard]] int32_t WriteLatch(JSC_Handle* handle, uint32_t signal, uint8_t value);
// selector: bits 0..15 the status signal, bits 16..17 the bank.
[[nodiscard]] int32_t ReadStatusBank(JSC_Handle* handle, uint32_t selector, uint8_t* value);
[[nodiscard]] int32_t ReadProbeTapState(JSC_Handle* handle);

// ReadStatusBank and ReadProbeTapState split around their exchange, so that
// a caller may send several readings in one transfer: queue each (its lines
// go back to the target functions in the same stream), write the batch and
// read its answers (ExchangeWithSamples), then take each with the status
// of that exchange. A reading not queued (no ALTERNATE_IO) takes nothing,
// and a take answers what the queueing or the exchange failed with first.
struct BankRead {
    bool queued = false;
    int32_t status = 0;
    uint32_t signal = 0;
    uint32_t part = 0;  // where the bank's answer stands in the reply
};
struct TapStateRead {
    bool queued = false;
    int32_t status = 0;
    uint32_t parts[4] = {};  // banks 0 to 3
};
[[nodiscard]] int32_t QueueStatusBank(JSC_Handle* handle, uint32_t selector, BankRead* read);
[[nodiscard]] int32_t TakeStatusBank(JSC_Handle* handle, const BankRead& read, int32_t exchanged,
                                     uint8_t* value);
[[nodiscard]] int32_t QueueProbeTapState(JSC_Handle* handle, TapStateRead* read);
// Sets the TAP state and the latch fields, from 0 readings after a failure.
[[nodiscard]] int32_t TakeProbeTapState(JSC_Handle* handle, const TapStateRead& read,
                                        int32_t exchanged);

// Probe TAP state of a 4-bit bank index, 0 for indices without a state.
uint32_t TapStateOfIndex(uint32_t index);

}  // namespace lp3
