// Captures the tool only compares (or prints once they are in), queued with
// what to do with their words and settled together: with a component that
// defers captures, a file of checks then costs a round trip per batch
// instead of one per capture. Without deferral every capture is used as
// soon as it is in, so the two behave alike apart from the traffic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "linkport3.h"
#include "tools/svf_parse.h"

namespace lp3::tool {

// The status of a run a check stopped: no component status, never
// recorded as a failure.
inline constexpr int32_t kCaptureCheckFailed = -1;

// The most bytes queued captures hold (their words and what their checks
// keep) before the batch is settled.
inline constexpr size_t kMostHeldCaptureBytes = 8u << 20;

// Where a capture was asked for, for the message of a failure.
struct CapturePlace {
    uint32_t line = 0;
    std::string what;  // the command: "SDR", "dr"
};

// Sends one capture that fills `words` (now, or at the next sync); answers
// its status.
using CaptureStart = std::function<int32_t(uint32_t* words)>;
// What a capture's words go to once they are in; false stops the run there.
using CaptureUse = std::function<bool(std::span<const uint32_t> words)>;
// Fills the words of the captures started since the last sync, in order:
// answers JSC_OK with all of them filled, or the first failure with how many
// were.
using CaptureSync = std::function<int32_t(uint32_t* delivered)>;

// Why a batch stopped the run.
struct CaptureStop {
    bool stopped = false;
    int32_t status = JSC_OK;  // a component failure, else a check stopped it
    CapturePlace place;       // the first capture the failure kept from the tool
};

class CaptureBatch {
public:
    // Without a sync every capture is used as soon as it is started.
    explicit CaptureBatch(CaptureSync sync = {}, size_t mostHeld = kMostHeldCaptureBytes);
    ~CaptureBatch();
    CaptureBatch(const CaptureBatch&) = delete;
    CaptureBatch& operator=(const CaptureBatch&) = delete;

    [[nodiscard]] bool Defers() const { return static_cast<bool>(sync_); }
    [[nodiscard]] bool Pending() const { return !queued_.empty(); }
    [[nodiscard]] const CaptureStop& Stop() const { return stop_; }
    // JSC_OK, the failure's status, or kCaptureCheckFailed.
    [[nodiscard]] int32_t StopStatus() const;

    // Starts a capture of `words` words; `held` counts what `use` keeps
    // besides. False when the run stops here or at an earlier capture.
    [[nodiscard]] bool Queue(size_t words, const CaptureStart& start, CaptureUse use,
                             CapturePlace place, size_t held = 0);
    // Fills and uses every queued capture, in order, until one stops the run.
    [[nodiscard]] bool Settle();

private:
    struct Queued {
        SvfWords words;  // counted with the vectors the tool holds; filled at the sync
        CaptureUse use;
        CapturePlace place;
    };

    bool Stopped(int32_t status, CapturePlace place);

    CaptureSync sync_;
    size_t mostHeld_;
    size_t held_ = 0;
    std::deque<Queued> queued_;  // a deque: the words stay where they are
    CaptureStop stop_;
};

}  // namespace lp3::tool
