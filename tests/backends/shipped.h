// The shipped component as a host loads it, over the USB backend the
// environment names: LP3_USB_BACKEND=d2xx with the virtual probe's D2XX
// library on LD_LIBRARY_PATH, or LP3_USB_BACKEND=libftdi with the virtual USB
// bus there (the real libftdi1 binds it as its libusb). The same tests run
// on both; only the face's test controls differ in name.
//
// Both faces read their board from LP3SIM_BOARD at their first call, so a
// case names its board before anything is opened. The USB face takes one
// board per process; ctest runs every case in a process of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linkport3.h"
#include "tools/board_file.h"
#include "tools/component.h"

namespace lp3::backends {

enum class Backend : uint8_t { kD2xx, kLibftdi };

// Probe conditions, numbered as the faces' ScheduleFault takes them.
enum class ProbeFault : unsigned {
    kCableDisconnect = 0,
    kPowerLoss = 1,
    kClockFail = 2,
    kTargetAbsent = 3,
};

// The test controls of the face the component drives.
struct FaceControls {
    int (*setPresent)(unsigned device, int present) = nullptr;
    int (*unplugAfterBytes)(unsigned device, unsigned long long bytes) = nullptr;
    int (*scheduleFault)(unsigned device, unsigned fault, unsigned long long cycles) = nullptr;
    int (*clearFault)(unsigned device, unsigned fault) = nullptr;
    int (*loadBoardFile)(const char* path) = nullptr;  // the D2XX face only
};

// What a case runs on: the backend, the face's controls, the loaded
// component and the board it serves through the host property interface.
struct Shipped {
    Backend backend = Backend::kD2xx;
    FaceControls face;
    tool::Component component;
    tool::Board board;
    std::string boardPath;
};

enum class Readiness : uint8_t { kReady, kSkip, kFail };

// Loads (once per process) the face and the component and puts the board on
// the virtual bus; kSkip only where libftdi1 is not installed, with the
// reason in *why.
[[nodiscard]] Readiness Prepare(const std::string& boardPath, Shipped** out, std::string* why);

// A generated board of the build tree by name ("chain-delay-0.board").
[[nodiscard]] std::string BoardPath(const std::string& name);

// One controller handle on the board: table, handle, connected.
class Host {
public:
    explicit Host(const Shipped& shipped) : shipped_(shipped) {}
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Creates the table and the handle and connects; the failing step and
    // its status are in failure().
    [[nodiscard]] int32_t Open();
    // Disconnects (when connected) and deletes; the first failure answers.
    int32_t Close();

    template <typename Fn>
    Fn Slot(int slot) const {
        return tool::SlotOf<Fn>(session_, slot);
    }
    JSC_Handle* handle() const { return session_.handle; }
    tool::Session& session() { return session_; }
    const tool::Failure& failure() const { return failure_; }

    // A move to a TAP state (staged: the next write takes it along).
    [[nodiscard]] int32_t MoveTo(uint32_t state);
    // Scans through register reg (1 instruction, 2 data) into Run-Test/Idle,
    // 32-bit words, bitCount bits; ambles clocks the handle's ambles around.
    [[nodiscard]] int32_t ScanOut(uint32_t reg, uint32_t bitCount, const uint32_t* out,
                                  bool ambles = false);
    [[nodiscard]] int32_t ScanInOut(uint32_t reg, uint32_t bitCount, const uint32_t* out,
                                    uint32_t* in, bool ambles = false);
    [[nodiscard]] int32_t SetAmbles(uint32_t irPre, uint32_t irPost, uint32_t drPre,
                                    uint32_t drPost);

private:
    const Shipped& shipped_;
    tool::Session session_;
    tool::Failure failure_;
};

// Words of a bit count, and xorshift words for data that shows any slip.
[[nodiscard]] size_t WordsFor(uint64_t bits);
[[nodiscard]] std::vector<uint32_t> RandomWords(size_t count, uint32_t seed);
[[nodiscard]] bool BitOf(const std::vector<uint32_t>& words, uint64_t bit);
// The first bit where the two differ within bitCount, or bitCount.
[[nodiscard]] uint64_t FirstDifference(const std::vector<uint32_t>& a,
                                       const std::vector<uint32_t>& b, uint64_t bitCount);

}  // namespace lp3::backends
