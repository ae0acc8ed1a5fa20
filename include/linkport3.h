/*
 * linkport3: scan-controller component for JTAG probes built on an FT2232H
 * USB bridge in MPSSE mode.
 *
 * This header is the whole contract between a host (the scan manager) and
 * the component: the six exported functions and the one extension beside
 * them (JSC_GetExtensions), the records they and the operation table take,
 * the slot numbers of the operation table, the status codes, and the host's
 * property interface that the component calls back.
 * It is plain C and may be included from C and C++.
 */
#ifndef LINKPORT3_H
#define LINKPORT3_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention of every exported function, operation and host call. */
#if defined(_WIN32) && !defined(_WIN64)
#define JSC_CALL __stdcall
#else
#define JSC_CALL
#endif

#if defined(_WIN32)
#if defined(LINKPORT3_BUILDING_DLL)
#define JSC_EXPORT __declspec(dllexport)
#else
#define JSC_EXPORT
#endif
#else
#if defined(LINKPORT3_BUILDING_DLL)
#define JSC_EXPORT __attribute__((visibility("default")))
#else
#define JSC_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status codes. 0 is success, every failure is negative.
 * ---------------------------------------------------------------------- */
typedef int32_t JSC_Status;

#define JSC_OK 0
/* Not reported to the host: connect asks the failure refinement with it
 * whether a fault input explains a power loss. */
#define JSC_CHECK_FAULTS (-100)
/* Also the answer of SetTestClock while the TAP is in Shift-DR or Shift-IR,
 * where its settle clocks would shift the register; nothing is changed or
 * sent. And of every operation but the moves and the scans without capture
 * while deferred captures are pending on the probe (see the extensions). */
#define JSC_ERR_WRONG_STATE (-116)
#define JSC_ERR_UNAVAILABLE (-120)
#define JSC_ERR_BAD_ARGUMENT (-122)
#define JSC_ERR_NO_MEMORY (-131)
/* The probe's answer is not as expected. It did not come as announced (too
 * few bytes by the deadline, too many, or the receive queue could not be
 * counted), and the probe is then out of step (see
 * JSC_ERR_PROBE_OUT_OF_STEP); or a signal wired to several lines reads
 * partly high and partly low; or re-entering the MPSSE mode failed while
 * resynchronising. A scan longer than one transfer reads each piece's answer
 * while the next piece's is already arriving, so answer bytes lost on the
 * way show only when the last answer comes short: the scan answers this
 * status, never a fault status read from samples the loss moved, and the
 * capture the earlier pieces stored may hold misplaced bytes. */
#define JSC_ERR_BAD_REPLY (-150)
/* No bridge of the probe was found or it could not be opened; also when the
 * bridge found is held by another probe block of this process (see
 * JSC_CreateHandle). */
#define JSC_ERR_PROBE_NOT_FOUND (-151)
#define JSC_ERR_CLOSE_FAILED (-152)
#define JSC_ERR_READ_FAILED (-153)
#define JSC_ERR_WRITE_FAILED (-154)
/* The probe is out of step: an answer did not come as announced (too few or
 * too many bytes by the deadline or a failed queue count, -150; a failed or
 * short read, -153), bytes already waited in the receive queue when an
 * exchange that expects an answer was about to be sent (they belong to no
 * exchange and would be read as its answer: -150, nothing sent), a write to
 * the bridge failed or was short (-154), or a
 * resynchronisation (in RefineFailure, or in the bring-up's recovery from
 * failures it does not report) reset the bridge's lines and clock and did
 * not complete, or setting them up again failed. The call that met the
 * fault answers its own status and drains what waits. From then on every
 * scan, move, pin read and pin write on the probe answers this and sends
 * nothing, and no capture is delivered, so that an answer still on its way
 * is never taken for a later one. So does every operation that writes to the
 * bridge directly (SetTestClock, which then changes no clock setting;
 * SelectJtagOnSwj; ControlProbeFeature), since the bridge would take its
 * bytes for the rest of a command a cut write left. All of it lasts until
 * RefineFailure resynchronises the probe completely (it does not on boards
 * with ORBEX.NOCHECK or the loopback latch set) or the probe is closed and
 * opened again. A resynchronisation drops the streams still staged on the
 * probe (staged moves and scans with flushMode 2, of every handle on it):
 * they were built for a TAP state it may have reset, and the host, told of
 * the failure, sends them again from the now unknown state. The last
 * Disconnect and a first Connect resynchronise an out-of-step probe
 * themselves before they drive it.
 *
 * The look for waiting bytes: only a failure, an opening or a
 * resynchronisation can leave bytes of no exchange on their way. The first
 * exchange after one of those asks the bridge for them; later ones, while
 * every answer came as announced, look only at what the USB library has
 * already received. Through the vendor's library, which receives all the
 * time, that is every byte waiting, as hosts may expect; through libftdi1,
 * which reads the bus only when asked, a look that asks costs a USB read
 * that waits out the latency timer (1 ms) and is made only then: in step
 * the bridge sends only answers to commands whose answers were all read. */
#define JSC_ERR_PROBE_OUT_OF_STEP (-155)
/* The probe of this handle's block was closed under it (a failed connect or
 * shutdown of another handle on the same probe closed it). Every operation
 * that would reach the bridge answers this while the probe stays closed:
 * until the handle is deleted, or a new handle on the same probe opens it
 * again. */
#define JSC_ERR_PROBE_CLOSED (-156)
#define JSC_ERR_PROBE_SETUP_FAILED (-157)
#define JSC_ERR_SHARE_FAILED (-164)
/* Fault statuses. A capturing scan (ScanInOut, ScanInRestore) samples the
 * fault inputs, and the target-presence status where the pin map wires one
 * (ALTERNATE_IO and STATUS_1: bank 3, STATUS_1), both before and after its
 * data in the same transfer: a fault present before or rising during the
 * data fails that scan with its status, in the order -183, -180, -181, then
 * -182, and nothing is stored into the caller's words. The tracked TAP state
 * (GetTapState) is then unknown: with the cable cut or the target gone the
 * TAP did not follow the clocks, and the next move or scan starts with a
 * reset. RefineFailure answers
 * them in the same order, -182 for a target that no longer answers present.
 * Boards that wire no presence status never answer -182 after connect. */
#define JSC_ERR_POWER_LOSS (-180)
#define JSC_ERR_CLOCK_FAIL (-181)
#define JSC_ERR_NO_TARGET (-182)
#define JSC_ERR_CABLE_DISCONNECTED (-183)
#define JSC_ERR_JTAGBOOT_MODE (-220)
#define JSC_ERR_JTAGBOOT_VALUE (-221)
#define JSC_ERR_POWERBOOT_MODE (-222)
#define JSC_ERR_POWERBOOT_VALUE (-223)
#define JSC_ERR_EMUOUTPUT_MODE (-224)
#define JSC_ERR_EMUOUTPUT_VALUE (-225)
#define JSC_ERR_LOOPBACK_MODE (-226)
#define JSC_ERR_LOOPBACK_VALUE (-227)
#define JSC_ERR_BOOT_PINMAP (-228)
#define JSC_ERR_TCLK_SCAN_BITS (-272)
#define JSC_ERR_TCLK_PATH_IRSIZE (-273)
#define JSC_ERR_TCLK_PATH_DRSIZE (-274)
#define JSC_ERR_TCLK_RANGE (-281)
#define JSC_ERR_ECOM_SERIAL (-292)
#define JSC_ERR_ECOM_PORT_LEGACY (-293)
#define JSC_ERR_TCLK_PROGRAM (-300)
#define JSC_ERR_TCLK_BEGINNING (-301)
#define JSC_ERR_TCLK_FREQUENCY (-302)
#define JSC_ERR_TCLK_ADVANCE (-303)
#define JSC_ERR_TCLK_RETREAT (-304)
#define JSC_ERR_TCLK_REFERENCE (-305)
#define JSC_ERR_TCLK_INITIAL (-306)
#define JSC_ERR_TCLK_TERMINAL (-307)
#define JSC_ERR_TCLK_TESTMODE (-308)
#define JSC_ERR_TCLK_OVERFLOW (-309)
#define JSC_ERR_PORT_TEXT (-445)
#define JSC_ERR_PORT_VALUE (-446)
#define JSC_ERR_BAD_SETTING (-448)
#define JSC_ERR_LOG_FULL (-520)
#define JSC_ERR_NOT_SUPPORTED (-601)
#define JSC_ERR_INCOMPLETE (-603)
#define JSC_ERR_NO_DRIVER (-604)
#define JSC_ERR_REJECTED (-610)

/* ------------------------------------------------------------------------
 * Identity record (JSC_CreateProperty / JSC_DeleteProperty).
 * ---------------------------------------------------------------------- */
#define JSC_PROPERTY_TEXT_COUNT 23

typedef struct JSC_Property {
    uint32_t recordVersion;  /* 2 */
    uint32_t recordRevision; /* 18 */
    uint64_t textSize;       /* lengths of the 23 texts plus 23 terminators */
    char* textBlock;         /* the texts one after the other, NUL-terminated */
    const char* texts[JSC_PROPERTY_TEXT_COUNT];
} JSC_Property;

/* Index of each text in JSC_Property.texts. */
enum {
    JSC_TEXT_LEGAL_NOTICE = 0,
    JSC_TEXT_COMPANY_NAME = 1,
    JSC_TEXT_ORGANISATION_NAME = 2,
    JSC_TEXT_PRODUCT_NAME = 3,
    JSC_TEXT_PRODUCT_VERSION_MAJOR = 4,
    JSC_TEXT_PRODUCT_VERSION_MINOR = 5,
    JSC_TEXT_PRODUCT_VERSION_REVISION = 6,
    JSC_TEXT_PRODUCT_VERSION_BUILD = 7,
    JSC_TEXT_FILE_DESCRIPTION = 8,
    JSC_TEXT_FILE_VERSION_MAJOR = 9,
    JSC_TEXT_FILE_VERSION_MINOR = 10,
    JSC_TEXT_FILE_VERSION_REVISION = 11,
    JSC_TEXT_FILE_VERSION_BUILD = 12,
    JSC_TEXT_BUILD_DATE = 13,
    JSC_TEXT_BUILD_TIME = 14,
    JSC_TEXT_SHORT_DESCRIPTION = 15,
    JSC_TEXT_LONG_DESCRIPTION = 16,
    JSC_TEXT_FAMILY_CODE = 17,
    JSC_TEXT_FAMILY_DESCRIPTION = 18,
    JSC_TEXT_FILE_NAME = 19,
    JSC_TEXT_HOST_FAMILY_CODE = 20,
    JSC_TEXT_HOST_DESCRIPTION = 21,
    JSC_TEXT_HOST_FILE_NAME = 22
};

/* ------------------------------------------------------------------------
 * Host property interface: the table of host operations that the component
 * calls while a handle is created. An array of pointer-sized entries; the
 * host supplies at least JSC_HOST_SLOT_COUNT of them and the component calls
 * only the ten slots below. Every operation answers 0 for success.
 * ---------------------------------------------------------------------- */
#define JSC_HOST_SLOT_COUNT 83

#define JSC_HOST_QUERY_BASE_SCOPE 8
#define JSC_HOST_QUERY_CONFIG_SCOPE 9
#define JSC_HOST_FIND_PROPERTY 12
#define JSC_HOST_GET_PROPERTY_TEXT 14
#define JSC_HOST_GET_PROPERTY_U32 16
#define JSC_HOST_GET_PROPERTY_I32 17
#define JSC_HOST_FIND_CHAIN_DEVICE 31
#define JSC_HOST_DESCRIBE_CHAIN_DEVICE 34
#define JSC_HOST_GET_PROPERTY_BOOL 81
#define JSC_HOST_GET_PROPERTY_U8 82

typedef void(JSC_CALL* JSC_HostEntry)(void);

typedef struct JSC_HostPropertyInterface {
    JSC_HostEntry entry[JSC_HOST_SLOT_COUNT];
} JSC_HostPropertyInterface;

typedef int32_t(JSC_CALL* JSC_QueryBaseScopeFn)(void* ctx, uint32_t* scope);
typedef int32_t(JSC_CALL* JSC_QueryConfigScopeFn)(void* ctx, uint32_t* scope, uint8_t* exists);
/* The key is NUL-terminated as well; keyLength counts no terminator. */
typedef int32_t(JSC_CALL* JSC_FindPropertyFn)(void* ctx, uint32_t scope, const char* key,
                                              uint64_t keyLength, uint64_t* property,
                                              uint8_t* present);
/* length counts no terminator; the text is NUL-terminated. */
typedef int32_t(JSC_CALL* JSC_GetPropertyTextFn)(void* ctx, uint64_t property, uint64_t* length,
                                                 const char** text);
typedef int32_t(JSC_CALL* JSC_GetPropertyU32Fn)(void* ctx, uint64_t property, uint32_t* value);
typedef int32_t(JSC_CALL* JSC_GetPropertyI32Fn)(void* ctx, uint64_t property, int32_t* value);
typedef int32_t(JSC_CALL* JSC_GetPropertyBoolFn)(void* ctx, uint64_t property, uint8_t* value);
typedef int32_t(JSC_CALL* JSC_GetPropertyU8Fn)(void* ctx, uint64_t property, uint8_t* value);
typedef int32_t(JSC_CALL* JSC_FindChainDeviceFn)(void* ctx, uint32_t index, uint32_t* device,
                                                 uint8_t* none);
/* out3 is preset to 9 by the caller; typeName is the device's NUL-terminated
 * type name. */
typedef int32_t(JSC_CALL* JSC_DescribeChainDeviceFn)(void* ctx, uint32_t device, uint32_t* out1,
                                                     uint32_t* out2, uint32_t* out3, uint32_t* out4,
                                                     uint32_t* out5, const char** typeName,
                                                     uint32_t* out7, uint32_t* out8);

/* ------------------------------------------------------------------------
 * Controller handle.
 * ---------------------------------------------------------------------- */
typedef struct JSC_Handle JSC_Handle; /* opaque to the host */

/* Option bits of JSC_HandleParams.flags. */
#define JSC_FLAG_CREATE_PATH_LOGS 0x40000000u /* two path logs of 256 entries */
#define JSC_FLAG_PROGRAM_CLOCK 0x00020000u    /* program the starting clock at first connect */

typedef struct JSC_HandleParams {
    uint32_t reserved;                              /* offset 0, not read */
    uint32_t flags;                                 /* offset 4 */
    int32_t hostSelector;                           /* offset 8, 1 to 23 */
    uint32_t alignment;                             /* offset 12, not read */
    const JSC_HostPropertyInterface* hostInterface; /* offset 16 */
    void* hostContext; /* offset 24, first argument of every host call */
} JSC_HandleParams;

/* ------------------------------------------------------------------------
 * Records taken by the operations.
 * ---------------------------------------------------------------------- */

/* TAP state codes. 7 is not used. */
#define JSC_TAP_UNKNOWN 0u
#define JSC_TAP_TEST_LOGIC_RESET 1u
#define JSC_TAP_RUN_TEST_IDLE 2u
#define JSC_TAP_SHIFT_DR 3u
#define JSC_TAP_SHIFT_IR 4u
#define JSC_TAP_PAUSE_DR 5u
#define JSC_TAP_PAUSE_IR 6u
#define JSC_TAP_EXIT1_DR 8u
#define JSC_TAP_EXIT1_IR 9u

/* Path kinds of JSC_ScanRoute.entryKind and exitKind. From Test-Logic-Reset
 * and Run-Test/Idle every kind takes the same path. */
#define JSC_PATH_NONE 0u           /* entryKind only, with JSC_REGISTER_NONE: no entry move */
#define JSC_PATH_DIRECT 1u         /* the shortest path */
#define JSC_PATH_THROUGH_SELECT 2u /* through Update and Select-DR-Scan, not Run-Test/Idle */
#define JSC_PATH_VIA_IDLE 3u       /* direct to Run-Test/Idle, then direct on */

/* JSC_ScanRoute.scanRegister. A scan takes every value other than
 * JSC_REGISTER_INSTRUCTION as the data register; a route carries at most
 * JSC_REGISTER_LAST. */
#define JSC_REGISTER_NONE 0u /* with JSC_PATH_NONE: a move that enters no register */
#define JSC_REGISTER_INSTRUCTION 1u
#define JSC_REGISTER_DATA 2u
#define JSC_REGISTER_LAST 3u

/* JSC_ScanRoute.idleMode; any other value clocks no idle count. */
#define JSC_IDLE_NONE 0u
#define JSC_IDLE_FROM_ARG 1u   /* idleArg is the count */
#define JSC_IDLE_FROM_TABLE 2u /* idleArg (0 to 3) selects one of the idleCounts */

/* JSC_ScanRoute.ambleMode; any other value is refused. */
#define JSC_AMBLE_NONE 1u
#define JSC_AMBLE_PRE 2u  /* preamble only */
#define JSC_AMBLE_POST 3u /* postamble only */
#define JSC_AMBLE_BOTH 4u

/* JSC_ScanRoute.outRepeat; any other value advances the out data. */
#define JSC_OUT_ADVANCE 1u
#define JSC_OUT_SAME 2u /* every repetition shifts the same out data */

/* JSC_ScanRoute.wordSize: caller word width. Data scans take only 16-bit
 * and 32-bit words. */
#define JSC_WORD_8 2u
#define JSC_WORD_16 3u
#define JSC_WORD_32 4u
#define JSC_WORD_64 5u

/* JSC_ScanRoute.flushMode; any other value writes at the end of each
 * repetition. */
#define JSC_FLUSH_WRITE 1u
#define JSC_FLUSH_STAGE 2u /* stage the commands; the next write sends them */

/* Route of every move and scan (ten u32 fields). */
typedef struct JSC_ScanRoute {
    uint32_t entryKind;    /* JSC_PATH_* into the shift (or Exit1) state */
    uint32_t scanRegister; /* JSC_REGISTER_* */
    uint32_t exitKind;     /* JSC_PATH_DIRECT to JSC_PATH_VIA_IDLE, to endState */
    uint32_t endState;     /* TAP state code */
    uint32_t idleMode;     /* JSC_IDLE_* */
    uint32_t ambleMode;    /* JSC_AMBLE_* */
    uint32_t outRepeat;    /* JSC_OUT_* */
    uint32_t wordSize;     /* JSC_WORD_* */
    uint32_t reserved;
    uint32_t flushMode; /* JSC_FLUSH_* */
} JSC_ScanRoute;

/* Data bit j is bit (j mod 8) of data byte (j div 8); data byte i is byte
 * (i mod w) of word (i div w), byte 0 least significant. */
typedef struct JSC_ScanRequest {
    uint32_t repeatCount;
    uint32_t idleArg;
    uint32_t bitCount;
    uint32_t fillValue; /* ScanConstant: the bit is 1 when the low byte is non-zero */
    const void* outData;
    void* inData;
} JSC_ScanRequest;

/* The largest link delay, in TCK cycles: GetLinkDelayRange reports 0 to it,
 * AdjustLinkDelay answers JSC_ERR_BAD_ARGUMENT for a delay beyond it (and
 * keeps it, so that the opposite adjustment brings it back) and the
 * capturing scans refuse it. */
#define JSC_LINK_DELAY_MAX 24u

/* Test clock programs: the program argument of SetTestClock and the values
 * of the ORBEX.TCLK_PROGRAM setting (its keywords, in this order). ADAPTIVE
 * and INVERTER switch the bridge's adaptive clocking on, every other program
 * switches it off. */
#define JSC_TCLK_PROGRAM_NOTHING 0u
#define JSC_TCLK_PROGRAM_EXTERNAL 1u
#define JSC_TCLK_PROGRAM_DEFAULT 2u
#define JSC_TCLK_PROGRAM_REFERENCE 3u
#define JSC_TCLK_PROGRAM_SPECIFIC 4u
#define JSC_TCLK_PROGRAM_AUTOMATIC 5u
#define JSC_TCLK_PROGRAM_ADAPTIVE 6u
#define JSC_TCLK_PROGRAM_INVERTER 7u
#define JSC_TCLK_PROGRAM_SUPERLOW 8u
#define JSC_TCLK_PROGRAM_MINIMUM 9u
#define JSC_TCLK_PROGRAM_LEGACY 10u
#define JSC_TCLK_PROGRAM_EXCHANGE 11u
#define JSC_TCLK_PROGRAM_MAXIMUM 12u

typedef struct JSC_ScanParameters {
    uint32_t wordsSelected;
    uint32_t word0;
    uint32_t word1;
    uint32_t amblesSelected;
    uint32_t ambles[4]; /* IR preamble, IR postamble, DR preamble, DR postamble */
    uint32_t idleSelected;
    uint32_t idleCounts[4];
} JSC_ScanParameters;

typedef struct JSC_ScanPathRequest {
    uint8_t tapResetA;
    uint8_t tapResetB;
    uint8_t keepState;
    uint8_t testResetA;
    uint8_t testResetB;
    uint8_t logEvents;
} JSC_ScanPathRequest;

typedef struct JSC_ControllerInfo {
    uint16_t version; /* 256 */
    uint8_t count;    /* 1 */
} JSC_ControllerInfo;

/* The largest capacity of a path log, in entries (4 MiB). Hosts may expect
 * CreatePathLog to make a log of any capacity and answer JSC_OK; a larger
 * one would take gigabytes, and every reset writes all of it. So
 * CreatePathLog on log 1 or 2 with a larger capacity writes done = 1 and
 * granted = 0 as for any request, then answers JSC_ERR_BAD_ARGUMENT and
 * leaves the log it would replace as it is. A which that selects no log
 * answers JSC_OK with done = 0 and granted = 0 whatever the capacity. */
#define JSC_PATH_LOG_MAX_ENTRIES 1048576u

/* Fault word of ReadFaultInputs: one byte per input. The word is filled as
 * the inputs read; on a probe that wires the presence status and whose lines
 * a connect or an earlier operation has set up (see Connect),
 * ReadFaultInputs also answers JSC_ERR_NO_TARGET when the target is not
 * present and no fault input is set (a cable disconnect also hides the
 * target and keeps JSC_OK with its byte). */
#define JSC_FAULT_CABLE_DISCONNECT_SHIFT 8
#define JSC_FAULT_POWER_LOSS_SHIFT 16
#define JSC_FAULT_CLOCK_FAIL_SHIFT 24

/* ------------------------------------------------------------------------
 * Operation table: 56 entry points, each taking the handle first.
 * ---------------------------------------------------------------------- */
#define JSC_SLOT_COUNT 56

enum {
    JSC_SLOT_CONNECT = 0,
    JSC_SLOT_DISCONNECT = 1,
    JSC_SLOT_READ_TEST_RESET_LEVEL = 2,
    JSC_SLOT_DRIVE_TEST_RESET = 3,
    JSC_SLOT_GET_SCAN_PARAMETERS = 4,
    JSC_SLOT_SET_SCAN_PARAMETERS = 5,
    JSC_SLOT_GET_LINK_DELAY_RANGE = 6,
    JSC_SLOT_ADJUST_LINK_DELAY = 7,
    JSC_SLOT_RUN_TEST_CLOCKS = 8,
    JSC_SLOT_ACCEPT_9 = 9,
    JSC_SLOT_ACCEPT_10 = 10,
    JSC_SLOT_GET_TAP_STATE = 11,
    JSC_SLOT_MOVE_TAP_STATE = 12,
    JSC_SLOT_SCAN_CONSTANT = 13,
    JSC_SLOT_SCAN_OUT = 14,        /* 14 to 17 */
    JSC_SLOT_SCAN_IN_OUT = 18,     /* 18 to 21 */
    JSC_SLOT_SCAN_IN_RESTORE = 22, /* 22 to 25 */
    JSC_SLOT_REJECT_26 = 26,
    JSC_SLOT_REJECT_27 = 27,
    JSC_SLOT_CREATE_PATH_LOG = 28,
    JSC_SLOT_DELETE_PATH_LOG = 29,
    JSC_SLOT_RESET_PATH_LOG = 30,
    JSC_SLOT_SET_PATH_LOG_OVERFLOW = 31,
    JSC_SLOT_READ_PATH_LOG = 32,
    JSC_SLOT_APPEND_PATH_LOG = 33,
    JSC_SLOT_INITIALISE_SCAN_PATH = 34,
    JSC_SLOT_REFINE_FAILURE = 35,
    JSC_SLOT_VALIDATE_36 = 36,
    JSC_SLOT_CONTROL_PROBE_FEATURE = 37,
    JSC_SLOT_READ_FAULT_INPUTS = 38,
    JSC_SLOT_GET_CONTROLLER_INFO = 39,
    JSC_SLOT_VALIDATE_40 = 40,
    JSC_SLOT_QUERY_CAPABILITY = 41,
    JSC_SLOT_REPORT_ZERO_42 = 42,
    JSC_SLOT_REPORT_ZERO_43 = 43,
    JSC_SLOT_REPORT_ZERO_44 = 44,
    JSC_SLOT_VALIDATE_REQUEST_45 = 45,
    JSC_SLOT_REPORT_DEFAULTS_46 = 46,
    JSC_SLOT_SET_TEST_CLOCK = 47,
    JSC_SLOT_REPORT_ZERO_48 = 48,
    JSC_SLOT_REJECT_49 = 49,
    JSC_SLOT_REJECT_50 = 50,
    JSC_SLOT_VALIDATE_51 = 51,
    JSC_SLOT_VALIDATE_52 = 52,
    JSC_SLOT_SELECT_JTAG_ON_SWJ = 53,
    JSC_SLOT_REJECT_54 = 54,
    JSC_SLOT_REJECT_55 = 55
};

typedef void(JSC_CALL* JSC_EntryPoint)(void);

typedef struct JSC_Interface {
    JSC_EntryPoint slot[JSC_SLOT_COUNT];
} JSC_Interface;

/* One function-pointer type per slot; cast JSC_Interface.slot[n] to it. */
/* Connect: hosts may expect the bring-up to start from the TAP state the
 * probe reports, and to fail with JSC_ERR_WRONG_STATE when that is Shift-DR
 * or Shift-IR (where its clocks would shift the register), so that a target
 * left there by an earlier session or another tool never connects again.
 * The component instead leaves a shift state first: once the target is no
 * longer isolated it pulses TRSTn, which takes the TAP to Test-Logic-Reset
 * without passing Update, and the clocks after the release hold TMS high,
 * which brings a target whose TRST is not connected there too. The host sees
 * the connect succeed and the chain start from Test-Logic-Reset.
 *
 * Operations before the first Connect: hosts may expect the pin, reset and
 * scan operations (DriveTestReset, ControlProbeFeature, InitialiseScanPath,
 * MoveTapState, RunTestClocks, the scans, SelectJtagOnSwj, the settle clocks
 * of SetTestClock) to run before a connect on the lines as the probe's open
 * left them: every bridge line an input, so that TRSTn and SRSTn are not
 * driven and every scan reads all ones. The component instead gives the
 * bridge the board's line directions and levels (the idle levels, with what
 * the host has set since) ahead of the first operation that drives a line,
 * in the same write, once per open of the probe; TDO and the returned clock
 * stay inputs. The host sees these operations answer and act before a
 * connect as after it: SRSTn asserted with ControlProbeFeature is on the
 * line at once and stays asserted through the connect, and a scan reads the
 * chain. Operations that only read (pins, fault inputs, queries, settings,
 * logs) leave the lines as they are.
 *
 * While the bridge leaves its lines inputs (from its open on, after a
 * resynchronisation) they all float up on its pull-ups at once. On a board
 * whose latch strobe (POWER_LOSS_RESET) and ALTERNATE_IO are not held low
 * by the board, that raises the strobe with the alternate interface
 * selected and the latch data lines high: the probe latches loopback,
 * isolation and clock-fail enable, and every scan then reads TDI back. Hosts
 * may expect the latch to change only through Connect, Disconnect and
 * ControlProbeFeature. The component instead, on a board that wires both
 * ALTERNATE_IO and POWER_LOSS_RESET, puts one latch cycle in front of the
 * first line set-up after an open or a resynchronisation, in the same write
 * (two more strobe commands, no read): the latch takes the bits the probe
 * block holds (all 0 for a new block, else what the component last latched
 * or read back). The host sees scans before a connect and after
 * RefineFailure read the chain, the latch as the component last left it,
 * and the connect's own latch writes unchanged; boards without the latch
 * lines are sent nothing more.
 *
 * Hosts may expect each reading of the bring-up and the shutdown to be
 * answered before the next command is sent: the target-presence check
 * before the probe's TAP-state report, the pin sample that opens every
 * latch write and status-bank reading before that sequence's writes, and a
 * status-bank reading before the lines are put back. The component instead
 * sends readings that no later command depends on in one transfer with
 * the next reading it must wait for: the presence check and the TAP-state
 * report together (the report is used only for a target that is present),
 * a latch or bank sequence's opening sample with the rest of the sequence
 * and the next reading, the lines' restore in the same stream as the bank
 * reading; the shutdown's three latch writes go as one stream with one
 * answer. When every reading succeeds the commands and their order on the
 * wire are unchanged. The host sees the same statuses and the same latch,
 * TAP state and fault results with fewer transfers (on a board with the
 * latch, the status banks, the fault inputs and DOT7_BYPASS: five answers
 * for the first connect instead of fourteen, one for the last disconnect
 * instead of three). A failure of an opening sample is answered by the
 * reading it went with (at the shutdown: once all of it was sent), after
 * what was sent with it; a bank reading that fails has the lines put back
 * already; and an absent target has the TAP-state report's commands sent
 * as well before the connect answers JSC_ERR_NO_TARGET. */
typedef int32_t(JSC_CALL* JSC_ConnectFn)(JSC_Handle*, uint8_t* firstConnect);
typedef int32_t(JSC_CALL* JSC_DisconnectFn)(JSC_Handle*, uint8_t* lastDisconnect);
typedef int32_t(JSC_CALL* JSC_ReadTestResetLevelFn)(JSC_Handle*, uint8_t* level);
typedef int32_t(JSC_CALL* JSC_DriveTestResetFn)(JSC_Handle*, uint32_t which, int32_t level);
typedef int32_t(JSC_CALL* JSC_GetScanParametersFn)(JSC_Handle*, JSC_ScanParameters*);
typedef int32_t(JSC_CALL* JSC_SetScanParametersFn)(JSC_Handle*, const JSC_ScanParameters*);
typedef int32_t(JSC_CALL* JSC_GetLinkDelayRangeFn)(JSC_Handle*, uint32_t* min, uint32_t* max,
                                                   uint32_t* current);
typedef int32_t(JSC_CALL* JSC_AdjustLinkDelayFn)(JSC_Handle*, int32_t delta);
typedef int32_t(JSC_CALL* JSC_RunTestClocksFn)(JSC_Handle*, uint32_t count);
typedef int32_t(JSC_CALL* JSC_NoArgumentFn)(JSC_Handle*); /* 9, 10, 26, 27, 49, 51, 54, 55 */
typedef int32_t(JSC_CALL* JSC_GetTapStateFn)(JSC_Handle*, uint32_t* state);
/* MoveTapState (slot 12), ScanConstant (13) and ScanOut (14 to 17). Hosts
 * may expect every move and scan on a board with a link delay to end with
 * at least that many idle clocks. The component clocks them only where they
 * leave the TAP and the registers as they are: when the route ends in
 * Test-Logic-Reset, Run-Test/Idle, Pause-DR or Pause-IR. A move or scan that
 * ends in Exit1-DR/IR or Shift-DR/IR gets only the idle clocks the host asks
 * for: there the added clocks would take the TAP on through Update (loading
 * registers) or shift the register, while GetTapState reported the end
 * state. Such a route needs none of them, since nothing is captured. For the
 * same reason a route that ends in an Exit1 state with an idle count is
 * refused with JSC_ERR_BAD_ARGUMENT before anything is sent; in a shift
 * state the host's idle clocks shift the register, TDI high, as asked. */
typedef int32_t(JSC_CALL* JSC_MoveTapStateFn)(JSC_Handle*, const JSC_ScanRoute*, uint32_t idleArg,
                                              uint32_t repeatCount);
/* ScanInOut (slots 18 to 21) takes as many TDO samples beyond the data as
 * the link delay, in idle clocks after the path when the route ends in
 * Test-Logic-Reset, Run-Test/Idle, Pause-DR or Pause-IR. Hosts may expect
 * the same for a route that ends in an Exit1 or a shift state; there the
 * component takes the samples only from the postamble, the exit bit and the
 * path to the end state, or in a shift state also from the host's own idle
 * clocks. A capture they do not cover is refused with JSC_ERR_BAD_ARGUMENT
 * before anything is sent: the clocks it would need move the TAP on or
 * shift the register. Without a postamble, Shift-DR reached from Exit1-DR
 * (3 clocks) covers a link delay of 3, Exit1-DR reached through Update and
 * Capture (4 clocks) one of 4.
 *
 * ScanInRestore (slots 22 to 25) reads the register into Pause and shifts
 * the value read back in, on to the route's end state. Hosts may expect
 * only the read to be checked; the component samples the fault inputs and
 * the presence status after the write-back too, in the write-back's own
 * transfer (which then also waits for those few answer bytes), and fails
 * whenever the value may not be back: with the fault's status (-183, -180,
 * -181, -182) or the transport's own code (-154 for the write, -150 or -153
 * for its answer). The register may then hold the ones the read shifted in,
 * in whole or in part, and the tracked TAP state is unknown. The caller's
 * words: a scan that fits one transfer stores its capture only once the
 * write-back has been checked, so every failure leaves them untouched. A
 * longer one goes in pieces and stores the capture into them as it comes:
 * after a failed write-back they hold the whole value read (which the host
 * may write back itself), after a failed read the part of it delivered
 * before the failure, in whole bytes from the first. */
typedef int32_t(JSC_CALL* JSC_ScanFn)(JSC_Handle*, const JSC_ScanRoute*,
                                      const JSC_ScanRequest*); /* 13 to 25 */
typedef int32_t(JSC_CALL* JSC_CreatePathLogFn)(JSC_Handle*, uint32_t which, uint8_t* done,
                                               uint32_t capacity, uint32_t* granted);
typedef int32_t(JSC_CALL* JSC_PathLogFn)(JSC_Handle*, uint32_t which, uint8_t* done); /* 29, 30 */
typedef int32_t(JSC_CALL* JSC_SetPathLogOverflowFn)(JSC_Handle*, uint32_t which, uint8_t* done,
                                                    uint8_t allow);
typedef int32_t(JSC_CALL* JSC_ReadPathLogFn)(JSC_Handle*, uint32_t which, uint8_t* done,
                                             uint32_t capacity, uint32_t* buffer, uint32_t* count,
                                             uint32_t* total);
typedef int32_t(JSC_CALL* JSC_AppendPathLogFn)(JSC_Handle*, uint32_t which, uint8_t* done,
                                               uint32_t value);
/* InitialiseScanPath (slot 34), and the test-reset pulse inside Connect:
 * hosts may expect the pulse's own failures to pass unreported (the pulse
 * answering 0). The component answers the first failure, and releases TRSTn
 * also after a failed assert: a reset that never happened, or TRSTn left
 * asserted, would let the connect succeed on a chain that does not shift. */
typedef int32_t(JSC_CALL* JSC_InitialiseScanPathFn)(JSC_Handle*, const JSC_ScanPathRequest*);
/* RefineFailure answers 0 for status 0 and JSC_ERR_BAD_ARGUMENT for a
 * positive status, which no call of the component answers. Its
 * resynchronisation lets every bridge line go; the restore after it sets
 * the lines up as after an open, the probe's latch from the block's bits
 * with them (see Connect), so that a latch the floating lines clocked does
 * not leave the probe in loopback or isolation. */
typedef int32_t(JSC_CALL* JSC_RefineFailureFn)(JSC_Handle*, int32_t status);
typedef int32_t(JSC_CALL* JSC_PointerFn)(JSC_Handle*, void* p); /* 36, 50 */
typedef int32_t(JSC_CALL* JSC_ControlProbeFeatureFn)(JSC_Handle*, uint32_t feature,
                                                     uint8_t queryOnly, uint8_t* available,
                                                     uint32_t command, uint8_t settle);
typedef int32_t(JSC_CALL* JSC_ReadFaultInputsFn)(JSC_Handle*, uint32_t* faults);
typedef int32_t(JSC_CALL* JSC_GetControllerInfoFn)(JSC_Handle*, JSC_ControllerInfo*);
typedef int32_t(JSC_CALL* JSC_ValidateOnly40Fn)(JSC_Handle*, uint32_t a, void* p);
typedef int32_t(JSC_CALL* JSC_QueryCapabilityFn)(JSC_Handle*, uint32_t kind, uint8_t* supported,
                                                 uint32_t* value);
typedef int32_t(JSC_CALL* JSC_ReportZero42Fn)(JSC_Handle*, uint32_t index, uint32_t a,
                                              uint32_t* out);
typedef int32_t(JSC_CALL* JSC_ReportZero43Fn)(JSC_Handle*, uint32_t a, uint8_t* out1,
                                              uint8_t* out2);
typedef int32_t(JSC_CALL* JSC_ReportZero44Fn)(JSC_Handle*, uint32_t a, uint8_t* out1, uint8_t* out2,
                                              uint32_t* out3);
typedef int32_t(JSC_CALL* JSC_ValidateRequest45Fn)(JSC_Handle*, uint32_t a, uint8_t* r1,
                                                   uint8_t* r2, const uint8_t* q, uint32_t b,
                                                   uint32_t c, void* d, int32_t e, uint32_t* r3);
typedef int32_t(JSC_CALL* JSC_ReportDefaults46Fn)(JSC_Handle*, uint8_t* out1, uint8_t* out2);
/* SetTestClock (slot 47).
 *
 * The value: only the low 16 bits of a packed frequency carry one. Hosts
 * may expect only its exponent and mantissa to be looked at; a value above
 * 0xFFFF, which is no packed frequency, answers JSC_ERR_TCLK_RANGE and
 * changes nothing.
 *
 * The clock: hosts may expect the divisor to be truncated so that the clock
 * is at or above the request (7 MHz running 7.5 MHz) on the 30 MHz base
 * only. The component programs the fastest setting at or below the request
 * over both of the high-speed bridge's bases (0x8A, 30 MHz / (1 + divisor);
 * 0x8B, 6 MHz / (1 + divisor)), since a clock faster than the target takes
 * corrupts its scans: 7 MHz runs 6 MHz, 10.375 MHz 10 MHz, 25 MHz 15 MHz,
 * and the whole range down to 91.552734375 Hz is met.
 *
 * The settle clocks: hosts may expect the 32 settle clocks to be data
 * clocks whatever the TAP state. The component clocks them with TMS held
 * where it keeps the TAP (high in Test-Logic-Reset, low in Run-Test/Idle and
 * Pause); from Exit1-DR/IR they go on to Pause-DR/IR and from an unknown
 * state to Test-Logic-Reset, both tracked. In Shift-DR and Shift-IR every
 * clock would shift the register: the call is refused there with
 * JSC_ERR_WRONG_STATE before anything changes or is sent. Its settle clocks
 * set the bridge's lines up first when nothing has driven them since the
 * probe was opened (see Connect).
 *
 * The order: hosts may expect the clock commands to go straight to the
 * bridge, ahead of streams staged before them. The component sends them
 * behind what was staged (so does SelectJtagOnSwj, and the adaptive-clocking
 * switch), so a staged move or scan runs at the clock it was staged under
 * and reaches the probe in the order the host called.
 *
 * The reply wait: with the adaptive programs (ADAPTIVE, INVERTER)
 * every TCK cycle waits for the target's returned clock, and the bridge
 * waits for it without end. Hosts may expect a scan's answer to be awaited
 * for the scan's time at the frequency asked for, with 20 % margin, plus
 * 1 s, as without adaptive clocking; the component instead awaits it for
 * 16 times the scan's time at the frequency asked for, and at least 2 s, so
 * that a slow returned clock has room and a stalled one does not hold the
 * host for long: a returned clock that stops is reported within that time
 * as JSC_ERR_BAD_REPLY, and the probe is then out of step. A target whose
 * returned clock runs more than 16 times slower than asked may be reported
 * so as well. */
typedef int32_t(JSC_CALL* JSC_SetTestClockFn)(JSC_Handle*, uint32_t a, uint32_t program,
                                              uint32_t packedFrequency);
typedef int32_t(JSC_CALL* JSC_ReportZero48Fn)(JSC_Handle*, uint32_t* out);
typedef int32_t(JSC_CALL* JSC_ValidateOnly52Fn)(JSC_Handle*, uint32_t a, uint32_t b, uint32_t c,
                                                uint32_t d, void* p);
typedef int32_t(JSC_CALL* JSC_SelectJtagOnSwjFn)(JSC_Handle*, uint32_t a, uint32_t b, uint32_t key,
                                                 uint32_t c, uint16_t* enable);

/* ------------------------------------------------------------------------
 * Exported functions.
 *
 * Threads: the host serialises every call that touches one probe (creation,
 * deletion, connect, disconnect and the operations of every handle that
 * shares the probe's block). Calls on different probes may run on different
 * threads at once; the state the component shares between probes (the
 * registry of probe blocks, the record of the bridges they hold, the binding
 * of the vendor library) is guarded by locks of its own. Hosts may expect
 * the component to take no lock at all; the locks are taken only for the
 * lookup or change itself, never while the host or a bridge is called.
 * ---------------------------------------------------------------------- */
JSC_EXPORT int32_t JSC_CALL JSC_CreateProperty(JSC_Property** property);
JSC_EXPORT int32_t JSC_CALL JSC_DeleteProperty(JSC_Property** property);
JSC_EXPORT int32_t JSC_CALL JSC_CreateInterface(JSC_Interface** table);
JSC_EXPORT int32_t JSC_CALL JSC_DeleteInterface(JSC_Interface** table);
/* Creates a controller handle. The variable holds null until creation has
 * finished; only a handle whose creation succeeded is stored in it. A failed
 * creation releases whatever it made itself and leaves null there.
 *
 * Handles share one probe block, and so one bridge, exactly when their port
 * settings are the same (driver file name, port number and serial). Two
 * handles whose settings differ but find the same bridge (another port
 * number without a serial, a serial on only one of them, the driver file
 * name in other letter case) would make two blocks for one bridge; the
 * second would reset the bridge under the first and later close it. So a
 * bridge that another probe block of this process holds is never opened,
 * reset or closed for a second block: that creation answers
 * JSC_ERR_PROBE_NOT_FOUND and the first block goes on undisturbed. Give
 * both handles the same port settings to share the bridge.
 *
 * The bridge is reached through the vendor's D2XX library when it loads,
 * else through libftdi1, both loaded at run time. Hosts may expect the
 * vendor's library only, and no environment variable to be read; the
 * variable LP3_USB_BACKEND (d2xx or libftdi) forces one, read at every open,
 * and any other value makes the opening answer JSC_ERR_NO_DRIVER, so that a
 * test or a user can pick the library a machine has.
 *
 * Awaiting an answer: hosts may expect the receive queue to be asked for its
 * count again and again without pause until the answer is there or the
 * deadline has passed, for every exchange and for the synchronisation
 * answer at the opening. The component asks once; when the answer is not all
 * there it sleeps between looks, 50 us at first and twice as long each time
 * up to 1 ms (the latency timer's period), the last pause ending at the
 * deadline with one more look there (on Windows, whose scheduler sleeps in
 * ticks of about 15.6 ms, a pause below a millisecond yields the processor
 * a time slice at a time instead). An answer that is not there at once is
 * a USB transfer away, and asking without pause held a host core for
 * thousands of looks per answer. A host sees the same answers, statuses and
 * deadlines, each answer taken up to one pause after it came, and a small
 * fraction of the processor time. Through libftdi1 an exchange reads
 * exactly the bytes still missing of its answer: one bulk read once the
 * answer is ready, where a read of more would wait out the latency timer
 * for a short packet.
 *
 * The opening resets the bit mode (SetBitMode 0x00, 0) and enters MPSSE
 * with every line an input (SetBitMode 0x00, 2), with USB transfer sizes of
 * 65536 bytes. Hosts may expect MPSSE entered with a mask of ones and sizes
 * of 65535; a mask of ones would drive TDO and the returned clock against
 * the target, and the library takes only multiples of 64. No line is driven
 * until an operation drives one (see Connect).
 *
 * Opening the bridge is bounded in time: a set-up attempt starts only within
 * 4 s of the start of the opening (the time the host takes to answer the
 * settings does not count), and a retry after a failed attempt only
 * when the pause before it (about 2.86 s, for the bridge to come back after
 * its port is cycled) also ends by then. A bridge that refuses its set-up at
 * once answers JSC_ERR_PROBE_SETUP_FAILED after about 2.9 s; no creation
 * spends more than about 5.5 s on it.
 *
 * The quad bridge (device type 7) has no high-byte lines on its MPSSE
 * channels. Hosts may expect a pin map entry on a GPIO_H or APIO_H pin to
 * drive the line as on the dual bridge, or to be refused; the component
 * ignores such entries, as the older bridge (type 4) ignores the pins it
 * lacks, and never sends the quad bridge a high-byte command. The signal
 * named there is then not wired: the operations that would drive it
 * refuse or skip it as on a board without it, and it reads as its lines
 * all high. A board whose ALTERNATE_IO is on such a pin cannot read the
 * target's presence, and its first connect answers JSC_ERR_NO_TARGET.
 *
 * Hosts may expect the opening to leave the high-speed bridge's clock base
 * alone until the first clock programming. The bridge keeps its
 * divide-by-5 from whoever used it last (another tool, or an earlier
 * session at a fast clock), while the probe's clock arithmetic, the 4 kHz
 * test-reset clocks of Connect among it, counts on the base the probe
 * block holds (the 12 MHz master for a new block). The opening therefore
 * puts that base's command (0x8B, or 0x8A for a block left at a fast
 * clock) in front of its synchronisation bytes on the high-speed bridges
 * (nothing on the older one; no line is driven), and a resynchronisation
 * sends it again with the divisor. A host sees the test-reset clocks at
 * 4 kHz whatever the bridge was left at, and one more byte in the opening's
 * write.
 *
 * Hosts may expect the opening to look for bytes left from an earlier
 * session (and drop them) right after the device type is read, before the
 * USB parameters, the character and timeout settings, the latency timer and
 * the flow control are set. The component sets those first: a bridge still
 * at its default latency of 16 ms holds back the answer that there is
 * nothing waiting for that long (through libftdi, whose look reads the
 * bus), at 1 ms it comes at once. Stale bytes are dropped as before, before
 * the bit mode is reset; the host sees the same opening, about 15 ms sooner
 * through libftdi.
 *
 * A host property operation that fails ends the creation. Its status is the
 * answer when it is negative; a positive one, which is no status of the
 * component, answers JSC_ERR_BAD_ARGUMENT.
 *
 * The host's property operations are called from inside the creation. One
 * of them that calls JSC_CreateHandle or JSC_DeleteHandle on the same thread
 * is refused with JSC_ERR_WRONG_STATE and nothing is made or freed (a
 * JSC_DeleteHandle on a variable that holds null answers JSC_ERR_BAD_ARGUMENT
 * first, as always). */
JSC_EXPORT int32_t JSC_CALL JSC_CreateHandle(JSC_Handle** handle, const JSC_HandleParams* params);
/* Deletes a created, not connected handle and answers JSC_OK. A handle whose
 * probe block a failed connect or shutdown dropped is released as well (its
 * share, path logs and record) and the call answers JSC_OK with null in the
 * variable. A connected handle is refused with JSC_ERR_WRONG_STATE and stays
 * as it is; so is every deletion from inside a creation (above). */
JSC_EXPORT int32_t JSC_CALL JSC_DeleteHandle(JSC_Handle** handle);

/* ------------------------------------------------------------------------
 * Extensions beside the operation table. A host that knows nothing of them
 * sees no difference: the six entry points and every operation of the table
 * behave as they do without them.
 *
 * Deferred captures. ScanInOut and ScanInRestore hand each capture back
 * before they return, one USB round trip per capture. A host that can wait
 * queues captures with deferScanInOut and deferScanInRestore and takes
 * their words at a synchronisation, syncDeferred: the captures share
 * batches of one transfer each way.
 *
 * deferScanInOut(handle, route, request) is refused exactly as ScanInOut
 * refuses (the same checks, the same statuses; nothing is sent or queued).
 * Accepted, it reads the out data during the call (the host may reuse it at
 * once) and adds the capture's commands to the probe's current batch. The
 * words behind request->inData are not touched by the call: they are filled
 * once the capture's batch has been answered and checked, at the latest by
 * the next syncDeferred, and the host keeps them valid and leaves them alone
 * until that returns. Every repetition is one capture, and keeps the checks
 * of ScanInOut: the fault inputs and the presence status are sampled before
 * and after its data in the same transfer, and a fault found there fails
 * its batch. A batch is written when it is full (the command bytes of one
 * transfer, its expected answers or its answer bytes); two batches may be
 * in flight, the oldest answer is read when a third is to go. Every batch
 * ends with one byte the bridge answers as a bad command (0xFA, 0xAB): an
 * answer that lost bytes on the way shows in the batch it struck, and fails
 * it with JSC_ERR_BAD_REPLY, the probe out of step. A capture too long for
 * one transfer first settles the batches before it as syncDeferred would
 * (without answering its counts; a failure is kept), then runs as ScanInOut
 * runs it, into its words as its pieces come, and counts as a batch of its
 * own. Answers JSC_OK once queued.
 *
 * deferScanInRestore is refused as ScanInRestore refuses. The write-back
 * needs the value read, so the batch holding the read is written and
 * answered within the call (with every batch before it); the write-back
 * with its fault sample opens the next batch and is checked with it. The
 * words take the value read only once that check has passed, as with the
 * other captures.
 *
 * Between deferred captures, MoveTapState, RunTestClocks, ScanOut and
 * ScanConstant (any flushMode) join the current batch in order; a ScanOut
 * or ScanConstant too long for one transfer settles the batches first.
 * Every other operation on any handle of the probe, ScanInOut and
 * ScanInRestore included, answers JSC_ERR_WRONG_STATE and does nothing while
 * deferred captures are pending on that probe (queued since the last
 * syncDeferred, or a failure kept for it). Disconnect and JSC_DeleteHandle
 * are not refused: they abandon the pending captures first (the answers on
 * their way are read away, what was not written is dropped, no word is
 * filled, the counts and a kept failure are forgotten).
 *
 * After a failure on the wire (a write, an answer, a fault sample) the
 * failure is kept: every later deferred call answers it without queuing
 * anything, and the next syncDeferred answers it. The moves and scans
 * without capture then run as they do without deferred captures.
 *
 * syncDeferred(handle, delivered) answers JSC_ERR_BAD_ARGUMENT for a null
 * delivered and does nothing. Else it writes what is queued, reads every
 * answer in order, checks each batch's mark and fault samples, and fills the
 * words of the captures of a batch only once that batch is whole and
 * checked. It answers JSC_OK when every capture queued since the previous
 * syncDeferred was delivered, else the status of the first failure: the
 * statuses the table's operations answer for the same failure, with the TAP
 * state and the step of the probe left as they leave them (a fault: the
 * TAP state unknown; a failed write or answer: the probe out of step too).
 * *delivered is the number of captures (repetitions, in the order queued
 * since the previous syncDeferred) whose words were filled: those of the
 * batches before the failed one. After a failure, exactly the words of
 * those first *delivered captures hold their captures; the words of the
 * failed batch and of every capture queued after them are untouched, except
 * those of a capture too long for one transfer that failed itself, which
 * hold what ScanInOut (or ScanInRestore) leaves in them for that failure.
 * Afterwards nothing is pending. With nothing pending it answers JSC_OK and
 * delivered 0, and sends nothing.
 * ---------------------------------------------------------------------- */
#define JSC_EXTENSIONS_VERSION 1u

typedef int32_t(JSC_CALL* JSC_DeferScanFn)(JSC_Handle*, const JSC_ScanRoute*,
                                           const JSC_ScanRequest*);
typedef int32_t(JSC_CALL* JSC_SyncDeferredFn)(JSC_Handle*, uint32_t* delivered);

typedef struct JSC_Extensions {
    uint32_t size;    /* in: sizeof the host's record; out: the bytes filled */
    uint32_t version; /* out: JSC_EXTENSIONS_VERSION */
    JSC_DeferScanFn deferScanInOut;
    JSC_DeferScanFn deferScanInRestore;
    JSC_SyncDeferredFn syncDeferred;
} JSC_Extensions;

/* Fills at most extensions->size bytes of the record, whole fields only (a
 * host built against an older, shorter record gets only what it knows) and
 * sets size to the bytes filled. JSC_ERR_BAD_ARGUMENT for a null record or a
 * size below the two leading fields. */
JSC_EXPORT int32_t JSC_CALL JSC_GetExtensions(JSC_Extensions* extensions);

#ifdef __cplusplus
}
#endif

#endif /* LINKPORT3_H */
