#include "tools/capture_batch.h"

#include <utility>

namespace lp3::tool {

namespace {

// What a queued capture costs beside its words.
constexpr size_t kQueuedOverhead = 128;

}  // namespace

CaptureBatch::CaptureBatch(CaptureSync sync, size_t mostHeld)
    : sync_(std::move(sync)), mostHeld_(mostHeld) {}

CaptureBatch::~CaptureBatch() {
    // The component must not fill words that are gone: whatever is still
    // queued is taken in and dropped.
    if (!queued_.empty() && sync_) {
        uint32_t delivered = 0;
        (void)sync_(&delivered);
    }
}

int32_t CaptureBatch::StopStatus() const {
    if (!stop_.stopped) {
        return JSC_OK;
    }
    return stop_.status != JSC_OK ? stop_.status : kCaptureCheckFailed;
}

bool CaptureBatch::Stopped(int32_t status, CapturePlace place) {
    stop_ = CaptureStop{true, status, std::move(place)};
    return false;
}

bool CaptureBatch::Queue(size_t words, const CaptureStart& start, CaptureUse use,
                         CapturePlace place, size_t held) {
    if (stop_.stopped) {
        return false;
    }
    const size_t cost = words * sizeof(uint32_t) + held + kQueuedOverhead;
    if (!queued_.empty() && held_ + cost > mostHeld_ && !Settle()) {
        return false;
    }
    Queued capture{SvfWords(words, 0), std::move(use), std::move(place)};
    const int32_t status = start(capture.words.data());
    if (!sync_) {
        if (status != JSC_OK) {
            return Stopped(status, std::move(capture.place));
        }
        if (!capture.use(capture.words)) {
            return Stopped(JSC_OK, std::move(capture.place));
        }
        return true;
    }
    if (status != JSC_OK) {
        // Refused, or a failure the component kept from an earlier batch:
        // the sync says which capture it kept from the tool.
        return Settle() && Stopped(status, std::move(capture.place));
    }
    queued_.push_back(std::move(capture));
    held_ += cost;
    return held_ <= mostHeld_ || Settle();
}

bool CaptureBatch::Settle() {
    if (stop_.stopped) {
        return false;
    }
    if (queued_.empty()) {
        return true;
    }
    uint32_t delivered = 0;
    const int32_t synced = sync_(&delivered);
    // A sync that answers JSC_OK has filled every capture queued since the
    // last; fewer means another sync took them, and their checks would
    // never be made.
    const int32_t status =
        synced == JSC_OK && delivered < queued_.size() ? JSC_ERR_INCOMPLETE : synced;
    std::deque<Queued> settled;
    settled.swap(queued_);
    held_ = 0;
    for (size_t k = 0; k < settled.size() && k < delivered; ++k) {
        if (!settled[k].use(settled[k].words)) {
            return Stopped(JSC_OK, std::move(settled[k].place));
        }
    }
    if (status == JSC_OK) {
        return true;
    }
    const size_t kept = delivered < settled.size() ? delivered : settled.size() - 1;
    return Stopped(status, std::move(settled[kept].place));
}

}  // namespace lp3::tool
