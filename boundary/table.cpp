// The operation table: 56 entry points that every handle shares. The table
// holds no state; each operation gets its handle as the first argument.
#include "boundary/table.h"

#include <cstdlib>

#include "boundary/lifecycle.h"
#include "boundary/path_log_slots.h"
#include "engine/clock.h"
#include "engine/features.h"
#include "engine/operations.h"
#include "engine/pins.h"
#include "engine/scan.h"
#include "engine/scan_path.h"
#include "engine/tap.h"

namespace lp3 {

namespace {

template <typename Fn>
JSC_EntryPoint Entry(Fn* fn) {
    return reinterpret_cast<JSC_EntryPoint>(fn);
}

void FillDefault(JSC_Interface* table) {
    for (JSC_EntryPoint& slot : table->slot) {
        slot = Entry(&NotSupported);
    }
}

void FillRange(JSC_Interface* table, uint32_t first, JSC_EntryPoint entry) {
    for (uint32_t i = first; i < first + 4; ++i) {
        table->slot[i] = entry;
    }
}

void FillOperations(JSC_Interface* table) {
    JSC_EntryPoint* s = table->slot;
    s[JSC_SLOT_CONNECT] = Entry(&Connect);
    s[JSC_SLOT_DISCONNECT] = Entry(&Disconnect);
    s[JSC_SLOT_READ_TEST_RESET_LEVEL] = Entry(&ReadTestResetLevel);
    s[JSC_SLOT_DRIVE_TEST_RESET] = Entry(&DriveTestReset);
    s[JSC_SLOT_GET_SCAN_PARAMETERS] = Entry(&GetScanParameters);
    s[JSC_SLOT_SET_SCAN_PARAMETERS] = Entry(&SetScanParameters);
    s[JSC_SLOT_GET_LINK_DELAY_RANGE] = Entry(&GetLinkDelayRange);
    s[JSC_SLOT_ADJUST_LINK_DELAY] = Entry(&AdjustLinkDelay);
    s[JSC_SLOT_RUN_TEST_CLOCKS] = Entry(&RunTestClocks);
    s[JSC_SLOT_ACCEPT_9] = Entry(&AcceptOperation);
    s[JSC_SLOT_ACCEPT_10] = Entry(&AcceptOperation);
    s[JSC_SLOT_GET_TAP_STATE] = Entry(&GetTapState);
    s[JSC_SLOT_MOVE_TAP_STATE] = Entry(&MoveTapState);
    s[JSC_SLOT_SCAN_CONSTANT] = Entry(&ScanConstant);
    FillRange(table, JSC_SLOT_SCAN_OUT, Entry(&ScanOut));
    FillRange(table, JSC_SLOT_SCAN_IN_OUT, Entry(&ScanInOut));
    FillRange(table, JSC_SLOT_SCAN_IN_RESTORE, Entry(&ScanInRestore));
    s[JSC_SLOT_REJECT_26] = Entry(&RejectOperation610);
    s[JSC_SLOT_REJECT_27] = Entry(&RejectOperation610);
    s[JSC_SLOT_CREATE_PATH_LOG] = Entry(&CreatePathLog);
    s[JSC_SLOT_DELETE_PATH_LOG] = Entry(&DeletePathLog);
    s[JSC_SLOT_RESET_PATH_LOG] = Entry(&ResetPathLog);
    s[JSC_SLOT_SET_PATH_LOG_OVERFLOW] = Entry(&SetPathLogOverflow);
    s[JSC_SLOT_READ_PATH_LOG] = Entry(&ReadPathLog);
    s[JSC_SLOT_APPEND_PATH_LOG] = Entry(&AppendPathLog);
    s[JSC_SLOT_INITIALISE_SCAN_PATH] = Entry(&InitialiseScanPath);
    s[JSC_SLOT_REFINE_FAILURE] = Entry(&RefineFailure);
    s[JSC_SLOT_VALIDATE_36] = Entry(&ValidateOnly36);
    s[JSC_SLOT_CONTROL_PROBE_FEATURE] = Entry(&ControlProbeFeature);
    s[JSC_SLOT_READ_FAULT_INPUTS] = Entry(&ReadFaultInputs);
    s[JSC_SLOT_GET_CONTROLLER_INFO] = Entry(&GetControllerInfo);
    s[JSC_SLOT_VALIDATE_40] = Entry(&ValidateOnly40);
    s[JSC_SLOT_QUERY_CAPABILITY] = Entry(&QueryCapability);
    s[JSC_SLOT_REPORT_ZERO_42] = Entry(&ReportZero42);
    s[JSC_SLOT_REPORT_ZERO_43] = Entry(&ReportZero43);
    s[JSC_SLOT_REPORT_ZERO_44] = Entry(&ReportZero44);
    s[JSC_SLOT_VALIDATE_REQUEST_45] = Entry(&ValidateRequest45);
    s[JSC_SLOT_REPORT_DEFAULTS_46] = Entry(&ReportDefaults46);
    s[JSC_SLOT_SET_TEST_CLOCK] = Entry(&SetTestClock);
    s[JSC_SLOT_REPORT_ZERO_48] = Entry(&ReportZero48);
    s[JSC_SLOT_REJECT_49] = Entry(&RejectOperation49);
    s[JSC_SLOT_REJECT_50] = Entry(&RejectOperation50);
    s[JSC_SLOT_VALIDATE_51] = Entry(&ValidateOnly51);
    s[JSC_SLOT_VALIDATE_52] = Entry(&ValidateOnly52);
    s[JSC_SLOT_SELECT_JTAG_ON_SWJ] = Entry(&SelectJtagOnSwj);
    s[JSC_SLOT_REJECT_54] = Entry(&RejectOperation120);
    s[JSC_SLOT_REJECT_55] = Entry(&RejectOperation120);
}

// Slots 26, 27, 54 and 55 may stay empty; every other one must hold an
// entry point before the table is handed out.
bool MandatorySlotsFilled(const JSC_Interface* table) {
    for (uint32_t i = 0; i < JSC_SLOT_COUNT; ++i) {
        const bool optional = i == JSC_SLOT_REJECT_26 || i == JSC_SLOT_REJECT_27 ||
                              i == JSC_SLOT_REJECT_54 || i == JSC_SLOT_REJECT_55;
        if (!optional && table->slot[i] == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t JSC_CALL NotSupported(JSC_Handle*) {
    return JSC_ERR_NOT_SUPPORTED;
}

int32_t CreateInterface(JSC_Interface** table) {
    if (table == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    *table = nullptr;
    auto* made = static_cast<JSC_Interface*>(std::malloc(sizeof(JSC_Interface)));
    if (made == nullptr) {
        return JSC_ERR_NO_MEMORY;
    }
    FillDefault(made);
    FillOperations(made);
    if (!MandatorySlotsFilled(made)) {
        std::free(made);
        return JSC_ERR_INCOMPLETE;
    }
    *table = made;
    return JSC_OK;
}

int32_t DeleteInterface(JSC_Interface** table) {
    if (table == nullptr || *table == nullptr) {
        return JSC_ERR_BAD_ARGUMENT;
    }
    JSC_Interface* doomed = *table;
    *table = nullptr;
    // A host that kept a stale copy of the pointer then reaches the default
    // entry point, not an operation, until the memory is reused.
    FillDefault(doomed);
    std::free(doomed);
    return JSC_OK;
}

}  // namespace lp3
