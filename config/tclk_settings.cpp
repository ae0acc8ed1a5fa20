// Test clock settings: program, frequencies, step counts and policies.
#include <cstring>

#include "config/loaders.h"

namespace lp3 {

namespace {
constexpr uint32_t kProgramDefault = 5;                // "automatic"
constexpr PackedFrequency kBeginningDefault = 0xFF00;  // 0.5 MHz
constexpr PackedFrequency kFrequencyDefault = 0x0313;  // 10.375 MHz
constexpr PackedFrequency kReferenceDefault = 0x0100;  // 2 MHz
constexpr uint32_t kAdvanceDefault = 12;
constexpr uint32_t kRetreatDefault = 8;
constexpr uint32_t kScanBitsDefault = 2048;
}  // namespace

void InitTclkSettings(TclkSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->program = kProgramDefault;
    record->beginning = kBeginningDefault;
    record->frequency = kFrequencyDefault;
    record->advance = kAdvanceDefault;
    record->retreat = kRetreatDefault;
    record->overflow = 1;
    record->reference = kReferenceDefault;
    record->initial = 1;
    record->terminal = 1;
    record->scanBits = kScanBitsDefault;
}

}  // namespace lp3
