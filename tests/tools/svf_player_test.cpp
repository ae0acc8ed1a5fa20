// The player against a recording probe: values carried from one scan to the
// next, headers and trailers as ambles or in the data, what a mismatch
// reports, --keep-going, and the progress bar's figures and timing.
#include "tools/svf_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "linkport3.h"
#include "tools/svf_progress.h"

namespace lp3::tool {
namespace {

struct RecordedScan {
    bool instruction;
    uint32_t pre, post, bits;
    std::vector<uint32_t> out;
    bool captured;
    TapState end;
};

// Records every scan; a capture answers `answer` (bit j of the scan is bit
// j of it, zeros beyond).
struct Recorder {
    std::vector<RecordedScan> scans;
    std::vector<std::string> steps;
    std::vector<uint32_t> answer;

    SvfProbe Probe() {
        SvfProbe probe = DryRunProbe();
        probe.scan = [this](const SvfScanStep& s) {
            RecordedScan r{s.instruction, s.pre, s.post, s.bits, {}, s.in != nullptr, s.end};
            r.out.assign(s.out, s.out + (s.bits + 31) / 32);
            scans.push_back(r);
            steps.push_back(std::string(s.instruction ? "SIR" : "SDR") + " " +
                            std::to_string(s.bits));
            for (size_t w = 0; s.in != nullptr && w < (s.bits + 31) / 32; ++w) {
                s.in[w] = w < answer.size() ? answer[w] : 0;
            }
            return JSC_OK;
        };
        probe.move = [this](uint32_t kind, TapState to) {
            steps.push_back("move " + std::to_string(kind) + " " + protocol::TapStateSvfName(to));
            return JSC_OK;
        };
        probe.clocks = [this](uint64_t n) {
            steps.push_back("clocks " + std::to_string(n));
            return JSC_OK;
        };
        return probe;
    }
};

std::vector<SvfCommand> Parse(const std::string& text) {
    std::vector<SvfCommand> commands;
    SvfError error;
    EXPECT_TRUE(ParseSvf(text, &commands, &error)) << error.message;
    return commands;
}

SvfPlayResult Play(Recorder& recorder, const std::string& text, bool keepGoing = false) {
    SvfPlayOptions options;
    options.keepGoing = keepGoing;
    return PlaySvf(Parse(text), recorder.Probe(), options);
}

TEST(SvfPlayer, TdiAndMaskCarryOverWhileTheLengthStays) {
    Recorder r;
    r.answer = {0x35};
    const SvfPlayResult result = Play(r,
                                      "STATE RESET;\n"
                                      "SDR 8 TDI (A5) MASK (0F);\n"
                                      "SDR 8 TDO (05);\n"    // A5 again; 0x35 & 0F == 05
                                      "SDR 12 TDI (123);\n"  // a new length: the mask is all ones
                                      "SDR 12 TDO (035);\n");
    ASSERT_FALSE(result.refused);
    ASSERT_EQ(r.scans.size(), 4u);
    EXPECT_EQ(r.scans[1].out, std::vector<uint32_t>{0xA5});
    EXPECT_FALSE(r.scans[0].captured);  // no TDO: no capture, staged
    EXPECT_TRUE(r.scans[1].captured);
    EXPECT_EQ(r.scans[3].out, std::vector<uint32_t>{0x123});
    EXPECT_EQ(result.checks, 2u);
    EXPECT_TRUE(result.mismatches.empty());
    // The same answer fails once every bit counts.
    Recorder strict;
    strict.answer = {0x35};
    const SvfPlayResult failed = Play(strict, "SDR 12 TDI (123);\nSDR 12 TDO (005);\n");
    ASSERT_EQ(failed.mismatches.size(), 1u);
    EXPECT_EQ(failed.mismatches[0].line, 2u);
    EXPECT_EQ(failed.mismatches[0].text,
              "SDR 12: TDO mismatch\n  expected 005\n  captured 035\n  mask     FFF");
}

TEST(SvfPlayer, OnesHeadersAreAmblesOthersGoInTheData) {
    Recorder r;
    ASSERT_FALSE(Play(r,
                      "HDR 3 TDI (7);\nTDR 2 TDI (3);\nSDR 4 TDI (9);\n"
                      "HDR 3 TDI (5);\nSDR 4 TDI (9);\n"
                      "HIR 2 TDI (3);\nSIR 6 TDI (2A);\n")
                     .refused);
    ASSERT_EQ(r.scans.size(), 3u);
    EXPECT_EQ(r.scans[0].pre, 3u);
    EXPECT_EQ(r.scans[0].post, 2u);
    EXPECT_EQ(r.scans[0].bits, 4u);
    // Header 101 first, then 1001, then the trailer as the postamble.
    EXPECT_EQ(r.scans[1].pre, 0u);
    EXPECT_EQ(r.scans[1].post, 2u);
    EXPECT_EQ(r.scans[1].bits, 7u);
    EXPECT_EQ(r.scans[1].out, std::vector<uint32_t>{0x5u | 0x9u << 3});
    EXPECT_TRUE(r.scans[2].instruction);
    EXPECT_EQ(r.scans[2].pre, 2u);
    EXPECT_EQ(r.scans[2].post, 0u);
}

TEST(SvfPlayer, ACheckedHeaderIsComparedAndNamed) {
    Recorder r;
    r.answer = {0x1u | 0x6u << 1};  // header bit 1 (expected 0), data 0110
    const SvfPlayResult result = Play(r, "HDR 1 TDI (1) TDO (0);\nSDR 4 TDI (0) TDO (6);\n");
    ASSERT_EQ(r.scans.size(), 1u);
    EXPECT_EQ(r.scans[0].pre, 0u);
    EXPECT_EQ(r.scans[0].bits, 5u);
    ASSERT_EQ(result.mismatches.size(), 1u);
    EXPECT_EQ(result.mismatches[0].text,
              "SDR 4: TDO mismatch in the HDR bits\n  expected 0\n  captured 1\n  mask     1");
}

TEST(SvfPlayer, LongMismatchesShowAWindowAroundTheFirstBadBit) {
    Recorder r;
    r.answer.assign(1000 / 32 + 1, 0);
    r.answer[700 / 32] = 1u << (700 % 32);
    r.answer[900 / 32] = 1u << (900 % 32);
    const SvfPlayResult result =
        Play(r, "SDR 1000 TDI (0) TDO (0);\nSDR 8 TDI (0) TDO (0);\n", true);
    ASSERT_EQ(result.mismatches.size(), 1u);  // the second scan answers 0 too
    EXPECT_EQ(result.commandsDone, 2u);       // --keep-going played on
    EXPECT_NE(result.mismatches[0].text.find("at bit 700 (2 of 1000 bits differ); bits 640 to "
                                             "703:\n  expected 0000000000000000\n  captured "
                                             "1000000000000000"),
              std::string::npos)
        << result.mismatches[0].text;
    Recorder once;
    once.answer = r.answer;
    EXPECT_EQ(Play(once, "SDR 1000 TDI (0) TDO (0);\nSDR 8 TDI (0) TDO (0);\n").commandsDone, 0u);
}

TEST(SvfPlayer, RunTestMovesClocksAndEnds) {
    Recorder r;
    ASSERT_FALSE(Play(r,
                      "STATE RESET;\nFREQUENCY 1E6 HZ;\n"
                      "RUNTEST DRPAUSE 10 TCK 2E-5 SEC ENDSTATE IDLE;\n"
                      "RUNTEST 5 TCK;\n")
                     .refused);
    // At 1 MHz 20 us are 20 clocks, more than 10; the second run starts in
    // DRPAUSE (the run state carries over) and ends in IDLE.
    EXPECT_EQ(r.steps, (std::vector<std::string>{"move 1 RESET", "move 1 DRPAUSE", "clocks 20",
                                                 "move 1 IDLE", "move 1 DRPAUSE", "clocks 5",
                                                 "move 1 IDLE"}));
}

// A probe whose captures come in only at the sync: each capture answers
// the next of `answers`; the sync fails with `failure` after filling
// `deliverOnFailure` captures when set.
struct DeferringProbe {
    std::vector<uint32_t> answers;
    std::vector<std::string> steps;
    std::vector<std::pair<uint32_t*, uint32_t>> waiting;  // words and their answer
    size_t captures = 0;
    int32_t failure = JSC_OK;
    uint32_t deliverOnFailure = 0;
    int32_t moveFailure = JSC_OK;  // what moves answer once a capture is queued

    SvfProbe Probe() {
        SvfProbe probe = DryRunProbe();
        probe.scan = [this](const SvfScanStep& s) {
            steps.push_back(s.in == nullptr ? "out" : "capture");
            if (s.in != nullptr) {
                EXPECT_TRUE(s.deferred);
                waiting.emplace_back(s.in, answers[captures++ % answers.size()]);
            }
            return JSC_OK;
        };
        probe.move = [this](uint32_t, TapState) {
            steps.push_back("move");
            return waiting.empty() ? JSC_OK : moveFailure;
        };
        probe.frequency = [this](std::optional<double>, double* programmed) {
            steps.push_back("frequency");
            *programmed = kFastestTck;
            return JSC_OK;
        };
        return probe;
    }

    CaptureSync Sync() {
        return [this](uint32_t* delivered) {
            steps.push_back("sync");
            const size_t filled = failure == JSC_OK ? waiting.size() : deliverOnFailure;
            for (size_t k = 0; k < filled; ++k) {
                *waiting[k].first = waiting[k].second;
            }
            *delivered = static_cast<uint32_t>(filled);
            waiting.clear();
            return failure;
        };
    }
};

// Six checks of which the fourth (line 5) fails: the deferring probe takes
// every scan before any capture is in, yet the run ends as it ends when
// each is compared as it comes in.
TEST(SvfPlayerBatch, AMismatchInABatchEndsTheRunAtItsLine) {
    std::string text = "STATE RESET;\n";
    std::string eachText = text;
    for (int k = 0; k < 6; ++k) {
        text += "SDR 8 TDI (00) TDO (5A);\n";
        // The recorder answers one value: there the fourth check's TDO
        // differs instead.
        eachText += k == 3 ? "SDR 8 TDI (00) TDO (6A);\n" : "SDR 8 TDI (00) TDO (5A);\n";
    }
    for (const bool keepGoing : {false, true}) {
        DeferringProbe deferring;
        deferring.answers = {0x5A, 0x5A, 0x5A, 0x4A, 0x5A, 0x5A};
        CaptureBatch batch(deferring.Sync());
        SvfPlayOptions options;
        options.keepGoing = keepGoing;
        options.batch = &batch;
        const SvfPlayResult batched = PlaySvf(Parse(text), deferring.Probe(), options);
        Recorder each;
        each.answer = {0x5A};
        SvfPlayOptions eachOptions;
        eachOptions.keepGoing = keepGoing;
        const SvfPlayResult immediate = PlaySvf(Parse(eachText), each.Probe(), eachOptions);
        EXPECT_EQ(deferring.captures, 6u);  // all sent before the mismatch was known
        ASSERT_EQ(batched.mismatches.size(), 1u) << keepGoing;
        ASSERT_EQ(immediate.mismatches.size(), 1u) << keepGoing;
        EXPECT_EQ(batched.mismatches[0].line, 5u);
        EXPECT_EQ(immediate.mismatches[0].line, 5u);
        EXPECT_EQ(batched.mismatches[0].text,
                  "SDR 8: TDO mismatch\n  expected 5A\n  captured 4A\n  mask     FF");
        EXPECT_EQ(batched.commandsDone, keepGoing ? 7u : 4u);
        EXPECT_EQ(batched.commandsDone, immediate.commandsDone);
        EXPECT_EQ(batched.checks, keepGoing ? 6u : 4u);
        EXPECT_EQ(batched.checks, immediate.checks);
        EXPECT_EQ(batched.status, JSC_OK);
    }
}

struct BatchFailureCase {
    const char* name;
    uint32_t delivered;  // before the failed capture
    bool byMove;         // a move answers the failure first
    uint32_t line;       // where it is reported
    const char* step;
};

// A failure the sync reports belongs to the first capture it did not fill,
// also when a move after the captures answered it first; a mismatch before
// it comes first.
TEST(SvfPlayerBatch, AFailureIsReportedAtTheFirstCaptureNotFilled) {
    const std::string text =
        "STATE RESET;\nSDR 8 TDI (00) TDO (5A);\nSDR 8 TDI (00) TDO (5A);\n"
        "SIR 4 TDI (0) TDO (5);\nSTATE RESET;\nFREQUENCY 1E6 HZ;\n";
    const BatchFailureCase cases[] = {
        {"at the sync", 0, false, 2, "SDR"},
        {"after two", 2, false, 4, "SIR"},
        {"answered by a move", 1, true, 3, "SDR"},
    };
    for (const BatchFailureCase& c : cases) {
        DeferringProbe deferring;
        deferring.answers = {0x5A, 0x5A, 0x5};
        deferring.failure = JSC_ERR_CABLE_DISCONNECTED;
        deferring.deliverOnFailure = c.delivered;
        deferring.moveFailure = c.byMove ? JSC_ERR_CABLE_DISCONNECTED : JSC_OK;
        CaptureBatch batch(deferring.Sync());
        SvfPlayOptions options;
        options.batch = &batch;
        const SvfPlayResult result = PlaySvf(Parse(text), deferring.Probe(), options);
        EXPECT_EQ(result.status, JSC_ERR_CABLE_DISCONNECTED) << c.name;
        EXPECT_EQ(result.failedLine, c.line) << c.name;
        EXPECT_EQ(result.failedStep, c.step) << c.name;
        EXPECT_TRUE(result.mismatches.empty()) << c.name;
        // The frequency is never programmed past a failure.
        EXPECT_EQ(std::count(deferring.steps.begin(), deferring.steps.end(), "frequency"), 0)
            << c.name;
    }
    // Without a failure the batch is settled before the frequency changes.
    DeferringProbe fine;
    fine.answers = {0x5A, 0x5A, 0x5};
    CaptureBatch batch(fine.Sync());
    SvfPlayOptions options;
    options.batch = &batch;
    const SvfPlayResult result = PlaySvf(Parse(text), fine.Probe(), options);
    EXPECT_EQ(result.status, JSC_OK);
    EXPECT_EQ(result.checks, 3u);
    EXPECT_TRUE(result.mismatches.empty());
    EXPECT_EQ(fine.steps, (std::vector<std::string>{"move", "capture", "capture", "capture", "move",
                                                    "sync", "frequency"}));
}

TEST(SvfProgress, FiguresOfTheBar) {
    EXPECT_EQ(FormatProgress({1500000, 3000000, 30, 60, 2.0}),
              "[############------------]  50%  1.5 of 3.0 MB  30 of 60 commands  0.8 MB/s  "
              "0:02 left");
    EXPECT_EQ(FormatProgress({3000000, 3000000, 60, 60, 4.0}),
              "[########################] 100%  3.0 of 3.0 MB  60 of 60 commands  0.8 MB/s");
}

TEST(SvfProgress, DrawsOnlyAfterASecondAndClearsItsLine) {
    double now = 100.0;
    std::ostringstream out;
    ProgressBar bar(out, true, 1000, 10, [&now] { return now; });
    now = 100.5;
    bar.Update(100, 1);
    EXPECT_EQ(out.str(), "");  // a short run shows nothing
    now = 101.5;
    bar.Update(500, 5);
    EXPECT_NE(out.str().find("\r[############------------]  50%"), std::string::npos);
    const size_t drawn = out.str().size();
    now = 101.55;
    bar.Update(600, 6);
    EXPECT_EQ(out.str().size(), drawn);  // not ten times a second
    bar.Finish();
    EXPECT_EQ(out.str().substr(out.str().size() - 1), "\r");
    std::ostringstream quiet;
    ProgressBar off(quiet, false, 1000, 10, [&now] { return now += 10.0; });
    off.Update(500, 5);
    off.Finish();
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace lp3::tool
