// Serial Vector Format files as the player reads them: the text split into
// commands (each ended by ';', comments from '!' or '//' to the end of the
// line, keywords in any letter case, hex strings of any length across lines)
// and each command checked for its own shape. Nothing here touches a probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/svf_tap.h"

namespace lp3::tool {

// The bytes of bit vectors the reader and the player hold, and the most
// they held since the last reset. Files are read and played one command at
// a time, so these stay near what one command needs, however long the file.
[[nodiscard]] size_t SvfHeldBytes();
[[nodiscard]] size_t SvfPeakHeldBytes();
void ResetSvfPeakHeldBytes();
void CountSvfBytes(size_t bytes, bool held);

// Storage for bit vectors, counted in SvfHeldBytes.
template <class T>
struct SvfCountedAllocator {
    using value_type = T;
    SvfCountedAllocator() = default;
    template <class U>
    explicit SvfCountedAllocator(const SvfCountedAllocator<U>&) {}
    T* allocate(size_t n) {
        T* p = std::allocator<T>().allocate(n);
        CountSvfBytes(n * sizeof(T), true);
        return p;
    }
    void deallocate(T* p, size_t n) {
        CountSvfBytes(n * sizeof(T), false);
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const SvfCountedAllocator<U>&) const {
        return true;
    }
};
using SvfWords = std::vector<uint32_t, SvfCountedAllocator<uint32_t>>;

// A bit vector: bit j is bit (j mod 32) of word (j div 32); bit 0 is the one
// the hex string has rightmost, shifted first. A summary (what the check
// reads) keeps no words, only whether every bit or any bit is set.
struct SvfBits {
    uint32_t length = 0;
    SvfWords words;
    bool allOnes = false;  // true for no bits
    bool anySet = false;
};
using SharedBits = std::shared_ptr<const SvfBits>;

[[nodiscard]] bool SvfBit(const SvfBits& bits, uint32_t index);
[[nodiscard]] SharedBits SvfOnes(uint32_t length, bool summary = false);

enum class SvfKind : uint8_t {
    kEndDr,
    kEndIr,
    kFrequency,
    kHdr,
    kHir,
    kRunTest,
    kSdr,
    kSir,
    kState,
    kTdr,
    kTir,
    kTrst,
};

[[nodiscard]] const char* SvfKindName(SvfKind kind);

enum class TrstMode : uint8_t { kOn, kOff, kZ, kAbsent };

// The values as the command gives them; carrying over from the previous
// command of the same kind is the player's.
struct SvfShiftFields {
    uint32_t length = 0;
    SharedBits tdi, tdo, mask, smask;  // null where the command leaves it out
};

struct SvfRunTestFields {
    std::optional<TapState> runState;
    std::optional<uint64_t> runCount;
    bool systemClock = false;  // run_count counts SCK, not TCK
    std::optional<double> minSeconds;
    std::optional<double> maxSeconds;
    std::optional<TapState> endState;
};

struct SvfCommand {
    SvfKind kind = SvfKind::kState;
    uint32_t line = 0;
    uint32_t column = 0;
    size_t endOffset = 0;  // file bytes up to and including its ';'
    SvfShiftFields shift;  // HDR, HIR, SDR, SIR, TDR, TIR
    SvfRunTestFields runTest;
    std::vector<TapState> path;      // STATE: the states in order, a stable one last
    TapState endState{};             // ENDDR, ENDIR
    std::optional<double> hertz;     // FREQUENCY; none is full speed
    TrstMode trst = TrstMode::kOff;  // TRST
};

struct SvfError {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
};

// The longest scan taken (256 Mbit): every value of it is held in memory.
inline constexpr uint32_t kSvfMaxLength = 1u << 28;

// Reads a file command by command from a stream, holding one command (the
// stream is read in pieces). With `summary` the hex strings are checked and
// summarised without their bits: all a check of the file needs.
class SvfReader {
public:
    SvfReader(std::istream& in, bool summary);
    ~SvfReader();
    SvfReader(const SvfReader&) = delete;
    SvfReader& operator=(const SvfReader&) = delete;

    enum class Result : uint8_t { kCommand, kEnd, kFault };
    // The next command, the end of the file, or the first fault's line and
    // column (both counted from 1).
    [[nodiscard]] Result Next(SvfCommand* command, SvfError* error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole text at once; false with the first fault.
[[nodiscard]] bool ParseSvf(std::string_view text, std::vector<SvfCommand>* commands,
                            SvfError* error);

}  // namespace lp3::tool
