// A fuzzed sequence of operation-table calls on a connected handle over a
// fuzzed chain: routes, requests, scan parameters, scan-path requests and
// feature arguments, pointers null or to buffers just big enough for what
// the request claims, bit counts up to the limits and past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "boundary/lifecycle.h"
#include "boundary/table.h"
#include "fuzz/fuzz_common.h"

namespace {

using lp3::fuzz::Expect;
using lp3::fuzz::ExpectNamed;

// The largest data buffer the fuzzer hands over: far more bits than one
// command stream can carry.
constexpr uint32_t kMaxBufferBits = 1u << 23;
constexpr uint32_t kMaxRepeat = 3;
constexpr uint8_t kSentinelByte = 0xA5;

// A caller buffer of exactly the bytes the request claims (ASan sees any
// access past it), or null.
struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    uint8_t* Data() const { return bytes.get(); }
};

Buffer MakeBuffer(size_t size, bool null, uint8_t fill) {
    Buffer b;
    if (!null) {
        b.bytes.reset(new uint8_t[size]);
        b.size = size;
        std::memset(b.bytes.get(), fill, size);
    }
    return b;
}

std::string ChainText(FuzzedDataProvider& in) {
    std::string text;
    const int devices = in.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < devices; ++i) {
        text += "SIM.DEVICE" + std::to_string(i) + " = IR " +
                std::to_string(in.ConsumeIntegralInRange<uint32_t>(2, 32));
        if (in.ConsumeBool()) {
            text += ", IDCODE " + std::to_string(in.ConsumeIntegral<uint32_t>() | 1u);
        } else {
            text += ", NO_IDCODE";
        }
        text += "\n";
    }
    text += "SIM.LINK_DELAY = " + std::to_string(in.ConsumeIntegralInRange<uint32_t>(0, 24)) + "\n";
    return text;
}

// Mostly values around the valid range, sometimes any.
uint32_t Around(FuzzedDataProvider& in, uint32_t low, uint32_t high) {
    if (in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0) {
        return in.ConsumeIntegral<uint32_t>();
    }
    return in.ConsumeIntegralInRange<uint32_t>(low == 0 ? 0 : low - 1, high + 1);
}

JSC_ScanRoute PickRoute(FuzzedDataProvider& in) {
    JSC_ScanRoute r{};
    r.entryKind = Around(in, JSC_PATH_NONE, JSC_PATH_VIA_IDLE);
    r.scanRegister = Around(in, JSC_REGISTER_NONE, JSC_REGISTER_LAST);
    r.exitKind = Around(in, JSC_PATH_DIRECT, JSC_PATH_VIA_IDLE);
    r.endState = Around(in, 1, 17);
    r.idleMode = Around(in, JSC_IDLE_FROM_ARG, JSC_IDLE_FROM_TABLE);
    r.ambleMode = Around(in, JSC_AMBLE_NONE, JSC_AMBLE_BOTH);
    r.outRepeat = Around(in, JSC_OUT_ADVANCE, JSC_OUT_SAME);
    r.wordSize = Around(in, JSC_WORD_8, JSC_WORD_64);
    r.reserved = in.ConsumeIntegral<uint8_t>();
    r.flushMode = Around(in, JSC_FLUSH_WRITE, JSC_FLUSH_STAGE);
    return r;
}

uint32_t PickBitCount(FuzzedDataProvider& in) {
    constexpr uint32_t kCommandBufferBits = lp3::kBufferSize * 8u;
    constexpr uint32_t kRunBits = 65536u * 8u;
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 7)) {
        case 0:
            return kCommandBufferBits - 64 + in.ConsumeIntegralInRange<uint32_t>(0, 128);
        case 1:
            return kRunBits - 16 + in.ConsumeIntegralInRange<uint32_t>(0, 32);
        case 2:
            return in.ConsumeIntegralInRange<uint32_t>(0, kMaxBufferBits);
        case 3:
            return in.ConsumeIntegralInRange<uint32_t>(0, 4096);
        default:
            return in.ConsumeIntegralInRange<uint32_t>(0, 80);
    }
}

size_t WordBytes(uint32_t wordSize) {
    switch (wordSize) {
        case JSC_WORD_8:
            return 1;
        case JSC_WORD_16:
            return 2;
        case JSC_WORD_32:
            return 4;
        default:
            return 8;  // the widest word: enough whatever the size means
    }
}

// The bytes a request claims: whole words per repetition.
size_t ClaimedBytes(const JSC_ScanRoute& route, const JSC_ScanRequest& request) {
    const size_t wb = WordBytes(route.wordSize);
    const size_t words = (static_cast<size_t>(request.bitCount) + 8 * wb - 1) / (8 * wb);
    return words * wb * std::max<size_t>(1, request.repeatCount);
}

void ExpectUntouched(const Buffer& b, const char* what) {
    for (size_t i = 0; i < b.size; ++i) {
        Expect(b.bytes[i] == kSentinelByte, what);
    }
}

template <typename Fn>
Fn SlotOf(const JSC_Interface* table, int slot) {
    return reinterpret_cast<Fn>(table->slot[slot]);
}

template <typename T>
T* MaybeNull(FuzzedDataProvider& in, T* p) {
    return in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0 ? nullptr : p;
}

void Scan(FuzzedDataProvider& in, const JSC_Interface* table, JSC_Handle* handle, int slot) {
    const JSC_ScanRoute route = PickRoute(in);
    JSC_ScanRequest request{};
    request.repeatCount = in.ConsumeIntegralInRange<uint32_t>(0, kMaxRepeat);
    request.idleArg = Around(in, 0, 40);
    request.bitCount = PickBitCount(in);
    request.fillValue = in.ConsumeIntegral<uint32_t>();
    const size_t claimed = ClaimedBytes(route, request);
    const Buffer out = MakeBuffer(claimed, in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0,
                                  in.ConsumeIntegral<uint8_t>());
    const Buffer capture =
        MakeBuffer(claimed, in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0, kSentinelByte);
    request.outData = out.Data();
    request.inData = capture.Data();
    const bool routeOnly = in.ConsumeIntegralInRange<uint8_t>(0, 31) == 0;
    const int32_t status = SlotOf<JSC_ScanFn>(table, slot)(
        handle, routeOnly ? nullptr : &route,
        in.ConsumeIntegralInRange<uint8_t>(0, 31) == 0 ? nullptr : &request);
    ExpectNamed(status, "scan status");
    // A failed capturing scan leaves the caller's words as they were; with
    // several repetitions the earlier ones may have stored theirs.
    // (The restoring scans fill their buffer with ones before reading.)
    if (slot >= JSC_SLOT_SCAN_IN_OUT && slot < JSC_SLOT_SCAN_IN_RESTORE && status != JSC_OK &&
        request.repeatCount <= 1) {
        ExpectUntouched(capture, "a failed capturing scan wrote the caller's words");
    }
}

void PathLog(FuzzedDataProvider& in, const JSC_Interface* table, JSC_Handle* handle, int slot) {
    const uint32_t which = Around(in, 1, 2);
    uint8_t doneValue = 0;
    uint8_t* done = MaybeNull(in, &doneValue);
    int32_t status = JSC_OK;
    switch (slot) {
        case JSC_SLOT_CREATE_PATH_LOG: {
            uint32_t granted = 0;
            // The log takes what the host asks for, four bytes an event; a
            // run stays within the fuzzer's memory limit.
            const uint32_t capacity = std::min(Around(in, 0, 1024), 1u << 24);
            status = SlotOf<JSC_CreatePathLogFn>(table, slot)(handle, which, done, capacity,
                                                              MaybeNull(in, &granted));
            break;
        }
        case JSC_SLOT_SET_PATH_LOG_OVERFLOW:
            status = SlotOf<JSC_SetPathLogOverflowFn>(table, slot)(handle, which, done,
                                                                   in.ConsumeIntegral<uint8_t>());
            break;
        case JSC_SLOT_READ_PATH_LOG: {
            const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(0, 600);
            std::unique_ptr<uint32_t[]> buffer(new uint32_t[capacity]);
            uint32_t count = 0;
            uint32_t total = 0;
            status = SlotOf<JSC_ReadPathLogFn>(table, slot)(
                handle, which, done, capacity, MaybeNull(in, buffer.get()), MaybeNull(in, &count),
                MaybeNull(in, &total));
            if (status == JSC_OK) {
                Expect(count <= capacity, "a path log read claims more entries than fit");
            }
            break;
        }
        case JSC_SLOT_APPEND_PATH_LOG:
            status = SlotOf<JSC_AppendPathLogFn>(table, slot)(handle, which, done,
                                                              in.ConsumeIntegral<uint32_t>());
            break;
        default:
            status = SlotOf<JSC_PathLogFn>(table, slot)(handle, which, done);
            break;
    }
    ExpectNamed(status, "path log status");
}

JSC_ScanParameters PickParameters(FuzzedDataProvider& in) {
    JSC_ScanParameters p{};
    p.wordsSelected = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.word0 = in.ConsumeIntegral<uint32_t>();
    p.word1 = in.ConsumeIntegral<uint32_t>();
    p.amblesSelected = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    for (uint32_t& a : p.ambles) {
        a = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 40)
                             : in.ConsumeIntegralInRange<uint32_t>(0, kMaxBufferBits);
    }
    p.idleSelected = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    for (uint32_t& c : p.idleCounts) {
        c = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 40)
                             : in.ConsumeIntegralInRange<uint32_t>(0, 1u << 20);
    }
    return p;
}

int32_t Other(FuzzedDataProvider& in, const JSC_Interface* table, JSC_Handle* handle, int slot) {
    uint8_t b1 = 0;
    uint8_t b2 = 0;
    uint32_t w1 = 0;
    uint32_t w2 = 0;
    uint32_t w3 = 0;
    switch (slot) {
        case JSC_SLOT_CONNECT:
        case JSC_SLOT_DISCONNECT:
        case JSC_SLOT_READ_TEST_RESET_LEVEL:
            return SlotOf<JSC_ConnectFn>(table, slot)(handle, MaybeNull(in, &b1));
        case JSC_SLOT_DRIVE_TEST_RESET:
            return SlotOf<JSC_DriveTestResetFn>(table, slot)(handle, Around(in, 1, 1),
                                                             in.ConsumeIntegral<int32_t>());
        case JSC_SLOT_GET_SCAN_PARAMETERS: {
            JSC_ScanParameters p{};
            return SlotOf<JSC_GetScanParametersFn>(table, slot)(handle, MaybeNull(in, &p));
        }
        case JSC_SLOT_SET_SCAN_PARAMETERS: {
            const JSC_ScanParameters p = PickParameters(in);
            return SlotOf<JSC_SetScanParametersFn>(table, slot)(handle, MaybeNull(in, &p));
        }
        case JSC_SLOT_GET_LINK_DELAY_RANGE:
            return SlotOf<JSC_GetLinkDelayRangeFn>(table, slot)(
                handle, MaybeNull(in, &w1), MaybeNull(in, &w2), MaybeNull(in, &w3));
        case JSC_SLOT_ADJUST_LINK_DELAY:
            return SlotOf<JSC_AdjustLinkDelayFn>(table, slot)(
                handle, in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-30, 30)
                                         : in.ConsumeIntegral<int32_t>());
        case JSC_SLOT_RUN_TEST_CLOCKS:
            return SlotOf<JSC_RunTestClocksFn>(table, slot)(
                handle, in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 100)
                                         : in.ConsumeIntegralInRange<uint32_t>(0, 1u << 22));
        case JSC_SLOT_GET_TAP_STATE:
        case JSC_SLOT_READ_FAULT_INPUTS:
        case JSC_SLOT_REPORT_ZERO_48:
            return SlotOf<JSC_GetTapStateFn>(table, slot)(handle, MaybeNull(in, &w1));
        case JSC_SLOT_MOVE_TAP_STATE: {
            const JSC_ScanRoute route = PickRoute(in);
            return SlotOf<JSC_MoveTapStateFn>(table, slot)(
                handle, MaybeNull(in, &route), Around(in, 0, 40),
                in.ConsumeIntegralInRange<uint32_t>(0, kMaxRepeat));
        }
        case JSC_SLOT_INITIALISE_SCAN_PATH: {
            JSC_ScanPathRequest r{};
            r.tapResetA = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            r.tapResetB = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            r.keepState = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            r.testResetA = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            r.testResetB = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            r.logEvents = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            return SlotOf<JSC_InitialiseScanPathFn>(table, slot)(handle, MaybeNull(in, &r));
        }
        case JSC_SLOT_REFINE_FAILURE: {
            // The status handed in comes back unless a fault input explains it.
            const int32_t given = in.ConsumeIntegral<int32_t>();
            const int32_t refined = SlotOf<JSC_RefineFailureFn>(table, slot)(handle, given);
            return refined == given ? JSC_OK : refined;
        }
        case JSC_SLOT_VALIDATE_36:
        case JSC_SLOT_REJECT_50:
            return SlotOf<JSC_PointerFn>(table, slot)(handle, MaybeNull(in, &w1));
        case JSC_SLOT_CONTROL_PROBE_FEATURE:
            return SlotOf<JSC_ControlProbeFeatureFn>(table, slot)(
                handle, Around(in, 0, 8), in.ConsumeIntegral<uint8_t>(), MaybeNull(in, &b1),
                Around(in, 0, 4), in.ConsumeIntegral<uint8_t>());
        case JSC_SLOT_GET_CONTROLLER_INFO: {
            JSC_ControllerInfo info{};
            return SlotOf<JSC_GetControllerInfoFn>(table, slot)(handle, MaybeNull(in, &info));
        }
        case JSC_SLOT_VALIDATE_40:
            return SlotOf<JSC_ValidateOnly40Fn>(table, slot)(handle, in.ConsumeIntegral<uint32_t>(),
                                                             MaybeNull(in, &w1));
        case JSC_SLOT_QUERY_CAPABILITY:
            return SlotOf<JSC_QueryCapabilityFn>(table, slot)(
                handle, Around(in, 0, 5), MaybeNull(in, &b1), MaybeNull(in, &w1));
        case JSC_SLOT_REPORT_ZERO_42:
            return SlotOf<JSC_ReportZero42Fn>(table, slot)(
                handle, Around(in, 0, 1), in.ConsumeIntegral<uint32_t>(), MaybeNull(in, &w1));
        case JSC_SLOT_REPORT_ZERO_43:
            return SlotOf<JSC_ReportZero43Fn>(table, slot)(handle, in.ConsumeIntegral<uint32_t>(),
                                                           MaybeNull(in, &b1), MaybeNull(in, &b2));
        case JSC_SLOT_REPORT_ZERO_44:
            return SlotOf<JSC_ReportZero44Fn>(table, slot)(handle, in.ConsumeIntegral<uint32_t>(),
                                                           MaybeNull(in, &b1), MaybeNull(in, &b2),
                                                           MaybeNull(in, &w1));
        case JSC_SLOT_VALIDATE_REQUEST_45: {
            uint8_t q[8];
            for (uint8_t& x : q) {
                x = in.ConsumeIntegralInRange<uint8_t>(0, 2);
            }
            return SlotOf<JSC_ValidateRequest45Fn>(table, slot)(
                handle, 0, MaybeNull(in, &b1), MaybeNull(in, &b2), MaybeNull(in, q), 0, 0,
                MaybeNull(in, &w2), in.ConsumeIntegralInRange<int32_t>(-1, 1), MaybeNull(in, &w1));
        }
        case JSC_SLOT_REPORT_DEFAULTS_46:
            return SlotOf<JSC_ReportDefaults46Fn>(table, slot)(handle, MaybeNull(in, &b1),
                                                               MaybeNull(in, &b2));
        case JSC_SLOT_SET_TEST_CLOCK:
            return SlotOf<JSC_SetTestClockFn>(table, slot)(
                handle, in.ConsumeIntegral<uint32_t>(), Around(in, 0, 3),
                in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>() : in.ConsumeIntegral<uint32_t>());
        case JSC_SLOT_VALIDATE_52:
            return SlotOf<JSC_ValidateOnly52Fn>(table, slot)(handle, 0, 0, 0, 0,
                                                             MaybeNull(in, &w1));
        case JSC_SLOT_SELECT_JTAG_ON_SWJ: {
            uint16_t enable = in.ConsumeIntegral<uint16_t>();
            return SlotOf<JSC_SelectJtagOnSwjFn>(table, slot)(
                handle, 0, 0, in.ConsumeBool() ? 0x80008000u : in.ConsumeIntegral<uint32_t>(), 0,
                MaybeNull(in, &enable));
        }
        default:
            return SlotOf<JSC_NoArgumentFn>(table, slot)(handle);
    }
}

void Call(FuzzedDataProvider& in, const JSC_Interface* table, JSC_Handle* handle) {
    const int slot = in.ConsumeIntegralInRange<int>(0, JSC_SLOT_COUNT - 1);
    // Now and then the operation gets no handle at all.
    JSC_Handle* const target = in.ConsumeIntegralInRange<uint8_t>(0, 63) == 0 ? nullptr : handle;
    if (slot >= JSC_SLOT_SCAN_CONSTANT && slot < JSC_SLOT_REJECT_26) {
        Scan(in, table, target, slot);
    } else if (slot >= JSC_SLOT_CREATE_PATH_LOG && slot <= JSC_SLOT_APPEND_PATH_LOG) {
        PathLog(in, table, target, slot);
    } else {
        ExpectNamed(Other(in, table, target, slot), "operation status");
    }
}

void Run(FuzzedDataProvider& in) {
    lp3::fuzz::VirtualProbe probe(lp3::fuzz::ProbeBoardText(ChainText(in)));
    Expect(probe.ready, "the fuzzer's own board was refused");
    const JSC_HandleParams params = probe.Params(in.ConsumeBool() ? JSC_FLAG_CREATE_PATH_LOGS : 0u);
    JSC_Handle* handle = nullptr;
    const int32_t created = lp3::CreateHandleOn(&handle, &params, &probe.platform);
    Expect(created == JSC_OK, "creation on a good board failed", created);
    uint8_t first = 0;
    const int32_t connected = lp3::Connect(handle, &first);
    Expect(connected == JSC_OK, "connect on a good board failed", connected);
    JSC_Interface* table = nullptr;
    Expect(lp3::CreateInterface(&table) == JSC_OK, "no operation table");
    const int calls = in.ConsumeIntegralInRange<int>(1, 24);
    for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
        Call(in, table, handle);
    }
    Expect(lp3::DeleteInterface(&table) == JSC_OK && table == nullptr, "table not deleted");
    lp3::fuzz::Release(handle);
    lp3::fuzz::ExpectRegistryEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Run(in);
    return 0;
}
