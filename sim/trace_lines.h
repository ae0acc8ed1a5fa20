// The lines of a vendor-call trace, as the tracing shim and the virtual
// probe's library both write them: "%8llu us <call text>", the time in
// microseconds since the trace began. Queue polls come by the thousand
// while the component waits for an answer, so a run of identical
// GetQueueStatus lines is one line, stamped with its first poll's time and
// " (xN)" after it when N > 1. A run waits in memory until a line that
// differs, or the end of the trace, writes it.
//
// Each side stamps with its own clock (the shim the real one, the virtual
// probe its bus time), handed in as nanoseconds. Nothing else is needed here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lp3::sim {

struct TraceLines {
    FILE* out = nullptr;  // null: no trace
    uint64_t beganNanos = 0;
    // The run of polls not yet written; count 0: none.
    std::string pollText;
    uint64_t pollMicros = 0;
    uint64_t pollCount = 0;
};

// Starts a trace into out (closing one still open first); nowNanos is the
// origin of its stamps.
void OpenTraceLines(TraceLines& lines, FILE* out, uint64_t nowNanos);

// One call's line, made at nowNanos.
void PutTraceLine(TraceLines& lines, uint64_t nowNanos, std::string_view text);

// Writes a pending run of polls, then closes the file; nothing to do
// without a trace.
void CloseTraceLines(TraceLines& lines);

}  // namespace lp3::sim
