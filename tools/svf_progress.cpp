#include "tools/svf_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lp3::tool {

namespace {

constexpr size_t kBarCells = 24;
constexpr double kQuietSeconds = 1.0;
constexpr double kRedrawSeconds = 0.1;

std::string Megabytes(size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string Clock(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

std::string FormatProgress(const ProgressFigures& f) {
    const double share = f.bytesTotal == 0
                             ? 1.0
                             : static_cast<double>(f.bytesDone) / static_cast<double>(f.bytesTotal);
    const size_t filled = static_cast<size_t>(share * kBarCells + 1e-9);
    // Appended piece by piece: GCC 12's optimiser misreads the chain of
    // concatenations as overlapping copies.
    std::string text(1, '[');
    text.append(filled, '#');
    text.append(kBarCells - filled, '-');
    text.push_back(']');
    char figures[160];
    const double rate = f.seconds > 0.0 ? static_cast<double>(f.bytesDone) / f.seconds : 0.0;
    std::snprintf(figures, sizeof figures, " %3d%%  %s of %s MB  %zu of %zu commands  %s MB/s",
                  static_cast<int>(share * 100.0 + 1e-9), Megabytes(f.bytesDone).c_str(),
                  Megabytes(f.bytesTotal).c_str(), f.commandsDone, f.commandsTotal,
                  Megabytes(static_cast<size_t>(rate)).c_str());
    text += figures;
    if (rate > 0.0 && f.bytesDone < f.bytesTotal) {
        text += "  " + Clock(static_cast<double>(f.bytesTotal - f.bytesDone) / rate) + " left";
    }
    return text;
}

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressBar::ProgressBar(std::ostream& out, bool enabled, size_t bytesTotal, size_t commandsTotal,
                         SecondsFn seconds)
    : out_(out),
      enabled_(enabled),
      bytesTotal_(bytesTotal),
      commandsTotal_(commandsTotal),
      seconds_(std::move(seconds)) {
    if (!seconds_) {
        seconds_ = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    start_ = seconds_();
    lastDrawn_ = start_;
}

void ProgressBar::Update(size_t bytesDone, size_t commandsDone) {
    if (!enabled_) {
        return;
    }
    const double now = seconds_();
    const double seconds = now - start_;
    if (seconds < kQuietSeconds || (drawn_ && now - lastDrawn_ < kRedrawSeconds)) {
        return;
    }
    const std::string line =
        FormatProgress({bytesDone, bytesTotal_, commandsDone, commandsTotal_, seconds});
    // Pads over a longer line drawn before.
    out_ << "\r" << line << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ')
         << std::flush;
    width_ = std::max(width_, line.size());
    drawn_ = true;
    lastDrawn_ = now;
}

void ProgressBar::Finish() {
    if (drawn_) {
        out_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
        drawn_ = false;
    }
}

}  // namespace lp3::tool
