#include "tools/svf_command.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "protocol/clock.h"
#include "tools/cli.h"
#include "tools/frequency.h"
#include "tools/platform.h"
#include "tools/svf_player.h"
#include "tools/svf_progress.h"

namespace lp3::tool {

namespace {

// The packed clocks tried for full speed: the fastest of the high-speed
// bridge, then of the older one.
constexpr uint32_t kFastestPacked = HighestFrequency(mpsse::kChipHighSpeed);
constexpr uint32_t kOlderFastestPacked = HighestFrequency(mpsse::kChipOther);
constexpr uint64_t kClocksPerCall = 1u << 30;

std::string Where(const std::string& path, uint32_t line, uint32_t column) {
    return path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

struct ProbeState {
    Session* session = nullptr;
    Failure* failure = nullptr;
};

JSC_ScanRoute Route(uint32_t entryKind, uint32_t reg, uint32_t exitKind, TapState end,
                    uint32_t flushMode) {
    JSC_ScanRoute route{};
    route.entryKind = entryKind;
    route.scanRegister = reg;
    route.exitKind = exitKind;
    route.endState = ComponentStateCode(end).value_or(JSC_TAP_UNKNOWN);
    route.idleMode = JSC_IDLE_NONE;
    route.ambleMode = reg == JSC_REGISTER_NONE ? JSC_AMBLE_NONE : JSC_AMBLE_BOTH;
    route.outRepeat = JSC_OUT_ADVANCE;
    route.wordSize = JSC_WORD_32;
    route.flushMode = flushMode;
    return route;
}

int32_t ProgramFrequency(ProbeState& p, std::optional<double> hertz, double* programmed) {
    std::vector<uint32_t> tries;
    uint32_t packed = 0;
    if (hertz && *hertz < FrequencyHertz(kFastestPacked)) {
        if (!PackClockAtOrBelow(*hertz, &packed)) {
            return Fail(p.failure, "SetTestClock", JSC_ERR_TCLK_RANGE);
        }
        tries.push_back(packed);
    } else {
        tries.push_back(kFastestPacked);
    }
    if (!hertz || *hertz > FrequencyHertz(kOlderFastestPacked)) {
        tries.push_back(kOlderFastestPacked);
    }
    Session& s = *p.session;
    int32_t status = JSC_ERR_TCLK_RANGE;
    for (const uint32_t candidate : tries) {
        status = SlotOf<JSC_SetTestClockFn>(s, JSC_SLOT_SET_TEST_CLOCK)(
            s.handle, 0, JSC_TCLK_PROGRAM_SPECIFIC, candidate);
        if (status == JSC_OK) {
            *programmed = ClockHertzAtOrBelow(candidate);
            return JSC_OK;
        }
        if (status != JSC_ERR_TCLK_RANGE) {
            break;
        }
    }
    return Fail(p.failure, "SetTestClock", status);
}

SvfProbe ComponentProbe(const std::shared_ptr<ProbeState>& state) {
    SvfProbe probe;
    probe.move = [state](uint32_t kind, TapState to) {
        Session& s = *state->session;
        const JSC_ScanRoute route =
            Route(JSC_PATH_NONE, JSC_REGISTER_NONE, kind, to, JSC_FLUSH_STAGE);
        return Fail(state->failure, "MoveTapState",
                    SlotOf<JSC_MoveTapStateFn>(s, JSC_SLOT_MOVE_TAP_STATE)(s.handle, &route, 0, 1));
    };
    probe.clocks = [state](uint64_t clocks) {
        Session& s = *state->session;
        for (uint64_t left = clocks; left > 0;) {
            const uint64_t run = std::min(left, kClocksPerCall);
            const int32_t status = SlotOf<JSC_RunTestClocksFn>(s, JSC_SLOT_RUN_TEST_CLOCKS)(
                s.handle, static_cast<uint32_t>(run));
            if (status != JSC_OK) {
                return Fail(state->failure, "RunTestClocks", status);
            }
            left -= run;
        }
        return JSC_OK;
    };
    probe.scan = [state](const SvfScanStep& scan) {
        int32_t status = SetRegisterAmbles(*state->session, scan.instruction, scan.pre, scan.post,
                                           state->failure);
        if (status != JSC_OK) {
            return status;
        }
        Session& s = *state->session;
        const bool capture = scan.in != nullptr;
        // Every scan captures: from a pause state it goes through Update and
        // Capture, never straight back through Exit2 into the shift state.
        // Scans without a check are staged and go out with the next write.
        const JSC_ScanRoute route =
            Route(JSC_PATH_THROUGH_SELECT,
                  scan.instruction ? JSC_REGISTER_INSTRUCTION : JSC_REGISTER_DATA, JSC_PATH_DIRECT,
                  scan.end, capture ? JSC_FLUSH_WRITE : JSC_FLUSH_STAGE);
        JSC_ScanRequest request{};
        request.repeatCount = 1;
        request.bitCount = scan.bits;
        request.outData = scan.out;
        request.inData = scan.in;
        if (capture) {
            return Fail(state->failure, "ScanInOut", ScanInOutOf(s, route, request, scan.deferred));
        }
        status = SlotOf<JSC_ScanFn>(s, JSC_SLOT_SCAN_OUT)(s.handle, &route, &request);
        return Fail(state->failure, "ScanOut", status);
    };
    probe.frequency = [state](std::optional<double> hertz, double* programmed) {
        return ProgramFrequency(*state, hertz, programmed);
    };
    probe.testReset = [state](bool assert) {
        Session& s = *state->session;
        return Fail(state->failure, "DriveTestReset",
                    SlotOf<JSC_DriveTestResetFn>(s, JSC_SLOT_DRIVE_TEST_RESET)(s.handle, 1,
                                                                               assert ? 0 : 1));
    };
    return probe;
}

}  // namespace

int PrepareSvf(const std::vector<std::string>& args, SvfJob* job, std::ostream& err) {
    CommandArgs split;
    std::string error;
    if (!SplitCommandArgs(args, {}, {"--keep-going", "--check-each", "--quiet"}, &split, &error) ||
        split.words.size() != 1) {
        err << "jsc-host: svf: " << (error.empty() ? "expected FILE" : error) << "\n";
        return kSvfExitRefused;
    }
    job->path = split.words[0];
    job->keepGoing = HasFlag(split, "--keep-going");
    job->checkEach = HasFlag(split, "--check-each");
    job->quiet = HasFlag(split, "--quiet");
    std::ifstream in(job->path, std::ios::binary);
    if (!in) {
        err << "jsc-host: svf: cannot read " << job->path << "\n";
        return 1;
    }
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(job->path, ignored)) {
        err << "jsc-host: svf: " << job->path
            << " is not a regular file: it is read once to check it and again to play it\n";
        return kSvfExitRefused;
    }
    // The whole walk without a probe: what the player would refuse halfway
    // is refused now. The vectors are only summarised.
    SvfReader reader(in, true);
    SvfPlayOptions options;
    options.checkOnly = true;
    const SvfPlayResult dry = PlaySvf(reader, DryRunProbe(), options);
    if (in.bad()) {
        err << "jsc-host: svf: cannot read " << job->path << "\n";
        return 1;
    }
    if (dry.refused) {
        err << "jsc-host: svf: " << Where(job->path, dry.refused->line, dry.refused->column) << ": "
            << dry.refused->message << "\njsc-host: svf: the file was refused; nothing was sent\n";
        return kSvfExitRefused;
    }
    job->commands = dry.commandsDone;
    job->bytes = static_cast<size_t>(std::filesystem::file_size(job->path, ignored));
    return 0;
}

int32_t RunSvf(Session& session, const SvfJob& job, std::ostream& out, std::ostream& err,
               Failure* failure) {
    auto state = std::make_shared<ProbeState>();
    state->session = &session;
    state->failure = failure;
    SvfProbe probe = ComponentProbe(state);
    std::ifstream in(job.path, std::ios::binary);
    if (!in) {
        err << "jsc-host: svf: cannot read " << job.path << "\n";
        return kSvfRunFailed;
    }
    SvfReader reader(in, false);
    ProgressBar bar(err, !job.quiet && StandardErrorIsTerminal(), job.bytes, job.commands);
    std::set<std::string> noted;
    SvfPlayOptions options;
    options.keepGoing = job.keepGoing;
    options.progress = [&bar](size_t offset, size_t done) { bar.Update(offset, done); };
    options.note = [&](const std::string& note) {
        if (noted.insert(note).second) {
            bar.Finish();
            err << "jsc-host: svf: note: " << note << "\n";
        }
    };
    CaptureBatch batch(job.checkEach ? CaptureSync{} : DeferredSync(session, failure));
    const BatchInSession inSession(session, batch);
    options.batch = &batch;
    const SvfPlayResult result = PlaySvf(reader, probe, options);
    bar.Finish();
    for (const SvfMismatch& m : result.mismatches) {
        err << "jsc-host: svf: " << Where(job.path, m.line, m.column) << ": " << m.text << "\n";
    }
    if (result.refused) {
        err << "jsc-host: svf: " << Where(job.path, result.refused->line, result.refused->column)
            << ": " << result.refused->message << "\n";
        return kSvfRunFailed;
    }
    if (result.status != JSC_OK) {
        err << "jsc-host: svf: line " << result.failedLine << ": " << result.failedStep
            << " failed\n";
        return result.status;
    }
    out << "svf: " << result.commandsDone << " of " << job.commands << " commands, "
        << result.checks << " TDO check" << (result.checks == 1 ? "" : "s") << ", "
        << result.mismatches.size() << " mismatch" << (result.mismatches.size() == 1 ? "" : "es")
        << "\n";
    return result.mismatches.empty() ? JSC_OK : kSvfRunFailed;
}

}  // namespace lp3::tool
