// The captured stream moved up by part of a word, several words at a time.
// A link delay that is not whole bytes leaves bits pending in front of
// every byte run, so each run goes into the caller's words shifted by those
// bits. The shift runs in the widest vectors the CPU offers, chosen when it
// is first used; every kernel gives the same bytes.
#pragma once

#include <cstdint>

namespace lp3 {

enum class ShiftKernel : uint8_t {
    kPortable,  // 64-bit words, any CPU
    kSse2,      // 128-bit, x86
    kAvx2,      // 256-bit, x86 with AVX2 and an OS that keeps its registers
    kAvx512,    // 512-bit, x86 with AVX-512F, likewise
    kNeon,      // 128-bit, arm64
};
inline constexpr ShiftKernel kShiftKernels[] = {ShiftKernel::kPortable, ShiftKernel::kSse2,
                                                ShiftKernel::kAvx2, ShiftKernel::kAvx512,
                                                ShiftKernel::kNeon};

const char* ShiftKernelName(ShiftKernel kernel);
// Whether this build and this CPU can run the kernel.
[[nodiscard]] bool ShiftKernelRuns(ShiftKernel kernel);
// The widest kernel that runs here.
ShiftKernel BestShiftKernel();
// The kernel ShiftWords uses from now on: for the tests and measurements
// that hold every kernel to the same bytes. False, and nothing changed, when
// it does not run here.
[[nodiscard]] bool UseShiftKernel(ShiftKernel kernel);
ShiftKernel CurrentShiftKernel();

// Little-endian hosts: `words` 8-byte words of `in` shifted up by shift
// (1..63) bits, the bits carried from before (shift of them) below the
// first; answers the bits carried out of the last. `out` is apart from `in`
// or behind it in the same buffer (an answer delivered into itself).
uint64_t ShiftWords(uint8_t* out, const uint8_t* in, uint64_t words, uint32_t shift,
                    uint64_t carry);

}  // namespace lp3
