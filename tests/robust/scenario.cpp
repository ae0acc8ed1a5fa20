#include "tests/robust/scenario.h"

#include <algorithm>

#include "boundary/lifecycle.h"
#include "engine/scan.h"
#include "tests/support/routes.h"

namespace lp3::test {

namespace {

// The chain's IDCODE/BYPASS registers: 32 + 32 + 1 bits.
constexpr uint32_t kIdcodeScanBits = 65;
// The instruction registers: 4 + 5 + 8 bits.
constexpr uint32_t kIrBits = 17;

bool AllSentinel(const uint32_t* words, size_t n) {
    return std::all_of(words, words + n, [](uint32_t w) { return w == kSentinel; });
}

// Shifted out from the device nearest TDO first: the chain's capture
// patterns, each ...01, in chain order.
uint32_t ExpectedIrCapture() {
    uint32_t value = 0;
    uint32_t shift = 0;
    for (int i = 2; i >= 0; --i) {
        value |= 1u << shift;
        shift += kSimIrLengths[i];
    }
    return value;
}

struct Step {
    const char* name;
    int32_t status;
};

}  // namespace

// The reserved word is set: the component must not read it.
JSC_ScanRoute MoveRoute(uint32_t endState) {
    JSC_ScanRoute route = MoveTo(endState);
    route.reserved = 1;
    return route;
}

JSC_ScanRoute ScanRoute(uint32_t scanRegister, uint32_t endState) {
    JSC_ScanRoute route = Route(scanRegister, endState);
    route.reserved = 1;
    return route;
}

int32_t CaptureIdcodes(JSC_Handle* handle, uint32_t words[3]) {
    const JSC_ScanRoute reset = MoveRoute(JSC_TAP_TEST_LOGIC_RESET);
    const int32_t status = MoveTapState(handle, &reset, 0, 1);
    if (status != JSC_OK) {
        return status;
    }
    static const uint32_t zeros[3] = {0, 0, 0};
    const JSC_ScanRoute route = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
    const JSC_ScanRequest request = OneRepetition(kIdcodeScanBits, zeros, words);
    return ScanInOut(handle, &route, &request);
}

void ExpectedIdcodeWords(uint32_t words[3]) {
    // 65 bits: device 2 (BYPASS, 0) nearest TDO, then device 1, device 0.
    uint64_t low = 0;
    uint32_t bit = 0;
    uint64_t high = 0;
    auto put = [&](uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++bit) {
            const uint64_t b = (value >> i) & 1u;
            if (bit < 64) {
                low |= b << bit;
            } else {
                high |= b << (bit - 64);
            }
        }
    };
    put(0, 1);
    put(kSimIdcodes[1], 32);
    put(kSimIdcodes[0], 32);
    words[0] = static_cast<uint32_t>(low);
    words[1] = static_cast<uint32_t>(low >> 32);
    words[2] = static_cast<uint32_t>(high);
}

bool IsDefinedFailure(int32_t status) {
    switch (status) {
        case JSC_ERR_BAD_REPLY:
        case JSC_ERR_PROBE_NOT_FOUND:
        case JSC_ERR_CLOSE_FAILED:
        case JSC_ERR_READ_FAILED:
        case JSC_ERR_WRITE_FAILED:
        case JSC_ERR_PROBE_OUT_OF_STEP:
        case JSC_ERR_PROBE_CLOSED:
        case JSC_ERR_PROBE_SETUP_FAILED:
        case JSC_ERR_POWER_LOSS:
        case JSC_ERR_CLOCK_FAIL:
        case JSC_ERR_NO_TARGET:
        case JSC_ERR_CABLE_DISCONNECTED:
            return true;
        default:
            return false;
    }
}

RunOutcome RunComplete(SimProbe& probe) {
    RunOutcome out;
    int32_t status = JSC_OK;
    JSC_Handle* handle = probe.CreateHandle(0, &status);
    bool connected = false;
    auto fail = [&](const char* step, int32_t s) {
        out.status = s;
        out.failedStep = step;
    };
    // Each capturing step: the words start at the sentinel, a failure must
    // leave them so, a success must give the chain's data.
    auto capture = [&](const char* step, int32_t s, const uint32_t* got, const uint32_t* want,
                       size_t n) {
        if (s != JSC_OK) {
            out.failedCaptureUntouched = AllSentinel(got, n);
            fail(step, s);
            return false;
        }
        out.capturesRight = out.capturesRight && std::equal(got, got + n, want);
        return true;
    };
    do {
        if (status != JSC_OK) {
            fail("create", status);
            break;
        }
        uint8_t first = 0;
        status = Connect(handle, &first);
        if (status != JSC_OK) {
            fail("connect", status);
            break;
        }
        connected = true;
        uint32_t want[3];
        ExpectedIdcodeWords(want);
        uint32_t ids[3] = {kSentinel, kSentinel, kSentinel};
        if (!capture("idcodes", CaptureIdcodes(handle, ids), ids, want, 3)) {
            break;
        }
        // Instruction registers: all ones in (BYPASS), the capture patterns out.
        const uint32_t ones = 0x1FFFF;
        uint32_t ir = kSentinel;
        const uint32_t irWant = ExpectedIrCapture();
        const JSC_ScanRoute irRoute = ScanRoute(1, JSC_TAP_PAUSE_IR);
        const JSC_ScanRequest irRequest{1, 0, kIrBits, 0, &ones, &ir};
        if (!capture("ir", ScanInOut(handle, &irRoute, &irRequest), &ir, &irWant, 1)) {
            break;
        }
        // Three BYPASS bits ahead of the pattern: it comes back three later.
        const uint32_t pattern = 0x5A5;
        uint32_t dr = kSentinel;
        const uint32_t drWant = pattern << 3;
        const JSC_ScanRoute drRoute = ScanRoute(2, JSC_TAP_RUN_TEST_IDLE);
        const JSC_ScanRequest drRequest{1, 0, 11 + 3, 0, &pattern, &dr};
        if (!capture("bypass", ScanInOut(handle, &drRoute, &drRequest), &dr, &drWant, 1)) {
            break;
        }
        uint8_t last = 0;
        connected = false;
        status = Disconnect(handle, &last);
        if (status != JSC_OK) {
            fail("disconnect", status);
            break;
        }
    } while (false);
    if (connected) {
        uint8_t last = 0;
        out.disconnectStatus = Disconnect(handle, &last);
    }
    if (handle != nullptr) {
        out.deleteStatus = probe.DeleteHandle(handle);
        if (out.deleteStatus != JSC_OK && out.status == JSC_OK) {
            fail("delete", out.deleteStatus);
        }
    }
    return out;
}

}  // namespace lp3::test
