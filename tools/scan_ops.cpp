#include "tools/scan_ops.h"

#include <algorithm>
#include <cstdio>

#include "tools/chain_decode.h"
#include "tools/platform.h"

namespace lp3::tool {

namespace {

JSC_ScanRoute RouteTo(uint32_t scanRegister, uint32_t entryKind, uint32_t endState,
                      uint32_t ambleMode) {
    JSC_ScanRoute route{};
    route.entryKind = entryKind;
    route.scanRegister = scanRegister;
    route.exitKind = JSC_PATH_DIRECT;
    route.endState = endState;
    route.idleMode = JSC_IDLE_FROM_ARG;
    route.ambleMode = ambleMode;
    route.outRepeat = JSC_OUT_ADVANCE;
    route.wordSize = JSC_WORD_32;
    route.flushMode = JSC_FLUSH_WRITE;
    return route;
}

// A capture from the current state to Run-Test/Idle.
JSC_ScanRoute CaptureRoute(Register reg, bool ambles) {
    return RouteTo(static_cast<uint32_t>(reg), JSC_PATH_DIRECT, JSC_TAP_RUN_TEST_IDLE,
                   ambles ? JSC_AMBLE_BOTH : JSC_AMBLE_NONE);
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string FormatIdcode(uint32_t idcode) {
    const IdcodeFields f = DecodeIdcode(idcode);
    char text[160];
    const char* maker = ManufacturerName(f.manufacturer);
    std::snprintf(text, sizeof text,
                  "IDCODE %s (manufacturer 0x%03X%s%s: bank %u code 0x%02X, part 0x%04X, "
                  "version 0x%X)%s",
                  Hex32(idcode).c_str(), f.manufacturer, maker == nullptr ? "" : " ",
                  maker == nullptr ? "" : maker, f.bank, f.code, f.part, f.version,
                  f.valid ? "" : " not a valid IDCODE");
    return text;
}

}  // namespace

int32_t ResetTaps(Session& session, Failure* failure) {
    const JSC_ScanRoute route =
        RouteTo(JSC_REGISTER_NONE, JSC_PATH_NONE, JSC_TAP_TEST_LOGIC_RESET, JSC_AMBLE_NONE);
    const int32_t status =
        SlotOf<JSC_MoveTapStateFn>(session, JSC_SLOT_MOVE_TAP_STATE)(session.handle, &route, 0, 1);
    return Fail(failure, "MoveTapState", status);
}

int32_t SetAmbles(Session& session, Register reg, uint32_t pre, uint32_t post, Failure* failure) {
    return SetRegisterAmbles(session, reg == Register::kInstruction, pre, post, failure);
}

int32_t CaptureScan(Session& session, Register reg, const Bits& out, bool ambles, Bits* in,
                    Failure* failure) {
    if (in == nullptr || out.empty()) {
        return Fail(failure, "ScanInOut", JSC_ERR_BAD_ARGUMENT);
    }
    // This capture is waited for: the queued ones go first.
    if (const int32_t settled = SettleCaptures(session); settled != JSC_OK) {
        return settled;
    }
    const JSC_ScanRoute route = CaptureRoute(reg, ambles);
    const std::vector<uint32_t> outWords = WordsFromBits(out);
    std::vector<uint32_t> inWords(outWords.size(), 0);
    JSC_ScanRequest request{};
    request.repeatCount = 1;
    request.bitCount = static_cast<uint32_t>(out.size());
    request.outData = outWords.data();
    request.inData = inWords.data();
    const int32_t status = ScanInOutOf(session, route, request, false);
    if (status != JSC_OK) {
        return Fail(failure, "ScanInOut", status);
    }
    *in = BitsFromWords(inWords, request.bitCount);
    return JSC_OK;
}

namespace {

// Chains of up to this many devices have their IDCODEs read with the other
// captures of the detection; a longer chain's are read once it is counted.
constexpr uint32_t kIdcodesAtOnce = 32;

uint32_t IdcodeScanBits(uint32_t devices) {
    return 32 * devices + 32;
}

// The detection's captures: the instruction registers, the chain in BYPASS
// and the data registers after a reset (empty until read).
struct DetectCaptures {
    Bits ir;
    Bits bypass;
    Bits ids;
};

// The component's deferred captures, when it hands them out.
bool DeferredCaptures(const Session& session, JSC_Extensions* extensions) {
    if (session.component == nullptr || session.component->library == nullptr) {
        return false;
    }
    using GetExtensionsFn = int32_t(JSC_CALL*)(JSC_Extensions*);
    const auto get = reinterpret_cast<GetExtensionsFn>(
        FindSymbol(session.component->library, "JSC_GetExtensions"));
    if (get == nullptr) {
        return false;
    }
    *extensions = JSC_Extensions{};
    extensions->size = sizeof *extensions;
    return get(extensions) == JSC_OK && extensions->size == sizeof *extensions &&
           extensions->deferScanInOut != nullptr && extensions->syncDeferred != nullptr;
}

// The three captures do not depend on each other's answers: they are
// deferred and go to the probe together, answered at one sync. The IDCODEs
// are read first, straight after the reset, so that no move (whose stream
// ends with send-immediate) splits the answer; the IDCODE scan is long
// enough for kIdcodesAtOnce devices.
int32_t CaptureTogether(Session& session, const JSC_Extensions& extensions, DetectCaptures* c,
                        Failure* failure) {
    struct Capture {
        Register reg;
        Bits out;
        Bits* in;
    };
    const Capture captures[3] = {
        {Register::kData, Repeat(1, IdcodeScanBits(kIdcodesAtOnce)), &c->ids},
        {Register::kInstruction, IrProbePattern(kIrProbeRun), &c->ir},
        {Register::kData, Repeat(1, kBypassProbeBits), &c->bypass}};
    std::vector<uint32_t> outWords[3];
    std::vector<uint32_t> inWords[3];
    int32_t status = ResetTaps(session, failure);
    for (size_t k = 0; k < 3 && status == JSC_OK; ++k) {
        const JSC_ScanRoute route = RouteTo(static_cast<uint32_t>(captures[k].reg), JSC_PATH_DIRECT,
                                            JSC_TAP_RUN_TEST_IDLE, JSC_AMBLE_NONE);
        outWords[k] = WordsFromBits(captures[k].out);
        inWords[k].assign(outWords[k].size(), 0);
        JSC_ScanRequest request{};
        request.repeatCount = 1;
        request.bitCount = static_cast<uint32_t>(captures[k].out.size());
        request.outData = outWords[k].data();
        request.inData = inWords[k].data();
        status =
            Fail(failure, "ScanInOut", extensions.deferScanInOut(session.handle, &route, &request));
    }
    // The chain is left reset, its IDCODEs selected, as the detection one
    // capture after the other leaves it; the move joins the batch.
    if (status == JSC_OK) {
        status = ResetTaps(session, failure);
    }
    // What was queued is answered (or abandoned) before anything else runs.
    uint32_t delivered = 0;
    const int32_t synced = extensions.syncDeferred(session.handle, &delivered);
    if (status == JSC_OK) {
        status = Fail(failure, "ScanInOut", synced);
    }
    if (status != JSC_OK) {
        return status;
    }
    for (size_t k = 0; k < 3; ++k) {
        *captures[k].in = BitsFromWords(inWords[k], captures[k].out.size());
    }
    return JSC_OK;
}

// One capture after the other, each waited for.
int32_t CaptureIr(Session& session, DetectCaptures* c, Failure* failure) {
    const int32_t status = ResetTaps(session, failure);
    return status != JSC_OK ? status
                            : CaptureScan(session, Register::kInstruction,
                                          IrProbePattern(kIrProbeRun), false, &c->ir, failure);
}

int32_t CaptureIdcodes(Session& session, uint32_t devices, DetectCaptures* c, Failure* failure) {
    const int32_t status = ResetTaps(session, failure);
    return status != JSC_OK
               ? status
               : CaptureScan(session, Register::kData, Repeat(1, IdcodeScanBits(devices)), false,
                             &c->ids, failure);
}

}  // namespace

int32_t DetectChain(Session& session, ChainReport* report, Failure* failure) {
    if (report == nullptr) {
        return Fail(failure, "DetectChain", JSC_ERR_BAD_ARGUMENT);
    }
    *report = ChainReport{};
    JSC_Extensions extensions{};
    const bool together = DeferredCaptures(session, &extensions);
    DetectCaptures c;
    int32_t status = together ? CaptureTogether(session, extensions, &c, failure)
                              : CaptureIr(session, &c, failure);
    if (status != JSC_OK) {
        return status;
    }
    if (!MeasureIrLength(c.ir, kIrProbeRun, &report->irTotal, &report->problem)) {
        report->lateBits = LateIrCaptureBits(c.ir, kIrProbeRun, kMostLinkDelayBits);
        return JSC_OK;
    }
    // Every instruction register now holds ones: BYPASS.
    if (!together) {
        status = CaptureScan(session, Register::kData, Repeat(1, kBypassProbeBits), false,
                             &c.bypass, failure);
        if (status != JSC_OK) {
            return status;
        }
    }
    uint32_t count = 0;
    if (!CountBypassDevices(c.bypass, &count, &report->problem)) {
        return JSC_OK;
    }
    if (c.ids.size() < IdcodeScanBits(count)) {
        status = CaptureIdcodes(session, count, &c, failure);
        if (status != JSC_OK) {
            return status;
        }
    }
    std::vector<std::optional<uint32_t>> idcodes;
    if (!ReadIdcodes(c.ids, count, &idcodes, &report->problem)) {
        return JSC_OK;
    }
    const auto lengths = SplitIrLengths(c.ir, report->irTotal, count);
    // The captures list the device nearest TDO first.
    for (uint32_t k = count; k-- > 0;) {
        report->devices.push_back(ChainDevice{idcodes[k], lengths[k]});
    }
    return JSC_OK;
}

std::string FormatChain(const ChainReport& report) {
    if (!report.problem.empty()) {
        return "scan chain not readable: " + report.problem + "\n";
    }
    std::string text = "scan chain: " + std::to_string(report.devices.size()) + " device" +
                       (report.devices.size() == 1 ? "" : "s") + ", instruction registers " +
                       std::to_string(report.irTotal) +
                       " bits in all (device 0 is nearest the probe's TDI)\n";
    for (size_t k = 0; k < report.devices.size(); ++k) {
        const ChainDevice& device = report.devices[k];
        text += "device " + std::to_string(k) + ": ";
        text += device.idcode ? FormatIdcode(*device.idcode) : "no IDCODE (BYPASS after reset)";
        text += device.irLength ? ", IR " + std::to_string(*device.irLength) + " bits"
                                : ", IR length unknown";
        text += "\n";
    }
    return text;
}

int32_t QueueCaptureScan(Session& session, Register reg, const Bits& out, bool ambles,
                         CapturePlace place, std::function<bool(const Bits&)> use,
                         Failure* failure) {
    if (session.batch == nullptr || out.empty() || !use) {
        return Fail(failure, "ScanInOut", JSC_ERR_BAD_ARGUMENT);
    }
    CaptureBatch& batch = *session.batch;
    const JSC_ScanRoute route = CaptureRoute(reg, ambles);
    const std::vector<uint32_t> outWords = WordsFromBits(out);
    JSC_ScanRequest request{};
    request.repeatCount = 1;
    request.bitCount = static_cast<uint32_t>(out.size());
    request.outData = outWords.data();
    const auto start = [&](uint32_t* words) {
        request.inData = words;
        return Fail(failure, "ScanInOut", ScanInOutOf(session, route, request, batch.Defers()));
    };
    const uint32_t bits = request.bitCount;
    const auto delivered = [use = std::move(use), bits](std::span<const uint32_t> words) {
        return use(BitsFromWords(std::vector<uint32_t>(words.begin(), words.end()), bits));
    };
    if (!batch.Queue(outWords.size(), start, delivered, std::move(place))) {
        return batch.StopStatus();
    }
    return JSC_OK;
}

}  // namespace lp3::tool
