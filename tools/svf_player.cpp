#include "tools/svf_player.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>

#include "protocol/clock.h"
#include "linkport3.h"
#include "tools/frequency.h"

namespace lp3::tool {

namespace {

// Headers and trailers are clocked by the component as ones when they are
// ones and their TDO is not checked; up to this many bits (one transfer
// holds the ambles of a scan).
constexpr uint32_t kMaxAmbleBits = 65536;
// Mismatches of longer scans are shown as a window around the first one.
constexpr uint32_t kWholeHexBits = 256;
constexpr uint32_t kWindowBits = 64;

enum Slot : size_t { kHir, kHdr, kTir, kTdr, kSir, kSdr, kSlots };

// The values a kind of scan command left for the next one.
struct Carried {
    uint32_t length = 0;
    SharedBits tdi, tdo, mask, smask;
};

// One part of a scan (header, data, trailer) as resolved.
struct Part {
    uint32_t length = 0;
    SharedBits tdi, tdo, mask;  // tdo null: not checked
};

struct Labelled {
    const Part* part;
    const char* from;  // the header or trailer command, null for the data
};

// A part whose TDO is checked, where the scan shifts it.
struct CheckedPart {
    Part part;  // without its TDI
    const char* from;
    size_t at;  // its first bit in the capture
};

// What a checked scan's capture is compared with once it is in.
struct ScanCheck {
    SvfKind kind{};
    uint32_t length = 0;  // as the command gives it
    uint32_t line = 0;
    uint32_t column = 0;
    std::vector<CheckedPart> parts;
    size_t commandsBefore = 0;  // done when the scan was played
    size_t checks = 0;          // counted with it
};

struct State {
    std::optional<TapState> tap;  // unknown until the first move
    TapState endIr = TapState::kRunTestIdle;
    TapState endDr = TapState::kRunTestIdle;
    TapState runState = TapState::kRunTestIdle;
    TapState runEnd = TapState::kRunTestIdle;
    std::array<Carried, kSlots> carried;
    std::optional<uint32_t> trstAbsentLine;
    double tckCeiling = kFastestTck;
};

Slot SlotOf(SvfKind kind) {
    switch (kind) {
        case SvfKind::kHir:
            return kHir;
        case SvfKind::kHdr:
            return kHdr;
        case SvfKind::kTir:
            return kTir;
        case SvfKind::kTdr:
            return kTdr;
        case SvfKind::kSir:
            return kSir;
        default:
            return kSdr;
    }
}

// Copies count bits of src from bit 0 to dst from bit at.
void PutBits(SvfWords* dst, size_t at, const SvfWords& src, size_t count) {
    if (at % 32 == 0) {
        for (size_t w = 0; w * 32 < count; ++w) {
            const size_t left = count - w * 32;
            const uint32_t keep = left >= 32 ? 0xFFFFFFFFu : (1u << left) - 1u;
            (*dst)[at / 32 + w] |= src[w] & keep;
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if ((src[i / 32] >> (i % 32)) & 1u) {
            (*dst)[(at + i) / 32] |= 1u << ((at + i) % 32);
        }
    }
}

class Player {
public:
    Player(const SvfProbe& probe, const SvfPlayOptions& options, SvfPlayResult* result)
        : probe_(probe),
          options_(options),
          result_(result),
          batch_(options.batch != nullptr ? *options.batch : own_) {
        // No header or trailer until the file gives one.
        for (const Slot slot : {kHir, kHdr, kTir, kTdr}) {
            Carried& none = state_.carried[slot];
            none.tdi = none.mask = none.smask = Ones(0);
        }
    }

    // Plays c and counts it done; false when the run ends here.
    bool PlayCounted(const SvfCommand& c) {
        if (!Play(c)) {
            return false;
        }
        ++result_->commandsDone;
        if (options_.progress) {
            options_.progress(c.endOffset, result_->commandsDone);
        }
        return true;
    }

    // The checks still queued are compared: the first that stops the run
    // comes before anything met after it.
    void Finish() {
        if (!batch_.Settle()) {
            Stopped();
            result_->refused.reset();
        }
    }

private:
    bool Play(const SvfCommand& c) {
        command_ = &c;
        switch (c.kind) {
            case SvfKind::kEndDr:
                state_.endDr = c.endState;
                return true;
            case SvfKind::kEndIr:
                state_.endIr = c.endState;
                return true;
            case SvfKind::kFrequency:
                return Frequency(c);
            case SvfKind::kHir:
            case SvfKind::kHdr:
            case SvfKind::kTir:
            case SvfKind::kTdr: {
                Part ignored;
                return Resolve(c, &ignored);
            }
            case SvfKind::kSir:
            case SvfKind::kSdr:
                return Scan(c);
            case SvfKind::kRunTest:
                return RunTest(c);
            case SvfKind::kState:
                return StateCommand(c);
            case SvfKind::kTrst:
                return Trst(c);
        }
        return true;
    }

    bool Refuse(std::string message) {
        result_->refused = SvfError{command_->line, command_->column, std::move(message)};
        return false;
    }

    bool Step(const char* what, int32_t status) {
        if (status == JSC_OK) {
            return true;
        }
        // A failure the component kept from queued captures is answered by
        // any step: it belongs to the first of them.
        if (!batch_.Settle()) {
            return Stopped();
        }
        result_->status = status;
        result_->failedStep = what;
        result_->failedLine = command_->line;
        state_.tap.reset();
        return false;
    }

    // The batch stopped the run: at a mismatch (recorded as it was found)
    // or at the capture a failure kept from the tool.
    bool Stopped() {
        const CaptureStop& stop = batch_.Stop();
        if (stop.status != JSC_OK) {
            result_->status = stop.status;
            result_->failedStep = stop.place.what;
            result_->failedLine = stop.place.line;
        }
        state_.tap.reset();
        return false;
    }

    [[nodiscard]] SharedBits Ones(uint32_t length) const {
        return SvfOnes(length, options_.checkOnly);
    }

    void Note(const std::string& text) {
        if (options_.note) {
            options_.note(text);
        }
    }

    // The command's values with what the last command of its kind left.
    bool Resolve(const SvfCommand& c, Part* part) {
        Carried& last = state_.carried[SlotOf(c.kind)];
        const SvfShiftFields& f = c.shift;
        const bool sameLength = f.length == last.length;
        Carried now;
        now.length = f.length;
        now.tdi = f.tdi ? f.tdi : (sameLength ? last.tdi : nullptr);
        if (!now.tdi) {
            if (f.length != 0) {
                return Refuse(std::string(SvfKindName(c.kind)) + " " + std::to_string(f.length) +
                              " needs TDI: no earlier one of this length to carry over");
            }
            now.tdi = Ones(0);
        }
        now.mask = f.mask ? f.mask : (sameLength && last.mask ? last.mask : Ones(f.length));
        now.smask = f.smask ? f.smask : (sameLength && last.smask ? last.smask : Ones(f.length));
        now.tdo = f.tdo;
        last = now;
        // Headers and trailers keep their expected TDO; a scan checks only
        // what it gives itself, so its own is not kept.
        if (c.kind == SvfKind::kSdr || c.kind == SvfKind::kSir) {
            last.tdo = nullptr;
        }
        *part = Part{now.length, now.tdi, now.tdo, now.mask};
        return true;
    }

    bool Frequency(const SvfCommand& c) {
        // No divisor of the bridge goes that slow.
        if (c.hertz && *c.hertz < FrequencyHertz(kFreqLowest)) {
            char given[32];
            std::snprintf(given, sizeof given, "%g", *c.hertz);
            return Refuse(std::string("FREQUENCY ") + given +
                          " HZ is below the slowest test clock, " +
                          FormatHertz(FrequencyHertz(kFreqLowest)));
        }
        double programmed = 0.0;
        if (!batch_.Settle()) {
            return Stopped();
        }
        if (!Step("FREQUENCY", probe_.frequency(c.hertz, &programmed))) {
            return false;
        }
        state_.tckCeiling = programmed;
        return true;
    }

    bool Move(TapState to, const char* what) {
        if (state_.tap == to) {
            return true;
        }
        if (!Step(what, probe_.move(JSC_PATH_DIRECT, to))) {
            return false;
        }
        state_.tap = to;
        return true;
    }

    bool Scan(const SvfCommand& c) {
        const bool ir = c.kind == SvfKind::kSir;
        Part data;
        if (!Resolve(c, &data)) {
            return false;
        }
        const Carried& h = state_.carried[ir ? kHir : kHdr];
        const Carried& t = state_.carried[ir ? kTir : kTdr];
        Part header{h.length, h.tdi, h.tdo, h.mask};
        Part trailer{t.length, t.tdi, t.tdo, t.mask};
        const bool check = data.tdo != nullptr;
        if (!check) {
            header.tdo = trailer.tdo = nullptr;
        }
        const auto asAmble = [](const Part& p) {
            return p.length <= kMaxAmbleBits && p.tdi->allOnes && (!p.tdo || !p.mask->anySet);
        };
        bool headerAmble = asAmble(header);
        bool trailerAmble = asAmble(trailer);
        if (data.length == 0) {
            // The component scans at least one data bit.
            headerAmble = trailerAmble = false;
        }
        // The parts in the order they are shifted, each with the command
        // that gave it (none for the scan's own data).
        std::vector<Labelled> parts;
        if (!headerAmble) {
            parts.push_back({&header, ir ? "HIR" : "HDR"});
        }
        parts.push_back({&data, nullptr});
        if (!trailerAmble) {
            parts.push_back({&trailer, ir ? "TIR" : "TDR"});
        }
        size_t total = 0;
        for (const Labelled& p : parts) {
            total += p.part->length;
        }
        const TapState end = ir ? state_.endIr : state_.endDr;
        if (total == 0) {
            return Move(end, SvfKindName(c.kind));
        }
        if (total > kSvfMaxLength) {
            return Refuse("the scan with its header and trailer is longer than " +
                          std::to_string(kSvfMaxLength) + " bits");
        }
        SvfScanStep step;
        step.instruction = ir;
        step.pre = headerAmble ? header.length : 0;
        step.post = trailerAmble ? trailer.length : 0;
        step.bits = static_cast<uint32_t>(total);
        step.end = end;
        if (options_.checkOnly) {
            // No bits to send and no TDO to compare.
            return Step(SvfKindName(c.kind), probe_.scan(step)) && Moved(end);
        }
        const bool composed = parts.size() > 1;
        SvfWords out;
        if (composed) {
            out.assign((total + 31) / 32, 0);
            size_t at = 0;
            for (const Labelled& p : parts) {
                PutBits(&out, at, p.part->tdi->words, p.part->length);
                at += p.part->length;
            }
        }
        step.out = composed ? out.data() : data.tdi->words.data();
        if (!check) {
            return Step(SvfKindName(c.kind), probe_.scan(step)) && Moved(end);
        }
        ++result_->checks;
        step.deferred = batch_.Defers();
        size_t held = 0;
        auto compare = std::make_shared<const ScanCheck>(CheckOf(c, parts, &held));
        const auto start = [&](uint32_t* words) {
            step.in = words;
            return probe_.scan(step);
        };
        const auto use = [this, compare](std::span<const uint32_t> in) {
            return Compare(*compare, in);
        };
        if (!batch_.Queue((total + 31) / 32, start, use, {c.line, SvfKindName(c.kind)}, held)) {
            return Stopped();
        }
        return Moved(end);
    }

    // The checked parts of a scan, kept until its capture is in; `held`
    // counts the bytes they keep.
    ScanCheck CheckOf(const SvfCommand& c, const std::vector<Labelled>& parts, size_t* held) const {
        ScanCheck check{c.kind, c.shift.length,        c.line,         c.column,
                        {},     result_->commandsDone, result_->checks};
        size_t at = 0;
        for (const Labelled& p : parts) {
            if (p.part->tdo != nullptr) {
                Part kept = *p.part;
                kept.tdi = nullptr;
                *held += (kept.tdo->words.size() + kept.mask->words.size()) * sizeof(uint32_t);
                check.parts.push_back(CheckedPart{std::move(kept), p.from, at});
            }
            at += p.part->length;
        }
        return check;
    }

    bool Moved(TapState end) {
        state_.tap = end;
        return true;
    }

    // False when a mismatch stops the run.
    bool Compare(const ScanCheck& check, std::span<const uint32_t> in) {
        for (const CheckedPart& p : check.parts) {
            const uint32_t length = p.part.length;
            const size_t words = (static_cast<size_t>(length) + 31) / 32;
            bool met = false;
            if (p.at % 32 == 0) {
                // In place: bits past the part are masked off.
                met = ComparePart(check, p, in.subspan(p.at / 32, words));
            } else {
                SvfWords got(words, 0);
                for (size_t i = 0; i < length; ++i) {
                    if ((in[(p.at + i) / 32] >> ((p.at + i) % 32)) & 1u) {
                        got[i / 32] |= 1u << (i % 32);
                    }
                }
                met = ComparePart(check, p, got);
            }
            if (!met && !options_.keepGoing) {
                // The run ends at this scan, however far it was played.
                result_->commandsDone = check.commandsBefore;
                result_->checks = check.checks;
                return false;
            }
        }
        return true;
    }

    // False with the mismatch recorded.
    bool ComparePart(const ScanCheck& c, const CheckedPart& checked,
                     std::span<const uint32_t> got) {
        const Part& p = checked.part;
        size_t differ = 0;
        std::optional<size_t> first;
        for (size_t w = 0; w < got.size(); ++w) {
            const uint32_t bad = (got[w] ^ p.tdo->words[w]) & p.mask->words[w];
            if (bad != 0) {
                differ += static_cast<size_t>(std::popcount(bad));
                if (!first) {
                    first = w * 32 + static_cast<size_t>(std::countr_zero(bad));
                }
            }
        }
        if (!first) {
            return true;
        }
        SvfMismatch mismatch;
        mismatch.line = c.line;
        mismatch.column = c.column;
        std::string text =
            std::string(SvfKindName(c.kind)) + " " + std::to_string(c.length) + ": TDO mismatch";
        if (checked.from != nullptr) {
            text += " in the " + std::string(checked.from) + " bits";
        }
        size_t from = 0;
        size_t count = p.length;
        if (p.length > kWholeHexBits) {
            from = *first - *first % kWindowBits;
            count = std::min<size_t>(kWindowBits, p.length - from);
            text += " at bit " + std::to_string(*first) + " (" + std::to_string(differ) + " of " +
                    std::to_string(p.length) + " bits differ); bits " + std::to_string(from) +
                    " to " + std::to_string(from + count - 1) + ":";
        }
        text += "\n  expected " + HexOfBits(p.tdo->words, from, count) + "\n  captured " +
                HexOfBits(got, from, count) + "\n  mask     " +
                HexOfBits(p.mask->words, from, count);
        mismatch.text = text;
        result_->mismatches.push_back(std::move(mismatch));
        return false;
    }

    bool RunTest(const SvfCommand& c) {
        const SvfRunTestFields& f = c.runTest;
        if (f.runState) {
            // A run state given is also the end state from now on.
            state_.runState = *f.runState;
            state_.runEnd = *f.runState;
        }
        if (f.endState) {
            state_.runEnd = *f.endState;
        }
        uint64_t clocks = 0;
        if (f.runCount && !f.systemClock) {
            clocks = *f.runCount;
        }
        if (f.runCount && f.systemClock) {
            Note(
                "RUNTEST counts SCK: the probe drives no system clock, so only the time given "
                "is waited for");
        }
        if (f.minSeconds) {
            const double timed = std::ceil(*f.minSeconds * state_.tckCeiling);
            if (timed > 1e18) {
                return Refuse("the minimum time is too long to clock");
            }
            clocks = std::max(clocks, static_cast<uint64_t>(timed));
        }
        if (!Move(state_.runState, "RUNTEST")) {
            return false;
        }
        if (clocks > 0 && !Step("RUNTEST", probe_.clocks(clocks))) {
            return false;
        }
        return Move(state_.runEnd, "RUNTEST");
    }

    bool StateCommand(const SvfCommand& c) {
        const std::vector<TapState>& path = c.path;
        if (path.size() == 1) {
            return Move(path.front(), "STATE");
        }
        std::vector<TapState> rest = path;
        if (!state_.tap) {
            if (path.front() != TapState::kTestLogicReset) {
                return Refuse(
                    "the TAP state is not known here: a path given state by state "
                    "must start with RESET");
            }
            if (!Move(TapState::kTestLogicReset, "STATE")) {
                return false;
            }
            rest.erase(rest.begin());
        }
        std::vector<TapStep> steps;
        size_t bad = 0;
        if (!PlanPath(*state_.tap, rest, &steps, &bad)) {
            if (bad < rest.size()) {
                const TapState before = bad == 0 ? *state_.tap : rest[bad - 1];
                return Refuse(std::string(protocol::TapStateSvfName(rest[bad])) +
                              " is not one clock from " + protocol::TapStateSvfName(before));
            }
            return Refuse(
                "the probe's moves cannot clock this path exactly (it would stay in a "
                "shift state or turn where no move of the probe turns)");
        }
        for (const TapStep& s : steps) {
            const int32_t status = s.what == TapStep::What::kMove ? probe_.move(s.kind, s.target)
                                                                  : probe_.clocks(s.clocks);
            if (!Step("STATE", status)) {
                return false;
            }
            state_.tap = s.target;
        }
        return true;
    }

    bool Trst(const SvfCommand& c) {
        if (c.trst == TrstMode::kAbsent) {
            state_.trstAbsentLine = c.line;
            return true;
        }
        if (state_.trstAbsentLine) {
            return Refuse("TRST was declared ABSENT at line " +
                          std::to_string(*state_.trstAbsentLine));
        }
        if (c.trst == TrstMode::kZ) {
            Note("TRST Z: the probe drives TRSTn and cannot let it float; it is released");
        }
        const bool assert = c.trst == TrstMode::kOn;
        if (!batch_.Settle()) {
            return Stopped();
        }
        if (!Step("TRST", probe_.testReset(assert))) {
            return false;
        }
        if (assert) {
            state_.tap = TapState::kTestLogicReset;
        }
        return true;
    }

    const SvfProbe& probe_;
    const SvfPlayOptions& options_;
    SvfPlayResult* result_;
    CaptureBatch own_;  // compares each capture as it comes in
    CaptureBatch& batch_;
    State state_;
    const SvfCommand* command_ = nullptr;
};

}  // namespace

SvfProbe DryRunProbe() {
    SvfProbe probe;
    probe.move = [](uint32_t, TapState) { return JSC_OK; };
    probe.clocks = [](uint64_t) { return JSC_OK; };
    probe.scan = [](const SvfScanStep&) { return JSC_OK; };
    probe.frequency = [](std::optional<double> hertz, double* programmed) {
        *programmed = std::min(hertz.value_or(kFastestTck), kFastestTck);
        return JSC_OK;
    };
    probe.testReset = [](bool) { return JSC_OK; };
    return probe;
}

std::string HexOfBits(std::span<const uint32_t> words, size_t from, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const size_t digits = (count + 3) / 4;
    std::string text(digits, '0');
    for (size_t d = 0; d < digits; ++d) {
        unsigned value = 0;
        for (size_t b = 0; b < 4 && d * 4 + b < count; ++b) {
            const size_t bit = from + d * 4 + b;
            value |= ((words[bit / 32] >> (bit % 32)) & 1u) << b;
        }
        text[digits - 1 - d] = kDigits[value];
    }
    return text;
}

SvfPlayResult PlaySvf(const std::vector<SvfCommand>& commands, const SvfProbe& probe,
                      const SvfPlayOptions& options) {
    SvfPlayResult result;
    Player player(probe, options, &result);
    for (const SvfCommand& command : commands) {
        if (!player.PlayCounted(command)) {
            break;
        }
    }
    player.Finish();
    return result;
}

SvfPlayResult PlaySvf(SvfReader& reader, const SvfProbe& probe, const SvfPlayOptions& options) {
    SvfPlayResult result;
    Player player(probe, options, &result);
    SvfCommand command;
    for (;;) {
        SvfError error;
        const SvfReader::Result read = reader.Next(&command, &error);
        if (read == SvfReader::Result::kFault) {
            result.refused = error;
        }
        if (read != SvfReader::Result::kCommand || !player.PlayCounted(command)) {
            player.Finish();
            return result;
        }
    }
}

}  // namespace lp3::tool
