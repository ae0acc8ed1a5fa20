// The operation table: 56 entry points that every handle shares. The table
// holds no state; each operation gets its handle as the first argument.
#include "boundary/table.h"

#include <cstdlib>

#include "boundary/lifecycle.h"
#include "boundary/path_log_slots.h"
#include "engine/clock.h"
#include "engine/deferred.h"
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

// While deferred captures are pending on the handle's probe, an operation
// answers JSC_ERR_WRONG_STATE and does nothing: its exchange would take the
// deferred answers for its own, and its words would come before theirs.
template <auto Op>
struct Refused;

template <typename... Args, int32_t(JSC_CALL* Op)(JSC_Handle*, Args...)>
struct Refused<Op> {
    static int32_t JSC_CALL Call(JSC_Handle* handle, Args... args) {
        if (handle != nullptr && handle->block != nullptr && DeferredPending(*handle->block)) {
            return JSC_ERR_WRONG_STATE;
        }
        return Op(handle, args...);
    }
};

template <auto Op>
JSC_EntryPoint Guarded() {
    return Entry(&Refused<Op>::Call);
}

// Disconnect abandons the pending deferred captures first.
int32_t JSC_CALL AbandonAndDisconnect(JSC_Handle* handle, uint8_t* lastDisconnect) {
    AbandonDeferred(handle);
    return Disconnect(handle, lastDisconnect);
}

void FillDefault(JSC_Interface* table) {
    for (JSC_EntryPoint& slot : table->slot) {
        slot = Guarded<&NotSupported>();
    }
}

void FillRange(JSC_Interface* table, uint32_t first, JSC_EntryPoint entry) {
    for (uint32_t i = first; i < first + 4; ++i) {
        table->slot[i] = entry;
    }
}

void FillOperations(JSC_Interface* table) {
    JSC_EntryPoint* s = table->slot;
    s[JSC_SLOT_CONNECT] = Guarded<&Connect>();
    s[JSC_SLOT_DISCONNECT] = Entry(&AbandonAndDisconnect);
    s[JSC_SLOT_READ_TEST_RESET_LEVEL] = Guarded<&ReadTestResetLevel>();
    s[JSC_SLOT_DRIVE_TEST_RESET] = Guarded<&DriveTestReset>();
    s[JSC_SLOT_GET_SCAN_PARAMETERS] = Guarded<&GetScanParameters>();
    s[JSC_SLOT_SET_SCAN_PARAMETERS] = Guarded<&SetScanParameters>();
    s[JSC_SLOT_GET_LINK_DELAY_RANGE] = Guarded<&GetLinkDelayRange>();
    s[JSC_SLOT_ADJUST_LINK_DELAY] = Guarded<&AdjustLinkDelay>();
    s[JSC_SLOT_RUN_TEST_CLOCKS] = Entry(&RunTestClocksDeferred);
    s[JSC_SLOT_ACCEPT_9] = Guarded<&AcceptOperation>();
    s[JSC_SLOT_ACCEPT_10] = Guarded<&AcceptOperation>();
    s[JSC_SLOT_GET_TAP_STATE] = Guarded<&GetTapState>();
    s[JSC_SLOT_MOVE_TAP_STATE] = Entry(&MoveTapState);
    s[JSC_SLOT_SCAN_CONSTANT] = Entry(&ScanConstant);
    FillRange(table, JSC_SLOT_SCAN_OUT, Entry(&ScanOut));
    FillRange(table, JSC_SLOT_SCAN_IN_OUT, Guarded<&ScanInOut>());
    FillRange(table, JSC_SLOT_SCAN_IN_RESTORE, Guarded<&ScanInRestore>());
    s[JSC_SLOT_REJECT_26] = Guarded<&RejectOperation610>();
    s[JSC_SLOT_REJECT_27] = Guarded<&RejectOperation610>();
    s[JSC_SLOT_CREATE_PATH_LOG] = Guarded<&CreatePathLog>();
    s[JSC_SLOT_DELETE_PATH_LOG] = Guarded<&DeletePathLog>();
    s[JSC_SLOT_RESET_PATH_LOG] = Guarded<&ResetPathLog>();
    s[JSC_SLOT_SET_PATH_LOG_OVERFLOW] = Guarded<&SetPathLogOverflow>();
    s[JSC_SLOT_READ_PATH_LOG] = Guarded<&ReadPathLog>();
    s[JSC_SLOT_APPEND_PATH_LOG] = Guarded<&AppendPathLog>();
    s[JSC_SLOT_INITIALISE_SCAN_PATH] = Guarded<&InitialiseScanPath>();
    s[JSC_SLOT_REFINE_FAILURE] = Guarded<&RefineFailure>();
    s[JSC_SLOT_VALIDATE_36] = Guarded<&ValidateOnly36>();
    s[JSC_SLOT_CONTROL_PROBE_FEATURE] = Guarded<&ControlProbeFeature>();
    s[JSC_SLOT_READ_FAULT_INPUTS] = Guarded<&ReadFaultInputs>();
    s[JSC_SLOT_GET_CONTROLLER_INFO] = Guarded<&GetControllerInfo>();
    s[JSC_SLOT_VALIDATE_40] = Guarded<&ValidateOnly40>();
    s[JSC_SLOT_QUERY_CAPABILITY] = Guarded<&QueryCapability>();
    s[JSC_SLOT_REPORT_ZERO_42] = Guarded<&ReportZero42>();
    s[JSC_SLOT_REPORT_ZERO_43] = Guarded<&ReportZero43>();
    s[JSC_SLOT_REPORT_ZERO_44] = Guarded<&ReportZero44>();
    s[JSC_SLOT_VALIDATE_REQUEST_45] = Guarded<&ValidateRequest45>();
    s[JSC_SLOT_REPORT_DEFAULTS_46] = Guarded<&ReportDefaults46>();
    s[JSC_SLOT_SET_TEST_CLOCK] = Guarded<&SetTestClock>();
    s[JSC_SLOT_REPORT_ZERO_48] = Guarded<&ReportZero48>();
    s[JSC_SLOT_REJECT_49] = Guarded<&RejectOperation49>();
    s[JSC_SLOT_REJECT_50] = Guarded<&RejectOperation50>();
    s[JSC_SLOT_VALIDATE_51] = Guarded<&ValidateOnly51>();
    s[JSC_SLOT_VALIDATE_52] = Guarded<&ValidateOnly52>();
    s[JSC_SLOT_SELECT_JTAG_ON_SWJ] = Guarded<&SelectJtagOnSwj>();
    s[JSC_SLOT_REJECT_54] = Guarded<&RejectOperation120>();
    s[JSC_SLOT_REJECT_55] = Guarded<&RejectOperation120>();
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
