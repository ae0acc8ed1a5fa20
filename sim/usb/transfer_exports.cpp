// Asynchronous transfers and event handling of the libusb face. A submitted
// transfer waits in the library until the client handles events; handling
// events completes what can complete at the bus's now and, when nothing
// can, moves virtual time on to the next packet or deadline (never further
// than the call's timeout), so a client's event loop costs no real time.
// Bulk and control transfers are carried; isochronous, interrupt and
// stream transfers are not supported by the chip.
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "sim/usb/library.h"

#define LP3USB_API extern "C" __attribute__((visibility("default")))

namespace lp3::usbface {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr uint64_t kNanosPerMs = 1000000;
constexpr uint64_t kNanosPerMicro = 1000;
// libusb_handle_events waits this long at most.
constexpr uint64_t kBlockingNanos = 60ull * 1000 * kNanosPerMs;
constexpr size_t kSetupBytes = LIBUSB_CONTROL_SETUP_SIZE;
constexpr uint64_t kMicroframeNanos = 125000;

// What the library keeps for a transfer, in front of the libusb_transfer it
// hands out (and its isochronous packet array behind it).
struct Extra {
    bool submitted = false;
    bool cancelled = false;
    uint64_t deadlineNanos = UINT64_MAX;
    sim::InTransfer in;
};
constexpr size_t kExtraRoom = (sizeof(Extra) + alignof(std::max_align_t) - 1) /
                              alignof(std::max_align_t) * alignof(std::max_align_t);

Extra* ExtraOf(libusb_transfer* t) {
    return reinterpret_cast<Extra*>(reinterpret_cast<unsigned char*>(t) - kExtraRoom);
}

void Signal(bool waiting) {
    const int fd = Lib().eventFd;
    if (fd < 0) {
        return;
    }
    uint64_t value = 0;
    if (waiting) {
        value = 1;
        static_cast<void>(write(fd, &value, sizeof value));
    } else {
        static_cast<void>(read(fd, &value, sizeof value));
    }
}

uint64_t NanosOf(const timeval* tv) {
    if (tv == nullptr || tv->tv_sec < 0 || tv->tv_usec < 0) {
        return 0;
    }
    return static_cast<uint64_t>(tv->tv_sec) * 1000 * kNanosPerMs +
           static_cast<uint64_t>(tv->tv_usec) * kNanosPerMicro;
}

bool IsIn(const libusb_transfer* t) {
    return t->type == LIBUSB_TRANSFER_TYPE_BULK && (t->endpoint & LIBUSB_ENDPOINT_IN) != 0;
}

struct Finished {
    libusb_transfer* transfer;
    libusb_transfer_status status;
    size_t actual;
};

// Runs one transfer as far as it goes now; true when it is finished.
bool Run(libusb_transfer* t, Finished* out) {
    Extra* extra = ExtraOf(t);
    sim::UsbBus& bus = Lib().bus;
    const uint32_t session = t->dev_handle->session;
    *out = Finished{t, LIBUSB_TRANSFER_COMPLETED, 0};
    if (extra->cancelled) {
        out->status = LIBUSB_TRANSFER_CANCELLED;
        out->actual = extra->in.actual;
        if (IsIn(t)) {
            bus.CountIn(extra->in);
        }
        return true;
    }
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        const unsigned char* s = t->buffer;
        const sim::UsbSetup setup{s[0], s[1], static_cast<uint16_t>(s[2] | s[3] << 8),
                                  static_cast<uint16_t>(s[4] | s[5] << 8),
                                  static_cast<uint16_t>(s[6] | s[7] << 8)};
        const int status = bus.Control(session, setup, t->buffer + kSetupBytes, &out->actual);
        out->status = TransferStatusOf(status);
        return true;
    }
    if (!IsIn(t)) {
        const int status = bus.BulkOut(session, t->endpoint, t->buffer,
                                       static_cast<size_t>(t->length), &out->actual);
        out->status = TransferStatusOf(status);
        return true;
    }
    const int status = bus.BulkInStep(session, t->endpoint, &extra->in);
    out->actual = extra->in.actual;
    if (status != sim::kUsbOk || extra->in.done) {
        out->status = TransferStatusOf(status != sim::kUsbOk ? status : extra->in.status);
        bus.CountIn(extra->in);
        return true;
    }
    if (bus.NowNanos() >= extra->deadlineNanos) {
        out->status = LIBUSB_TRANSFER_TIMED_OUT;
        bus.CountIn(extra->in);
        return true;
    }
    return false;
}

void Complete(const Finished& f) {
    libusb_transfer* t = f.transfer;
    ExtraOf(t)->submitted = false;
    t->status = f.status;
    t->actual_length = static_cast<int>(f.actual);
    const bool shortOne =
        f.actual < static_cast<size_t>(t->length) -
                       (t->type == LIBUSB_TRANSFER_TYPE_CONTROL ? kSetupBytes : 0);
    if (f.status == LIBUSB_TRANSFER_COMPLETED && shortOne &&
        (t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) != 0) {
        t->status = LIBUSB_TRANSFER_ERROR;
    }
    const bool freeAfter = (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
    if (t->callback != nullptr) {
        t->callback(t);
    }
    if (freeAfter) {
        libusb_free_transfer(t);
    }
}

// Completes every transfer that can complete now, in submission order; an
// IN transfer holds back the later ones on its endpoint. Answers how many.
size_t RunReady() {
    std::deque<libusb_transfer*>& pending = Lib().pending;
    std::vector<Finished> finished;
    std::set<std::pair<uint32_t, unsigned char>> waiting;
    for (auto it = pending.begin(); it != pending.end();) {
        libusb_transfer* t = *it;
        const std::pair<uint32_t, unsigned char> key{t->dev_handle->session, t->endpoint};
        Finished f{};
        if (waiting.count(key) == 0 && Run(t, &f)) {
            finished.push_back(f);
            it = pending.erase(it);
            continue;
        }
        waiting.insert(key);
        ++it;
    }
    Signal(!pending.empty());
    for (const Finished& f : finished) {
        Complete(f);
    }
    return finished.size();
}

uint64_t NextEvent() {
    uint64_t next = UINT64_MAX;
    for (libusb_transfer* t : Lib().pending) {
        next = std::min(next, ExtraOf(t)->deadlineNanos);
        if (IsIn(t)) {
            next = std::min(next, Lib().bus.NextInEvent(t->dev_handle->session, t->endpoint));
        }
    }
    return next;
}

int HandleEvents(const timeval* tv, int* completed) {
    Guard guard(Lib().lock);
    sim::UsbBus& bus = Lib().bus;
    // Even a call that must not block lets a microframe of bus time pass:
    // it stands for the real time a client polling in a loop spends, so
    // such a loop reaches the next packet.
    const uint64_t wait = tv != nullptr ? std::max(NanosOf(tv), kMicroframeNanos) : kBlockingNanos;
    const uint64_t deadline = bus.NowNanos() + wait;
    for (;;) {
        if (completed != nullptr && *completed != 0) {
            return LIBUSB_SUCCESS;
        }
        if (RunReady() > 0 || Lib().pending.empty() || bus.NowNanos() >= deadline) {
            return LIBUSB_SUCCESS;
        }
        const uint64_t next = std::max(NextEvent(), bus.NowNanos() + kNanosPerMicro);
        bus.AdvanceTo(std::min(next, deadline));
    }
}

}  // namespace

libusb_transfer_status TransferStatusOf(int status) {
    switch (status) {
        case sim::kUsbOk:
            return LIBUSB_TRANSFER_COMPLETED;
        case sim::kUsbErrorNoDevice:
            return LIBUSB_TRANSFER_NO_DEVICE;
        case sim::kUsbErrorOverflow:
            return LIBUSB_TRANSFER_OVERFLOW;
        case sim::kUsbErrorPipe:
            return LIBUSB_TRANSFER_STALL;
        case sim::kUsbErrorTimeout:
            return LIBUSB_TRANSFER_TIMED_OUT;
        default:
            return LIBUSB_TRANSFER_ERROR;
    }
}

}  // namespace lp3::usbface

using lp3::usbface::Lib;

LP3USB_API struct libusb_transfer* libusb_alloc_transfer(int iso_packets) {
    if (iso_packets < 0) {
        return nullptr;
    }
    const size_t size = lp3::usbface::kExtraRoom + sizeof(libusb_transfer) +
                        static_cast<size_t>(iso_packets) * sizeof(libusb_iso_packet_descriptor);
    auto* block = static_cast<unsigned char*>(std::calloc(1, size));
    if (block == nullptr) {
        return nullptr;
    }
    new (block) lp3::usbface::Extra();
    auto* t = reinterpret_cast<libusb_transfer*>(block + lp3::usbface::kExtraRoom);
    t->num_iso_packets = iso_packets;
    return t;
}

LP3USB_API void libusb_free_transfer(struct libusb_transfer* transfer) {
    if (transfer == nullptr) {
        return;
    }
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0 && transfer->buffer != nullptr) {
        std::free(transfer->buffer);
    }
    lp3::usbface::Extra* extra = lp3::usbface::ExtraOf(transfer);
    extra->~Extra();
    std::free(extra);
}

LP3USB_API int libusb_submit_transfer(struct libusb_transfer* transfer) {
    if (transfer == nullptr || transfer->dev_handle == nullptr || transfer->length < 0 ||
        (transfer->buffer == nullptr && transfer->length != 0)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK &&
        transfer->type != LIBUSB_TRANSFER_TYPE_CONTROL) {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    if (transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL &&
        static_cast<size_t>(transfer->length) < lp3::usbface::kSetupBytes) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::lock_guard<std::recursive_mutex> guard(Lib().lock);
    lp3::usbface::Extra* extra = lp3::usbface::ExtraOf(transfer);
    if (extra->submitted) {
        return LIBUSB_ERROR_BUSY;
    }
    size_t device = 0;
    if (Lib().bus.DeviceOf(transfer->dev_handle->session, &device) != 0 ||
        !Lib().bus.Listed(device)) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    extra->submitted = true;
    extra->cancelled = false;
    extra->in = lp3::sim::InTransfer{transfer->buffer, static_cast<size_t>(transfer->length)};
    extra->deadlineNanos =
        transfer->timeout == 0
            ? UINT64_MAX
            : Lib().bus.NowNanos() + uint64_t{transfer->timeout} * lp3::usbface::kNanosPerMs;
    transfer->actual_length = 0;
    Lib().pending.push_back(transfer);
    lp3::usbface::Signal(true);
    return LIBUSB_SUCCESS;
}

LP3USB_API int libusb_cancel_transfer(struct libusb_transfer* transfer) {
    if (transfer == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::lock_guard<std::recursive_mutex> guard(Lib().lock);
    lp3::usbface::Extra* extra = lp3::usbface::ExtraOf(transfer);
    if (!extra->submitted || extra->cancelled) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    extra->cancelled = true;
    return LIBUSB_SUCCESS;
}

LP3USB_API void libusb_transfer_set_stream_id(struct libusb_transfer* /*transfer*/,
                                              uint32_t /*stream_id*/) {}

LP3USB_API uint32_t libusb_transfer_get_stream_id(struct libusb_transfer* /*transfer*/) {
    return 0;
}

LP3USB_API int libusb_handle_events_timeout_completed(libusb_context* /*ctx*/, struct timeval* tv,
                                                      int* completed) {
    return lp3::usbface::HandleEvents(tv, completed);
}

LP3USB_API int libusb_handle_events_timeout(libusb_context* /*ctx*/, struct timeval* tv) {
    return lp3::usbface::HandleEvents(tv, nullptr);
}

LP3USB_API int libusb_handle_events(libusb_context* /*ctx*/) {
    return lp3::usbface::HandleEvents(nullptr, nullptr);
}

LP3USB_API int libusb_handle_events_completed(libusb_context* /*ctx*/, int* completed) {
    return lp3::usbface::HandleEvents(nullptr, completed);
}

LP3USB_API int libusb_handle_events_locked(libusb_context* /*ctx*/, struct timeval* tv) {
    return lp3::usbface::HandleEvents(tv, nullptr);
}

// The event lock: every call is serialised inside the library already, so
// the lock is always free and handling events is always allowed.
LP3USB_API int libusb_try_lock_events(libusb_context* /*ctx*/) {
    return 0;
}
LP3USB_API void libusb_lock_events(libusb_context* /*ctx*/) {}
LP3USB_API void libusb_unlock_events(libusb_context* /*ctx*/) {}
LP3USB_API int libusb_event_handling_ok(libusb_context* /*ctx*/) {
    return 1;
}
LP3USB_API int libusb_event_handler_active(libusb_context* /*ctx*/) {
    return 0;
}
LP3USB_API void libusb_interrupt_event_handler(libusb_context* /*ctx*/) {}
LP3USB_API void libusb_lock_event_waiters(libusb_context* /*ctx*/) {}
LP3USB_API void libusb_unlock_event_waiters(libusb_context* /*ctx*/) {}

// No other thread handles events, so no event can come while waiting: the
// wait times out.
LP3USB_API int libusb_wait_for_event(libusb_context* /*ctx*/, struct timeval* /*tv*/) {
    return 1;
}

// While transfers wait the next timeout is now: the client should handle
// events at once.
LP3USB_API int libusb_get_next_timeout(libusb_context* /*ctx*/, struct timeval* tv) {
    std::lock_guard<std::recursive_mutex> guard(Lib().lock);
    if (Lib().pending.empty()) {
        return 0;
    }
    if (tv != nullptr) {
        tv->tv_sec = 0;
        tv->tv_usec = 0;
    }
    return 1;
}

LP3USB_API int libusb_pollfds_handle_timeouts(libusb_context* /*ctx*/) {
    return 1;
}

LP3USB_API const struct libusb_pollfd** libusb_get_pollfds(libusb_context* /*ctx*/) {
    auto** list = static_cast<const libusb_pollfd**>(std::calloc(2, sizeof(void*)));
    auto* entry = static_cast<libusb_pollfd*>(std::calloc(1, sizeof(libusb_pollfd)));
    if (list == nullptr || entry == nullptr) {
        std::free(list);
        std::free(entry);
        return nullptr;
    }
    entry->fd = Lib().eventFd;
    entry->events = POLLIN;
    list[0] = entry;
    return list;
}

LP3USB_API void libusb_free_pollfds(const struct libusb_pollfd** pollfds) {
    if (pollfds == nullptr) {
        return;
    }
    for (const libusb_pollfd** p = pollfds; *p != nullptr; ++p) {
        std::free(const_cast<libusb_pollfd*>(*p));
    }
    std::free(static_cast<void*>(pollfds));
}

LP3USB_API void libusb_set_pollfd_notifiers(libusb_context* /*ctx*/,
                                            libusb_pollfd_added_cb /*added_cb*/,
                                            libusb_pollfd_removed_cb /*removed_cb*/,
                                            void* /*user_data*/) {
    // The one descriptor never changes, so no notice is ever due.
}
