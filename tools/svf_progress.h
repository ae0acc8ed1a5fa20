// The progress bar of a long SVF run on a terminal: bytes and commands done,
// the rate and the time left, redrawn in place on one line.
#pragma once

#include <cstddef>
#include <functional>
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

// True when standard error is a terminal: the only place a bar is drawn.
[[nodiscard]] bool StandardErrorIsTerminal();

// Draws on `out` only when `enabled` and once the run has taken a second,
// at most ten times a second. The clock (seconds since any fixed point) is
// the wall clock unless given: the bar shows the time the user waits.
class ProgressBar {
public:
    using SecondsFn = std::function<double()>;
    ProgressBar(std::ostream& out, bool enabled, size_t bytesTotal, size_t commandsTotal,
                SecondsFn seconds = {});
    void Update(size_t bytesDone, size_t commandsDone);
    // Clears the line when a bar was drawn.
    void Finish();

private:
    std::ostream& out_;
    bool enabled_;
    size_t bytesTotal_;
    size_t commandsTotal_;
    SecondsFn seconds_;
    double start_ = 0.0;
    double lastDrawn_ = 0.0;
    bool drawn_ = false;
    size_t width_ = 0;
};

}  // namespace lp3::tool
