// The progress bar of a long SVF run on a terminal: bytes and commands done,
// the rate and the time left, redrawn in place on one line.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace lp3::tool {

struct ProgressFigures {
    size_t bytesDone = 0;
    size_t bytesTotal = 0;
    size_t commandsDone = 0;
    size_t commandsTotal = 0;
    double seconds = 0.0;  // since the run started
};

// "[######------]  50%  1.2 of 2.4 MB  30 of 60 commands  0.6 MB/s  0:02 left"
[[nodiscard]] std::string FormatProgress(const ProgressFigures& figures);

// Draws on `out` only when `enabled` and once the run has taken a second,
// at most ten times a second. The clock is the wall clock: the bar shows
// the time the user waits.
// True when standard error is a terminal: the only place a bar is drawn.
[[nodiscard]] bool StandardErrorIsTerminal();

class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool enabled, size_t bytesTotal, size_t commandsTotal);
    void Update(size_t bytesDone, size_t commandsDone);
    // Clears the line when a bar was drawn.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& out_;
    bool enabled_;
    size_t bytesTotal_;
    size_t commandsTotal_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    bool drawn_ = false;
    size_t width_ = 0;
};

}  // namespace lp3::tool
