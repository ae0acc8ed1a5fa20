// Pod log and remote settings. The texts stay in host memory.
#include <cstring>

#include "config/loaders.h"
#include "config/setting_reader.h"

namespace lp3 {

namespace {

constexpr char kDefaultLogFile[] = "talv_log_file.txt";

// The value is asked for even when the key is absent: the host answers
// its own default then.
int32_t ReadBoolAlways(const HostReader& r, const char* key, uint8_t* field, uint8_t* present) {
    FoundProperty found{};
    const int32_t status = FindProperty(r, key, &found);
    *present = found.present;
    if (status != JSC_OK) {
        return status;
    }
    return GetPropertyBool(r, found.property, field);
}

int32_t ReadRemote(const HostReader& r, PodLogSettings* s) {
    FoundProperty found{};
    int32_t status = FindProperty(r, "TALV.RMT_HOST", &found);
    s->rmtHostPresent = found.present;
    if (status != JSC_OK) {
        return status;
    }
    HostText host{};
    status = GetPropertyText(r, found.property, &host);
    if (status != JSC_OK) {
        return status;
    }
    s->rmtHost = host.data;
    s->rmtHostLength = host.length;
    if (s->rmtHostPresent == 0) {
        return JSC_OK;
    }
    status = FindProperty(r, "TALV.RMT_PORT", &found);
    s->rmtPortPresent = found.present;
    if (status != JSC_OK) {
        return status;
    }
    return GetPropertyU32(r, found.property, &s->rmtPort);
}

int32_t ReadLogType(const HostReader& r, PodLogSettings* s) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, "TALV.POD_LOGTYPE", &found, &text, &s->logTypePresent);
    if (status != JSC_OK || found.present == 0) {
        return status;
    }
    // Any other word leaves the verbosity as it is.
    if (TextAbbreviates(text, "verbose")) {
        s->logVerbose = 1;
    } else if (TextAbbreviates(text, "brief")) {
        s->logVerbose = 0;
    }
    return JSC_OK;
}

int32_t ReadLogFile(const HostReader& r, PodLogSettings* s) {
    FoundProperty found{};
    HostText text{};
    const int32_t status = FindText(r, "TALV.POD_LOGFILE", &found, &text, &s->logFilePresent);
    if (status != JSC_OK) {
        return status;
    }
    if (found.present == 0) {
        s->logFile = kDefaultLogFile;
        s->logFileLength = sizeof(kDefaultLogFile) - 1;
    } else {
        s->logFile = text.data;
        s->logFileLength = text.length;
    }
    return JSC_OK;
}

// The log type and file only count when a log mode is given.
int32_t ReadPodLog(const HostReader& r, PodLogSettings* record) {
    int32_t status = ReadRemote(r, record);
    if (status == JSC_OK) {
        status = ReadBoolAlways(r, "TALV.POD_NOZEBCABLE", &record->noZebCable,
                                &record->noZebCablePresent);
    }
    if (status == JSC_OK) {
        status =
            ReadBoolAlways(r, "TALV.POD_NOZEBFPGA", &record->noZebFpga, &record->noZebFpgaPresent);
    }
    if (status == JSC_OK) {
        status = ReadBoolAlways(r, "TALV.POD_LOGMODE", &record->logMode, &record->logModePresent);
    }
    if (status != JSC_OK || record->logModePresent == 0) {
        return status;
    }
    status = ReadLogType(r, record);
    if (status == JSC_OK) {
        status = ReadLogFile(r, record);
    }
    return status;
}

}  // namespace

void InitPodLogSettings(PodLogSettings* record) {
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->rmtHost = nullptr;
    record->logFile = nullptr;
}

int32_t LoadPodLogSettings(void* ctx, const JSC_HostPropertyInterface* host,
                           PodLogSettings* record) {
    return ReadGroup(ctx, host, record, ReadPodLog);
}

}  // namespace lp3
