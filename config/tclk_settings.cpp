// Test clock settings: program, frequencies, step counts and policies.
#include <cstring>

#include "config/loaders.h"
#include "config/parse.h"
#include "config/setting_reader.h"

namespace lp3 {

namespace {

constexpr uint32_t kProgramDefault = JSC_TCLK_PROGRAM_AUTOMATIC;
constexpr PackedFrequency kBeginningDefault = kFreqMinimum;
constexpr PackedFrequency kFrequencyDefault = kFreqLegacy;
constexpr PackedFrequency kReferenceDefault = kFreq2MHz;
constexpr uint32_t kAdvanceDefault = 12;
constexpr uint32_t kRetreatDefault = 8;
constexpr uint32_t kStepMin = 1;
constexpr uint32_t kStepMax = 63;
constexpr uint32_t kScanBitsDefault = 2048;
constexpr uint32_t kScanBitsMin = 256;
constexpr uint32_t kPathBitsMax = 524288;
constexpr uint32_t kScanBitsStep = 32;

constexpr const char* kProgramWords[] = {
    "nothing",  "external", "default", "reference", "specific", "automatic", "adaptive",
    "inverter", "superlow", "minimum", "legacy",    "exchange", "maximum",   nullptr};
constexpr int32_t kProgramValues[] = {JSC_TCLK_PROGRAM_NOTHING,  JSC_TCLK_PROGRAM_EXTERNAL,
                                      JSC_TCLK_PROGRAM_DEFAULT,  JSC_TCLK_PROGRAM_REFERENCE,
                                      JSC_TCLK_PROGRAM_SPECIFIC, JSC_TCLK_PROGRAM_AUTOMATIC,
                                      JSC_TCLK_PROGRAM_ADAPTIVE, JSC_TCLK_PROGRAM_INVERTER,
                                      JSC_TCLK_PROGRAM_SUPERLOW, JSC_TCLK_PROGRAM_MINIMUM,
                                      JSC_TCLK_PROGRAM_LEGACY,   JSC_TCLK_PROGRAM_EXCHANGE,
                                      JSC_TCLK_PROGRAM_MAXIMUM,  -1};
constexpr const char* kFrequencyWords[] = {"default",  "superlow", "minimum", "legacy",
                                           "exchange", "adaptive", "maximum", nullptr};
constexpr int32_t kFrequencyValues[] = {kFreqLegacy,   kFreqSuperLow, kFreqMinimum, kFreqLegacy,
                                        kFreqExchange, kFreqAdaptive, kFreqMaximum, -1};
constexpr const char* kReferenceWords[] = {"default", "1.0", "2.0", "4.0", "5.0", "10.0", nullptr};
constexpr int32_t kReferenceValues[] = {kFreq2MHz, kFreq1MHz,  kFreq2MHz, kFreq4MHz,
                                        kFreq5MHz, kFreq10MHz, -1};
constexpr const char* kTestModeWords[] = {"default", "nothing", "continue", "surrender", nullptr};
constexpr int32_t kTestModeValues[] = {0, 1, 2, 3, -1};
constexpr const char* kOverflowWords[] = {"default", "failure", "silent", nullptr};
constexpr int32_t kOverflowValues[] = {0, 1, 2, -1};
constexpr const char* kScanBitsWords[] = {"none", "default", "shortest", "longest", nullptr};
constexpr int32_t kScanBitsValues[] = {0, 2048, 256, 524288, -1};
constexpr const char* kPathSizeWords[] = {"default", "measure", nullptr};
constexpr int32_t kPathSizeValues[] = {0, 0, -1};

constexpr KeywordTable kProgram{kProgramWords, kProgramValues};
constexpr KeywordTable kFrequencies{kFrequencyWords, kFrequencyValues};
constexpr KeywordTable kReference{kReferenceWords, kReferenceValues};
constexpr KeywordTable kTestMode{kTestModeWords, kTestModeValues};
constexpr KeywordTable kOverflow{kOverflowWords, kOverflowValues};
constexpr KeywordTable kScanBits{kScanBitsWords, kScanBitsValues};
constexpr KeywordTable kPathSize{kPathSizeWords, kPathSizeValues};

// A keyword of the table or else a frequency text.
int32_t ReadFrequency(const HostReader& r, const char* key, const KeywordTable& table,
                      int32_t failure, PackedFrequency absentValue, PackedFrequency* field,
                      uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text, present);
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        *field = absentValue;
        return JSC_OK;
    }
    int32_t value = 0;
    if (LookupKeyword(text, table, &value)) {
        *field = static_cast<PackedFrequency>(value);
        return JSC_OK;
    }
    PackedFrequency parsed = kNoFrequency;
    if (ParseFrequency(text.length, text.data, &parsed)) {
        return failure;
    }
    *field = parsed;
    return JSC_OK;
}

int32_t ReadStep(const HostReader& r, const char* key, int32_t failure, uint32_t absentValue,
                 uint32_t* field, uint8_t* present) {
    FoundProperty found{};
    const int32_t status = FindProperty(r, key, &found);
    *present = found.present;
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        *field = absentValue;
        return JSC_OK;
    }
    uint32_t value = 0;
    if (GetPropertyU32(r, found.property, &value) != JSC_OK || value < kStepMin ||
        value > kStepMax) {
        return failure;
    }
    *field = value;
    return JSC_OK;
}

// "default" stands for 1, anything else is a boolean; absent keeps.
int32_t ReadEdge(const HostReader& r, const char* key, int32_t failure, uint8_t* field,
                 uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text, present);
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    if (TextAbbreviates(text, "default")) {
        *field = 1;
        return JSC_OK;
    }
    uint8_t value = 0;
    if (GetPropertyBool(r, found.property, &value) != JSC_OK) {
        return failure;
    }
    *field = value;
    return JSC_OK;
}

int32_t ReadScanBits(const HostReader& r, TclkSettings* s) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, "ORBEX.TCLK_SCAN_BITS", &found, &text, &s->scanBitsPresent);
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        s->scanBits = kScanBitsDefault;
        s->scanBitsGiven = 0;
        return JSC_OK;
    }
    int32_t keyword = 0;
    uint32_t value = 0;
    if (LookupKeyword(text, kScanBits, &keyword)) {
        value = static_cast<uint32_t>(keyword);
    } else if (GetPropertyU32(r, found.property, &value) != JSC_OK) {
        return JSC_ERR_BAD_SETTING;
    } else if (value < kScanBitsMin || value > kPathBitsMax) {
        return JSC_ERR_TCLK_SCAN_BITS;
    }
    s->scanBits = value - value % kScanBitsStep;
    s->scanBitsGiven = 1;
    return JSC_OK;
}

int32_t ReadPathSize(const HostReader& r, const char* key, int32_t failure, uint32_t* size,
                     uint8_t* given, uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text, present);
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    int32_t keyword = 0;
    if (LookupKeyword(text, kPathSize, &keyword)) {
        *size = 0;
        *given = 0;
        return JSC_OK;
    }
    uint32_t value = 0;
    if (GetPropertyU32(r, found.property, &value) != JSC_OK) {
        return JSC_ERR_BAD_SETTING;
    }
    if (value > kPathBitsMax) {
        return failure;
    }
    *size = value;
    *given = 1;
    return JSC_OK;
}

int32_t ReadProgramAndFrequencies(const HostReader& r, TclkSettings* s) {
    int32_t status = ReadKeywordKey(r, "ORBEX.TCLK_PROGRAM", kProgram, JSC_ERR_TCLK_PROGRAM,
                                    kProgramDefault, &s->program, &s->programPresent);
    if (status == JSC_OK) {
        status = ReadFrequency(r, "ORBEX.TCLK_BEGINNING", kFrequencies, JSC_ERR_TCLK_BEGINNING,
                               kBeginningDefault, &s->beginning, &s->beginningPresent);
    }
    if (status == JSC_OK) {
        status = ReadFrequency(r, "ORBEX.TCLK_FREQUENCY", kFrequencies, JSC_ERR_TCLK_FREQUENCY,
                               kFrequencyDefault, &s->frequency, &s->frequencyPresent);
    }
    return status;
}

int32_t ReadSteps(const HostReader& r, TclkSettings* s) {
    int32_t status = ReadStep(r, "ORBEX.TCLK_ADVANCE", JSC_ERR_TCLK_ADVANCE, kAdvanceDefault,
                              &s->advance, &s->advancePresent);
    if (status == JSC_OK) {
        status = ReadStep(r, "ORBEX.TCLK_RETREAT", JSC_ERR_TCLK_RETREAT, kRetreatDefault,
                          &s->retreat, &s->retreatPresent);
    }
    return status;
}

int32_t ReadPolicies(const HostReader& r, TclkSettings* s) {
    int32_t status = ReadKeywordKey(r, "ORBEX.TCLK_TESTMODE", kTestMode, JSC_ERR_TCLK_TESTMODE, 0,
                                    &s->testMode, &s->testModePresent);
    if (status == JSC_OK) {
        status = ReadKeywordKey(r, "ORBEX.TCLK_OVERFLOW", kOverflow, JSC_ERR_TCLK_OVERFLOW, 0,
                                &s->overflow, &s->overflowPresent);
    }
    if (status == JSC_OK) {
        status = ReadFrequency(r, "ORBEX.TCLK_REFERENCE", kReference, JSC_ERR_TCLK_REFERENCE,
                               kReferenceDefault, &s->reference, &s->referencePresent);
    }
    if (status == JSC_OK) {
        status = ReadEdge(r, "ORBEX.TCLK_INITIAL", JSC_ERR_TCLK_INITIAL, &s->initial,
                          &s->initialPresent);
    }
    if (status == JSC_OK) {
        status = ReadEdge(r, "ORBEX.TCLK_TERMINAL", JSC_ERR_TCLK_TERMINAL, &s->terminal,
                          &s->terminalPresent);
    }
    return status;
}

// A specific program without its own beginning starts no faster than it runs.
void LimitBeginning(TclkSettings* s) {
    if (s->beginningPresent == 0 && s->program == JSC_TCLK_PROGRAM_SPECIFIC &&
        FrequencyLess(s->frequency, s->beginning)) {
        s->beginning = s->frequency;
    }
}

int32_t ReadSizes(const HostReader& r, TclkSettings* s) {
    int32_t status = ReadScanBits(r, s);
    if (status == JSC_OK) {
        status = ReadPathSize(r, "ORBEX.TCLK_PATH_IRSIZE", JSC_ERR_TCLK_PATH_IRSIZE, &s->irSize,
                              &s->irSizeGiven, &s->irSizePresent);
    }
    if (status == JSC_OK) {
        status = ReadPathSize(r, "ORBEX.TCLK_PATH_DRSIZE", JSC_ERR_TCLK_PATH_DRSIZE, &s->drSize,
                              &s->drSizeGiven, &s->drSizePresent);
    }
    return status;
}

int32_t ReadTclk(const HostReader& r, TclkSettings* record) {
    int32_t status = ReadProgramAndFrequencies(r, record);
    if (status == JSC_OK) {
        status = ReadSteps(r, record);
    }
    if (status == JSC_OK) {
        status = ReadPolicies(r, record);
    }
    if (status != JSC_OK) {
        return status;
    }
    LimitBeginning(record);
    return ReadSizes(r, record);
}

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

int32_t LoadTclkSettings(void* ctx, const JSC_HostPropertyInterface* host, TclkSettings* record) {
    return ReadGroup(ctx, host, record, ReadTclk);
}

}  // namespace lp3
