#include "queue/shift_words.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define LP3_SHIFT_X86 1
#endif
#if defined(__aarch64__)
#define LP3_SHIFT_NEON 1
#endif

namespace lp3 {

namespace {

// Words 1 .. words - 1 of out from in: one kernel's whole work, from the
// bottom up or, for buffers apart, from the top down.
using ShiftBody = void (*)(uint8_t* out, const uint8_t* in, uint64_t words, uint32_t shift,
                           bool downward);

template <typename T>
[[gnu::always_inline]] inline void LoadTo(T* to, const uint8_t* from) {
    std::memcpy(to, from, sizeof(T));
}

template <typename T>
[[gnu::always_inline]] inline void StoreFrom(uint8_t* to, const T* from) {
    std::memcpy(to, from, sizeof(T));
}

// Word j of the result is word j of in moved up, the top bits of word j - 1
// below it, kLanes words to a vector. The vector type follows the calling
// kernel's target: zmm registers in the AVX-512 kernel, ymm in the AVX2
// one, xmm in the SSE2 and NEON ones, plain registers in the portable one.
// Each kernel's vector is one register of its own width: GCC takes a wider
// one apart through the stack.
//
// `out` may lie behind `in` in the same buffer, closer than a vector: every
// store would then cover input words not read yet. So each block's inputs
// are read before the block before it is stored, and the word below the
// scalar tail is read before the last block is stored.
template <uint32_t kLanes>
[[gnu::always_inline]] inline void ShiftUp(uint8_t* out, const uint8_t* in, uint64_t words,
                                           uint32_t shift) {
    // A typedef: GCC drops the attribute from an alias that depends on kLanes.
    typedef uint64_t Vec __attribute__((vector_size(8 * kLanes)));
    const uint32_t back = 64 - shift;
    uint64_t j = 1;
    uint64_t lo = 0;  // word j - 1 of in
    if (words >= 1 + kLanes) {
        Vec below;
        Vec own;
        std::memcpy(&below, in, sizeof below);
        std::memcpy(&own, in + 8, sizeof own);
        for (; j + 2 * kLanes <= words; j += kLanes) {
            Vec nextBelow;
            Vec nextOwn;
            std::memcpy(&nextBelow, in + 8 * (j + kLanes - 1), sizeof nextBelow);
            std::memcpy(&nextOwn, in + 8 * (j + kLanes), sizeof nextOwn);
            const Vec result = own << shift | below >> back;
            std::memcpy(out + 8 * j, &result, sizeof result);
            below = nextBelow;
            own = nextOwn;
        }
        std::memcpy(&lo, in + 8 * (j + kLanes - 1), sizeof lo);
        const Vec result = own << shift | below >> back;
        std::memcpy(out + 8 * j, &result, sizeof result);
        j += kLanes;
    } else if (words > 1) {
        std::memcpy(&lo, in, sizeof lo);
    }
    for (; j < words; ++j) {
        uint64_t hi;
        std::memcpy(&hi, in + 8 * j, sizeof hi);
        const uint64_t result = hi << shift | lo >> back;
        std::memcpy(out + 8 * j, &result, sizeof result);
        lo = hi;
    }
}

// The same from the top down, for `out` apart from `in`.
template <uint32_t kLanes>
[[gnu::always_inline]] inline void ShiftDown(uint8_t* out, const uint8_t* in, uint64_t words,
                                             uint32_t shift) {
    typedef uint64_t Vec __attribute__((vector_size(8 * kLanes)));
    const uint32_t back = 64 - shift;
    uint64_t j = words;  // words j .. words - 1 are done
    for (; j >= 1 + kLanes; j -= kLanes) {
        Vec below;
        Vec own;
        std::memcpy(&below, in + 8 * (j - kLanes - 1), sizeof below);
        std::memcpy(&own, in + 8 * (j - kLanes), sizeof own);
        const Vec result = own << shift | below >> back;
        std::memcpy(out + 8 * (j - kLanes), &result, sizeof result);
    }
    for (; j > 1; --j) {
        uint64_t lo;
        uint64_t hi;
        std::memcpy(&lo, in + 8 * (j - 2), sizeof lo);
        std::memcpy(&hi, in + 8 * (j - 1), sizeof hi);
        const uint64_t result = hi << shift | lo >> back;
        std::memcpy(out + 8 * (j - 1), &result, sizeof result);
    }
}

template <uint32_t kLanes>
[[gnu::always_inline]] inline void ShiftBlocks(uint8_t* out, const uint8_t* in, uint64_t words,
                                               uint32_t shift, bool downward) {
    if (downward) {
        ShiftDown<kLanes>(out, in, words, shift);
    } else {
        ShiftUp<kLanes>(out, in, words, shift);
    }
}

void ShiftPortable(uint8_t* out, const uint8_t* in, uint64_t words, uint32_t shift, bool downward) {
    ShiftBlocks<1>(out, in, words, shift, downward);
}

#if LP3_SHIFT_X86
[[gnu::target("sse2")]] void ShiftSse2(uint8_t* out, const uint8_t* in, uint64_t words,
                                       uint32_t shift, bool downward) {
    ShiftBlocks<2>(out, in, words, shift, downward);
}

[[gnu::target("avx2")]] void ShiftAvx2(uint8_t* out, const uint8_t* in, uint64_t words,
                                       uint32_t shift, bool downward) {
    ShiftBlocks<4>(out, in, words, shift, downward);
}

[[gnu::target("avx512f")]] void ShiftAvx512(uint8_t* out, const uint8_t* in, uint64_t words,
                                            uint32_t shift, bool downward) {
    ShiftBlocks<8>(out, in, words, shift, downward);
}
#endif

#if LP3_SHIFT_NEON
void ShiftNeon(uint8_t* out, const uint8_t* in, uint64_t words, uint32_t shift, bool downward) {
    ShiftBlocks<2>(out, in, words, shift, downward);
}
#endif

// The kernel's code when this build has it, else null.
ShiftBody BodyOf(ShiftKernel kernel) {
    switch (kernel) {
        case ShiftKernel::kPortable:
            return &ShiftPortable;
#if LP3_SHIFT_X86
        case ShiftKernel::kSse2:
            return &ShiftSse2;
        case ShiftKernel::kAvx2:
            return &ShiftAvx2;
        case ShiftKernel::kAvx512:
            return &ShiftAvx512;
#endif
#if LP3_SHIFT_NEON
        case ShiftKernel::kNeon:
            return &ShiftNeon;
#endif
        default:
            return nullptr;
    }
}

bool CpuRuns(ShiftKernel kernel) {
#if LP3_SHIFT_X86
    __builtin_cpu_init();
    if (kernel == ShiftKernel::kSse2) {
        return __builtin_cpu_supports("sse2");
    }
    // These two are set only where the OS saves the wider registers too.
    if (kernel == ShiftKernel::kAvx2) {
        return __builtin_cpu_supports("avx2");
    }
    if (kernel == ShiftKernel::kAvx512) {
        return __builtin_cpu_supports("avx512f");
    }
#endif
    // NEON is part of every arm64 CPU; the portable kernel runs anywhere.
    return true;
}

struct Choice {
    std::atomic<ShiftKernel> kernel;
    std::atomic<ShiftBody> body;
};

Choice& Chosen() {
    static Choice choice{BestShiftKernel(), BodyOf(BestShiftKernel())};
    return choice;
}

}  // namespace

const char* ShiftKernelName(ShiftKernel kernel) {
    switch (kernel) {
        case ShiftKernel::kPortable:
            return "portable";
        case ShiftKernel::kSse2:
            return "sse2";
        case ShiftKernel::kAvx2:
            return "avx2";
        case ShiftKernel::kAvx512:
            return "avx512";
        case ShiftKernel::kNeon:
            return "neon";
    }
    return "unknown";
}

bool ShiftKernelRuns(ShiftKernel kernel) {
    return BodyOf(kernel) != nullptr && CpuRuns(kernel);
}

ShiftKernel BestShiftKernel() {
    for (const ShiftKernel kernel :
         {ShiftKernel::kAvx512, ShiftKernel::kAvx2, ShiftKernel::kNeon, ShiftKernel::kSse2}) {
        if (ShiftKernelRuns(kernel)) {
            return kernel;
        }
    }
    return ShiftKernel::kPortable;
}

bool UseShiftKernel(ShiftKernel kernel) {
    if (!ShiftKernelRuns(kernel)) {
        return false;
    }
    Choice& choice = Chosen();
    choice.body.store(BodyOf(kernel), std::memory_order_relaxed);
    choice.kernel.store(kernel, std::memory_order_relaxed);
    return true;
}

ShiftKernel CurrentShiftKernel() {
    return Chosen().kernel.load(std::memory_order_relaxed);
}

namespace {

// Whether, running upward, each store would land just ahead of the loads
// modulo 4 KiB: the loads that follow then match the low address bits of
// stores still in flight, and the CPU holds each of them until it knows
// they differ. Downward, the loads move away from the stores.
bool StoresLeadLoads(const uint8_t* out, const uint8_t* in, uint64_t bytes) {
    const auto o = reinterpret_cast<uintptr_t>(out);
    const auto i = reinterpret_cast<uintptr_t>(in);
    const bool apart = o + bytes <= i || i + bytes <= o;
    const uintptr_t ahead = (o - i) % 4096;
    return apart && ahead > 0 && ahead < 2048;
}

}  // namespace

uint64_t ShiftWords(uint8_t* out, const uint8_t* in, uint64_t words, uint32_t shift,
                    uint64_t carry) {
    uint64_t first;
    LoadTo(&first, in);
    uint64_t last;
    LoadTo(&last, in + 8 * (words - 1));
    Chosen().body.load(std::memory_order_relaxed)(out, in, words, shift,
                                                  StoresLeadLoads(out, in, 8 * words));
    // Word 0 last: in place it may cover the input's word 0.
    const uint64_t w = carry | first << shift;
    StoreFrom(out, &w);
    return last >> (64 - shift);
}

}  // namespace lp3
