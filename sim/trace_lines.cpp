#include "sim/trace_lines.h"

namespace lp3::sim {

namespace {

constexpr std::string_view kPoll = "GetQueueStatus ";

bool IsPoll(std::string_view text) {
    return text.substr(0, kPoll.size()) == kPoll;
}

void Put(FILE* out, uint64_t micros, std::string_view text, uint64_t count) {
    std::fprintf(out, "%8llu us %.*s", static_cast<unsigned long long>(micros),
                 static_cast<int>(text.size()), text.data());
    if (count > 1) {
        std::fprintf(out, " (x%llu)", static_cast<unsigned long long>(count));
    }
    std::fputc('\n', out);
    // Line by line, so that a run cut short by a crash still leaves its trace.
    std::fflush(out);
}

void FlushPolls(TraceLines& lines) {
    if (lines.pollCount != 0) {
        Put(lines.out, lines.pollMicros, lines.pollText, lines.pollCount);
    }
    lines.pollCount = 0;
}

}  // namespace

void OpenTraceLines(TraceLines& lines, FILE* out, uint64_t nowNanos) {
    CloseTraceLines(lines);
    lines.out = out;
    lines.beganNanos = nowNanos;
    lines.pollCount = 0;
}

void PutTraceLine(TraceLines& lines, uint64_t nowNanos, std::string_view text) {
    if (lines.out == nullptr) {
        return;
    }
    // A clock that went back (it should not) stamps 0 rather than wrapping.
    const uint64_t micros =
        nowNanos > lines.beganNanos ? (nowNanos - lines.beganNanos) / 1000u : 0u;
    const bool poll = IsPoll(text);
    if (poll && lines.pollCount != 0 && lines.pollText == text) {
        ++lines.pollCount;
        return;
    }
    FlushPolls(lines);
    if (poll) {
        lines.pollText.assign(text);  // keeps its room from run to run
        lines.pollMicros = micros;
        lines.pollCount = 1;
        return;
    }
    Put(lines.out, micros, text, 1);
}

void CloseTraceLines(TraceLines& lines) {
    if (lines.out == nullptr) {
        return;
    }
    FlushPolls(lines);
    std::fclose(lines.out);
    lines.out = nullptr;
}

}  // namespace lp3::sim
