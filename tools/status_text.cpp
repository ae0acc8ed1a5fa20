#include "tools/status_text.h"

#include <iterator>

#include "linkport3.h"

namespace lp3::tool {

namespace {

struct StatusText {
    int32_t value;
    const char* name;
    const char* meaning;
    const char* key;
};

#define LP3_STATUS(code, meaning, key) \
    { code, #code, meaning, key }

constexpr StatusText kStatuses[] = {
    LP3_STATUS(JSC_OK, "success", nullptr),
    LP3_STATUS(JSC_CHECK_FAULTS, "no fault input explains the failure", nullptr),
    LP3_STATUS(JSC_ERR_WRONG_STATE, "the handle or its probe is not in the state the call needs",
               nullptr),
    LP3_STATUS(JSC_ERR_UNAVAILABLE, "the operation is not available in this controller", nullptr),
    LP3_STATUS(JSC_ERR_BAD_ARGUMENT, "a bad argument, a missing object or a value out of range",
               nullptr),
    LP3_STATUS(JSC_ERR_NO_MEMORY, "memory ran out", nullptr),
    LP3_STATUS(JSC_ERR_BAD_REPLY, "the probe's answer is not as expected", nullptr),
    LP3_STATUS(JSC_ERR_PROBE_NOT_FOUND, "no matching probe is attached, or opening it failed",
               nullptr),
    LP3_STATUS(JSC_ERR_CLOSE_FAILED, "closing the probe failed", nullptr),
    LP3_STATUS(JSC_ERR_READ_FAILED, "reading from the probe failed", nullptr),
    LP3_STATUS(JSC_ERR_WRITE_FAILED, "writing to the probe failed", nullptr),
    LP3_STATUS(JSC_ERR_PROBE_OUT_OF_STEP,
               "a resynchronisation left the probe's lines and clock unset; refining a failure "
               "sets them up again",
               nullptr),
    LP3_STATUS(JSC_ERR_PROBE_CLOSED, "the probe was closed under this handle", nullptr),
    LP3_STATUS(JSC_ERR_PROBE_SETUP_FAILED,
               "the probe was found but setting it up failed three times", nullptr),
    LP3_STATUS(JSC_ERR_SHARE_FAILED,
               "the probe's shared block cannot be had (does the board name a port?)", nullptr),
    LP3_STATUS(JSC_ERR_POWER_LOSS, "the target power-loss input is active", nullptr),
    LP3_STATUS(JSC_ERR_CLOCK_FAIL, "the clock-fail input is active", nullptr),
    LP3_STATUS(JSC_ERR_NO_TARGET, "the target-presence status reads inactive", nullptr),
    LP3_STATUS(JSC_ERR_CABLE_DISCONNECTED, "the cable-disconnect input is active", nullptr),
    LP3_STATUS(JSC_ERR_JTAGBOOT_MODE, "the value is not a keyword of its list",
               "ORBEX.JTAGBOOT_MODE"),
    LP3_STATUS(JSC_ERR_JTAGBOOT_VALUE, "the value is not a keyword of its list",
               "ORBEX.JTAGBOOT_VALUE"),
    LP3_STATUS(JSC_ERR_POWERBOOT_MODE, "the value is not a keyword of its list",
               "ORBEX.POWERBOOT_MODE"),
    LP3_STATUS(JSC_ERR_POWERBOOT_VALUE, "the value is not a keyword of its list",
               "ORBEX.POWERBOOT_VALUE"),
    LP3_STATUS(JSC_ERR_EMUOUTPUT_MODE, "the value is not a keyword of its list",
               "ORBEX.EMUOUTPUT_MODE"),
    LP3_STATUS(JSC_ERR_EMUOUTPUT_VALUE, "the value is not a keyword of its list",
               "ORBEX.EMUOUTPUT_VALUE"),
    LP3_STATUS(JSC_ERR_LOOPBACK_MODE, "the value is not a keyword of its list",
               "ORBEX.LOOPBACK_MODE"),
    LP3_STATUS(JSC_ERR_LOOPBACK_VALUE, "the value is not a keyword of its list",
               "ORBEX.LOOPBACK_VALUE"),
    LP3_STATUS(JSC_ERR_BOOT_PINMAP, "the value is not a keyword of its list", "ORBEX.BOOT_PINMAP"),
    LP3_STATUS(JSC_ERR_TCLK_SCAN_BITS, "the value is a number outside 256 to 524288",
               "ORBEX.TCLK_SCAN_BITS"),
    LP3_STATUS(JSC_ERR_TCLK_PATH_IRSIZE, "the value is a number above 524288",
               "ORBEX.TCLK_PATH_IRSIZE"),
    LP3_STATUS(JSC_ERR_TCLK_PATH_DRSIZE, "the value is a number above 524288",
               "ORBEX.TCLK_PATH_DRSIZE"),
    LP3_STATUS(JSC_ERR_TCLK_RANGE, "the test clock frequency is outside what the probe can make",
               nullptr),
    LP3_STATUS(JSC_ERR_ECOM_SERIAL, "the serial number has the wrong prefix or length",
               "ORBEX.ECOM_SERIAL"),
    LP3_STATUS(JSC_ERR_ECOM_PORT_LEGACY, "the legacy port number is above 4095",
               "ORBEX.ECOM_PORT_LEGACY"),
    LP3_STATUS(JSC_ERR_TCLK_PROGRAM, "the value is not a keyword of its list",
               "ORBEX.TCLK_PROGRAM"),
    LP3_STATUS(JSC_ERR_TCLK_BEGINNING, "the value is neither a keyword nor a frequency",
               "ORBEX.TCLK_BEGINNING"),
    LP3_STATUS(JSC_ERR_TCLK_FREQUENCY, "the value is neither a keyword nor a frequency",
               "ORBEX.TCLK_FREQUENCY"),
    LP3_STATUS(JSC_ERR_TCLK_ADVANCE, "the value is not a number from 1 to 63",
               "ORBEX.TCLK_ADVANCE"),
    LP3_STATUS(JSC_ERR_TCLK_RETREAT, "the value is not a number from 1 to 63",
               "ORBEX.TCLK_RETREAT"),
    LP3_STATUS(JSC_ERR_TCLK_REFERENCE, "the value is neither a keyword nor a frequency",
               "ORBEX.TCLK_REFERENCE"),
    LP3_STATUS(JSC_ERR_TCLK_INITIAL, "the value is neither \"default\" nor a truth value",
               "ORBEX.TCLK_INITIAL"),
    LP3_STATUS(JSC_ERR_TCLK_TERMINAL, "the value is neither \"default\" nor a truth value",
               "ORBEX.TCLK_TERMINAL"),
    LP3_STATUS(JSC_ERR_TCLK_TESTMODE, "the value is not a keyword of its list",
               "ORBEX.TCLK_TESTMODE"),
    LP3_STATUS(JSC_ERR_TCLK_OVERFLOW, "the value is not a keyword of its list",
               "ORBEX.TCLK_OVERFLOW"),
    LP3_STATUS(JSC_ERR_PORT_TEXT, "a port or supply value is empty or longer than 256 characters",
               nullptr),
    LP3_STATUS(JSC_ERR_PORT_VALUE,
               "a port or supply value is not a truth value or number as needed", nullptr),
    LP3_STATUS(JSC_ERR_BAD_SETTING, "a setting is not in its keyword list or not the number asked",
               nullptr),
    LP3_STATUS(JSC_ERR_LOG_FULL, "the path log is full", nullptr),
    LP3_STATUS(JSC_ERR_NOT_SUPPORTED, "the operation is not implemented", nullptr),
    LP3_STATUS(JSC_ERR_INCOMPLETE, "a record handed to the host would be incomplete", nullptr),
    LP3_STATUS(JSC_ERR_NO_DRIVER, "the USB driver library cannot be loaded", nullptr),
    LP3_STATUS(JSC_ERR_REJECTED, "the operation is refused by this controller", nullptr),
};

#undef LP3_STATUS

const StatusText* Find(int32_t status) {
    for (const StatusText& entry : kStatuses) {
        if (entry.value == status) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

const char* StatusName(int32_t status) {
    const StatusText* entry = Find(status);
    return entry == nullptr ? nullptr : entry->name;
}

const char* StatusMeaning(int32_t status) {
    const StatusText* entry = Find(status);
    return entry == nullptr ? "a status this tool does not know" : entry->meaning;
}

const char* StatusKey(int32_t status) {
    const StatusText* entry = Find(status);
    return entry == nullptr ? nullptr : entry->key;
}

std::string DescribeStatus(int32_t status) {
    const char* name = StatusName(status);
    return std::string(name == nullptr ? "unknown status" : name) + " (" + std::to_string(status) +
           "): " + StatusMeaning(status);
}

}  // namespace lp3::tool
