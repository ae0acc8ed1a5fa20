// IEEE 1149.7 adapter (DTS) and target (TS) settings.
#include <cstring>

#include "config/loaders.h"
#include "config/parse.h"
#include "config/setting_reader.h"

namespace lp3 {

namespace {

constexpr uint32_t kDtsFlushDefault = 64;
constexpr uint32_t kTsFlushInitial = 16384;
constexpr uint32_t kTsFlushDefault = 2048;
constexpr PackedFrequency kDtsFrequencyDefault = kFreqDot7;
constexpr uint32_t kTypeAutomatic = 1;
constexpr int32_t kFallingEdge = 2;
constexpr uint8_t kCidMax = 15;
constexpr uint8_t kReadyDelayMax = 3;
constexpr uint32_t kPinWidthOnlyTwo = 2;

constexpr const char* kUsageWords[] = {"default", "nothing", "ignore", "enable", nullptr};
constexpr int32_t kUsageValues[] = {1, 1, 2, 3, -1};
constexpr const char* kTypeWords[] = {"automatic", "double_decker", "single_decker",
                                      "vynlite3",  "vynpro1",       "vynpro2",
                                      "vynmid",    "vynmini",       nullptr};
constexpr int32_t kTypeValues[] = {1, 2, 3, 4, 5, 6, 7, 8, -1};
constexpr const char* kProgramWords[] = {"default",     "emulator",     "ts_tclko",     "ts_tclkr",
                                         "ts_adaptive", "dts_specific", "dts_adaptive", nullptr};
constexpr int32_t kProgramValues[] = {1, 1, 2, 3, 4, 5, 6, -1};
constexpr const char* kFrequencyWords[] = {"default",  "superlow", "minimum", "legacy",
                                           "exchange", "adaptive", "maximum", nullptr};
constexpr int32_t kFrequencyValues[] = {kFreqLegacy,   kFreqSuperLow, kFreqMinimum, kFreqLegacy,
                                        kFreqExchange, kFreqAdaptive, kFreqMaximum, -1};
constexpr const char* kEdgeWords[] = {"default", "rise", "fall", nullptr};
constexpr int32_t kEdgeInValues[] = {1, 1, 2, -1};
constexpr int32_t kEdgeOutValues[] = {2, 1, 2, -1};
constexpr const char* kTopologyWords[] = {"default", "single", "series",    "star2",
                                          "star4",   "mixed",  "automatic", nullptr};
constexpr int32_t kTopologyValues[] = {1, 1, 2, 3, 4, 5, 6, -1};
constexpr const char* kPinWidthWords[] = {"default", "all_four", "only_two", nullptr};
constexpr int32_t kPinWidthValues[] = {1, 1, 2, -1};
constexpr const char* kFormatWords[] = {"default", "jscan0", "jscan1", "jscan2", "jscan3",
                                        "mscan",   "oscan0", "oscan1", "oscan2", "oscan3",
                                        "oscan4",  "oscan5", "oscan6", "oscan7", "sscan0",
                                        "sscan1",  "sscan2", "sscan3", nullptr};
constexpr int32_t kFormatValues[] = {1,  1,  2,  3,  4,  5,  6,  7,  8, 9,
                                     10, 11, 12, 13, 14, 15, 16, 17, -1};
constexpr const char* kClkWidthWords[] = {"default", "0.5", "1.0", "1.5", "2.0", nullptr};
constexpr int32_t kClkWidthValues[] = {1, 1, 2, 3, 4, -1};

constexpr KeywordTable kUsage{kUsageWords, kUsageValues};
constexpr KeywordTable kType{kTypeWords, kTypeValues};
constexpr KeywordTable kProgram{kProgramWords, kProgramValues};
constexpr KeywordTable kFrequencies{kFrequencyWords, kFrequencyValues};
constexpr KeywordTable kEdgeIn{kEdgeWords, kEdgeInValues};
constexpr KeywordTable kEdgeOut{kEdgeWords, kEdgeOutValues};
constexpr KeywordTable kTopology{kTopologyWords, kTopologyValues};
constexpr KeywordTable kPinWidth{kPinWidthWords, kPinWidthValues};
constexpr KeywordTable kFormat{kFormatWords, kFormatValues};
constexpr KeywordTable kClkWidth{kClkWidthWords, kClkWidthValues};

// Formats that need more than the two-pin connection, and the ones the
// adapter cannot run at all.
bool FormatRejected(uint32_t format) {
    return (format >= 2 && format <= 4) || format >= 14;
}
bool FormatFitsTwoPins(uint32_t format) {
    return format >= 5 && format <= 13;
}

int32_t ReadList(const HostReader& r, const char* key, const KeywordTable& table,
                 uint32_t absentValue, uint32_t* field, uint8_t* present) {
    return ReadKeywordKey(r, key, table, JSC_ERR_BAD_SETTING, absentValue, field, present);
}

int32_t ReadEdge(const HostReader& r, const char* key, const KeywordTable& table,
                 uint32_t absentFall, uint8_t* fall, uint8_t* present) {
    uint32_t value = 0;
    const int32_t status =
        ReadList(r, key, table, absentFall != 0 ? kFallingEdge : 1, &value, present);
    if (status != JSC_OK) {
        return status;
    }
    *fall = value == kFallingEdge ? 1 : 0;
    return JSC_OK;
}

// A count that "default" may stand in for; absent gives the default too.
int32_t ReadCount(const HostReader& r, const char* key, uint32_t defaultValue, uint32_t* field,
                  uint8_t* present) {
    *field = defaultValue;
    return ReadDefaultableU32(r, key, defaultValue, field, present);
}

int32_t ReadSmall(const HostReader& r, const char* key, uint8_t limit, uint8_t* field,
                  uint8_t* present) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text, present);
    if (status != JSC_OK) {
        return status;
    }
    uint8_t value = 0;
    if (found.present != 0 && !TextAbbreviates(text, "default") &&
        GetPropertyU8(r, found.property, &value) != JSC_OK) {
        return JSC_ERR_BAD_SETTING;
    }
    if (value > limit) {
        return JSC_ERR_BAD_SETTING;
    }
    *field = value;
    return JSC_OK;
}

int32_t ReadFrequency(const HostReader& r, Dot7Settings* s) {
    FoundProperty found{};
    HostText text{};
    const int32_t status =
        FindText(r, "DOT7.DTS_FREQUENCY", &found, &text, &s->dtsFrequencyPresent);
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        s->dtsFrequency = kDtsFrequencyDefault;
        return JSC_OK;
    }
    // Here a keyword must be written in full.
    int32_t value = 0;
    if (LookupKeywordExact(text, kFrequencies, &value)) {
        s->dtsFrequency = static_cast<PackedFrequency>(value);
        return JSC_OK;
    }
    PackedFrequency parsed = kNoFrequency;
    if (ParseFrequency(text.length, text.data, &parsed)) {
        return JSC_ERR_BAD_SETTING;
    }
    s->dtsFrequency = parsed;
    return JSC_OK;
}

int32_t ReadLinkDelay(const HostReader& r, const char* key, uint32_t dtsType,
                      Dot7LinkDelay* delay) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, key, &found, &text);
    if (status != JSC_OK) {
        return status;
    }
    Dot7LinkDelay read{};
    if (found.present == 0 || TextAbbreviates(text, "default")) {
        // Only an adapter of a known type predicts the delay by itself.
        read.predict = dtsType != kTypeAutomatic ? 1 : 0;
    } else if (TextAbbreviates(text, "sustain")) {
        read.predict = 0;
    } else if (TextAbbreviates(text, "predict")) {
        read.predict = 1;
    } else if (text.length != 0 && (text.data[0] == '+' || text.data[0] == '-')) {
        if (GetPropertyI32(r, found.property, &read.signedValue) != JSC_OK) {
            return JSC_ERR_BAD_SETTING;
        }
        read.signedGiven = 1;
    } else {
        if (GetPropertyU32(r, found.property, &read.unsignedValue) != JSC_OK) {
            return JSC_ERR_BAD_SETTING;
        }
        read.unsignedGiven = 1;
    }
    *delay = read;
    return JSC_OK;
}

int32_t ReadAdapter(const HostReader& r, Dot7Settings* s) {
    int32_t status = ReadList(r, "DOT7.DTS_USAGE", kUsage, 1, &s->dtsUsage, &s->dtsUsagePresent);
    if (status == JSC_OK) {
        status = ReadList(r, "DOT7.DTS_TYPE", kType, 1, &s->dtsType, &s->dtsTypePresent);
    }
    if (status == JSC_OK) {
        status =
            ReadCount(r, "DOT7.DTS_FLUSH", kDtsFlushDefault, &s->dtsFlush, &s->dtsFlushPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadList(r, "DOT7.DTS_PROGRAM", kProgram, 1, &s->dtsProgram, &s->dtsProgramPresent);
    }
    if (status == JSC_OK) {
        status = ReadFrequency(r, s);
    }
    if (status == JSC_OK) {
        status = ReadLinkDelay(r, "DOT7.DTS_LINKDLY", s->dtsType, &s->dtsLinkDelay);
    }
    if (status == JSC_OK) {
        status =
            ReadEdge(r, "DOT7.DTS_EDGE_IN", kEdgeIn, 0, &s->dtsEdgeInFall, &s->dtsEdgeInPresent);
    }
    if (status == JSC_OK) {
        status = ReadEdge(r, "DOT7.DTS_EDGE_OUT", kEdgeOut, 1, &s->dtsEdgeOutFall,
                          &s->dtsEdgeOutPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadDefaultableU32(r, "DOT7.DTS_END_ONCE", 0, &s->dtsEndOnce, &s->dtsEndOncePresent);
    }
    if (status == JSC_OK) {
        status =
            ReadDefaultableU32(r, "DOT7.DTS_END_MANY", 0, &s->dtsEndMany, &s->dtsEndManyPresent);
    }
    return status;
}

int32_t ReadTarget(const HostReader& r, Dot7Settings* s) {
    int32_t status =
        ReadList(r, "DOT7.TS_TOPOLOGY", kTopology, 1, &s->tsTopology, &s->tsTopologyPresent);
    if (status == JSC_OK) {
        status = ReadCount(r, "DOT7.TS_FLUSH", kTsFlushDefault, &s->tsFlush, &s->tsFlushPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadList(r, "DOT7.TS_PIN_WIDTH", kPinWidth, 1, &s->tsPinWidth, &s->tsPinWidthPresent);
    }
    if (status == JSC_OK) {
        status = ReadLinkDelay(r, "DOT7.TS_LINKDLY", s->dtsType, &s->tsLinkDelay);
    }
    if (status == JSC_OK) {
        status = ReadList(r, "DOT7.TS_FORMAT", kFormat, 1, &s->tsFormat, &s->tsFormatPresent);
    }
    if (status == JSC_OK) {
        status = ReadSmall(r, "DOT7.TS_CID", kCidMax, &s->tsCid, &s->tsCidPresent);
    }
    if (status == JSC_OK) {
        status = ReadSmall(r, "DOT7.TS_READY", kReadyDelayMax, &s->tsReady, &s->tsReadyPresent);
    }
    if (status == JSC_OK) {
        status = ReadSmall(r, "DOT7.TS_DELAY", kReadyDelayMax, &s->tsDelay, &s->tsDelayPresent);
    }
    if (status == JSC_OK) {
        status =
            ReadList(r, "DOT7.TS_CLK_WIDTH", kClkWidth, 1, &s->tsClkWidth, &s->tsClkWidthPresent);
    }
    if (status == JSC_OK) {
        status = ReadEdge(r, "DOT7.TS_EDGE", kEdgeIn, 0, &s->tsEdgeFall, &s->tsEdgePresent);
    }
    return status;
}

int32_t CheckFormat(const Dot7Settings& s) {
    if (s.tsFormatPresent != 0 && FormatRejected(s.tsFormat)) {
        return JSC_ERR_BAD_SETTING;
    }
    if (s.tsPinWidthPresent != 0 && s.tsPinWidth == kPinWidthOnlyTwo &&
        !FormatFitsTwoPins(s.tsFormat)) {
        return JSC_ERR_BAD_SETTING;
    }
    return JSC_OK;
}

int32_t ReadDot7(const HostReader& r, Dot7Settings* s) {
    int32_t status = ReadAdapter(r, s);
    if (status == JSC_OK) {
        status = ReadTarget(r, s);
    }
    if (status != JSC_OK) {
        return status;
    }
    return CheckFormat(*s);
}

}  // namespace

void InitDot7Settings(Dot7Settings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->dtsFlush = kDtsFlushDefault;
    record->dtsFrequency = kNoFrequency;
    record->tsTopology = 1;
    record->tsFlush = kTsFlushInitial;
    record->tsPinWidth = 1;
    record->tsFormat = 1;
    record->tsClkWidth = 1;
}

int32_t LoadDot7Settings(void* ctx, const JSC_HostPropertyInterface* host, Dot7Settings* record) {
    return ReadGroup(ctx, host, record, ReadDot7);
}

}  // namespace lp3
