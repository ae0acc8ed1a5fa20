// Delivery of captured samples into caller words: every word size, every
// link delay the component accepts, captures that start and end anywhere in
// a word, streams that come in byte runs and bit commands of any mix and in
// several pieces, runs shifted by every count of pending bits in each
// shift kernel the CPU runs. The reference is a plain bit-by-bit model.
#include "queue/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "queue/shift_words.h"

namespace lp3 {
namespace {

constexpr uint8_t kGuard = 0xA5;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

bool BitOf(const std::vector<uint8_t>& stream, uint64_t i) {
    return ((stream[i / 8] >> (i % 8)) & 1u) != 0;
}

// What the caller's memory must hold: the capture bytes after dropping
// skip samples, zero where no sample came, zero to the end of the last
// word, and nothing touched beyond it. Little-endian memory order.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& stream, uint64_t samples, uint32_t skip,
                              uint64_t bitCount, uint8_t wordBytes, size_t memory) {
    std::vector<uint8_t> out(memory, kGuard);
    const uint64_t bytes = (bitCount + 7) / 8;
    const uint64_t end = (bytes + wordBytes - 1) / wordBytes * wordBytes;
    for (uint64_t i = 0; i < end; ++i) {
        out[i] = 0;
    }
    for (uint64_t j = 0; j < bytes * 8; ++j) {
        if (skip + j < samples && BitOf(stream, skip + j)) {
            out[j / 8] |= static_cast<uint8_t>(1u << (j % 8));
        }
    }
    return out;
}

// Feeds samples of the stream into the sink as a mix of byte runs and bit
// commands, chosen by the seed, and answers how many samples went.
uint64_t Feed(CaptureSink& sink, const std::vector<uint8_t>& stream, uint64_t samples,
              uint32_t seed) {
    std::mt19937 rng(seed);
    uint64_t at = 0;
    while (at < samples) {
        const uint64_t left = samples - at;
        // Byte runs only start on a byte of the stream, as the bridge sends them.
        if (at % 8 == 0 && left >= 8 && rng() % 3 != 0) {
            const uint64_t run = 1 + rng() % std::min<uint64_t>(left / 8, 300);
            SinkBytes(sink, stream.data() + at / 8, static_cast<uint32_t>(run));
            at += run * 8;
            continue;
        }
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 1 + rng() % 8));
        uint32_t value = 0;
        for (uint32_t k = 0; k < n; ++k) {
            value |= static_cast<uint32_t>(BitOf(stream, at + k)) << k;
        }
        SinkBits(sink, value, n);
        at += n;
    }
    return at;
}

struct DeliveryCase {
    uint8_t wordBytes;
    uint64_t bitCount;
    uint64_t extra;  // samples beyond bitCount + skip; negative as a shortfall is not tested here
};

TEST(Delivery, MatchesTheBitModelForEveryWordSizeAndDelay) {
    const DeliveryCase cases[] = {
        {2, 1, 0},   {2, 7, 0},    {2, 8, 0},     {2, 9, 3},  {2, 15, 0},   {2, 16, 0},
        {2, 17, 25}, {2, 63, 0},   {2, 64, 0},    {2, 65, 1}, {2, 1000, 0}, {2, 4097, 9},
        {4, 1, 0},   {4, 31, 0},   {4, 32, 0},    {4, 33, 0}, {4, 100, 7},  {4, 511, 0},
        {4, 512, 1}, {4, 8191, 0}, {4, 20000, 0}, {1, 13, 0}, {1, 64, 64},
    };
    for (const DeliveryCase& c : cases) {
        for (uint32_t skip = 0; skip <= 24; ++skip) {
            const uint64_t samples = c.bitCount + skip + c.extra;
            const auto stream = RandomBytes((samples + 7) / 8 + 8, 1000 + skip);
            const size_t memory = (c.bitCount + 7) / 8 + 16;
            for (uint32_t seed = 0; seed < 3; ++seed) {
                std::vector<uint8_t> words(memory, kGuard);
                CaptureSink sink = MakeSink(words.data(), c.wordBytes, skip, c.bitCount);
                Feed(sink, stream, samples, seed);
                FinishSink(sink);
                EXPECT_EQ(sink.received, samples);
                EXPECT_EQ(words, Expected(stream, samples, skip, c.bitCount, c.wordBytes, memory))
                    << "words of " << int{c.wordBytes} << " bytes, " << c.bitCount << " bits, skip "
                    << skip << ", feed " << seed;
            }
        }
    }
}

// Samples that did not come are zero, never an older value of the words.
TEST(Delivery, ClearsWhatNoSampleCameFor) {
    const auto stream = RandomBytes(16, 7);
    std::vector<uint8_t> words(16, kGuard);
    CaptureSink sink = MakeSink(words.data(), 4, 3, 64);
    SinkBytes(sink, stream.data(), 4);  // 32 samples, 29 after the delay
    FinishSink(sink);
    EXPECT_EQ(words, Expected(stream, 32, 3, 64, 4, 16));
    EXPECT_EQ(words[3] >> 5, 0);
    for (size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(words[i], 0) << i;
    }
    EXPECT_EQ(words[8], kGuard);
}

// One sink across pieces: the delay dropped in the first piece does not
// come back in the next, and the bits pending between pieces are kept.
TEST(Delivery, CarriesTheDelayAndPendingBitsAcrossPieces) {
    const uint64_t bitCount = 3 * 8 * 1000 + 5;
    for (uint32_t skip : {0u, 7u, 13u, 24u}) {
        const uint64_t samples = bitCount + skip;
        const auto stream = RandomBytes(samples / 8 + 16, skip);
        std::vector<uint8_t> words((bitCount + 7) / 8 + 8, kGuard);
        CaptureSink sink = MakeSink(words.data(), 4, skip, bitCount);
        // Three pieces: odd bits at the front of the first, byte runs after.
        SinkBits(sink, stream[0] & 0x7u, 3);
        SinkBits(sink, stream[0] >> 3, 5);
        SinkBytes(sink, stream.data() + 1, 999);
        SinkBytes(sink, stream.data() + 1000, 1000);
        const uint64_t done = 2000 * 8;
        uint64_t at = done;
        while (at < samples) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(8, samples - at));
            uint32_t value = 0;
            for (uint32_t k = 0; k < n; ++k) {
                value |= static_cast<uint32_t>(BitOf(stream, at + k)) << k;
            }
            if (n == 8 && at % 8 == 0) {
                SinkBytes(sink, stream.data() + at / 8, 1);
            } else {
                SinkBits(sink, value, n);
            }
            at += n;
        }
        FinishSink(sink);
        EXPECT_EQ(words, Expected(stream, samples, skip, bitCount, 4, words.size())) << skip;
    }
}

// A read-and-restore delivers into the answer's own buffer, behind the
// reading (the pin sample's bytes come first). Bits pending from a bit
// command shift every byte run after it, so the runs are shifted in place.
TEST(Delivery, IntoItsOwnBufferBehindTheReading) {
    for (uint32_t lead : {0u, 1u, 3u, 7u}) {
        for (uint32_t run : {1u, 9u, 17u, 64u, 1001u}) {
            for (uint32_t skip = 0; skip <= 24; ++skip) {
                const uint64_t samples = lead + uint64_t{run} * 8;
                if (samples <= skip) {
                    continue;
                }
                const uint64_t bitCount = samples - skip;
                // The answer: two sample bytes, the bit command's byte, the run.
                std::vector<uint8_t> reply = RandomBytes(3 + run, 31 * run + lead + skip);
                const uint32_t leadValue = lead > 0 ? reply[2] & ((1u << lead) - 1) : 0;
                // The same samples as one stream, for the model.
                std::vector<uint8_t> stream(run + 2, 0);
                for (uint64_t i = 0; i < samples; ++i) {
                    const bool bit =
                        i < lead ? ((leadValue >> i) & 1u) != 0
                                 : ((reply[3 + (i - lead) / 8] >> ((i - lead) % 8)) & 1u) != 0;
                    stream[i / 8] |= static_cast<uint8_t>(bit ? 1u << (i % 8) : 0u);
                }
                CaptureSink sink = MakeSink(reply.data(), 1, skip, bitCount);
                if (lead > 0) {
                    SinkBits(sink, leadValue, lead);
                }
                SinkBytes(sink, reply.data() + 3, run);
                FinishSink(sink);
                const size_t bytes = (bitCount + 7) / 8;
                const auto want = Expected(stream, samples, skip, bitCount, 1, bytes);
                EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + bytes), want)
                    << "lead " << lead << ", run " << run << ", skip " << skip;
            }
        }
    }
}

// Puts the widest kernel back when a test that chose its own ends.
struct KernelChoice {
    KernelChoice() = default;
    KernelChoice(const KernelChoice&) = delete;
    KernelChoice& operator=(const KernelChoice&) = delete;
    ~KernelChoice() { static_cast<void>(UseShiftKernel(BestShiftKernel())); }
};

// The kernels this CPU runs; the others are refused and change nothing.
std::vector<ShiftKernel> RunnableKernels() {
    std::vector<ShiftKernel> runnable;
    for (const ShiftKernel kernel : kShiftKernels) {
        const ShiftKernel before = CurrentShiftKernel();
        if (UseShiftKernel(kernel)) {
            EXPECT_EQ(CurrentShiftKernel(), kernel);
            runnable.push_back(kernel);
        } else {
            EXPECT_EQ(CurrentShiftKernel(), before) << ShiftKernelName(kernel);
        }
    }
    return runnable;
}

struct ShiftedRun {
    uint32_t pending;  // samples before the run, 1..63: the shift
    uint32_t run;      // bytes in the run
    uint32_t cut;      // samples of the run beyond the capture
    // In place: the words start this many bytes before the run, beyond the
    // bytes the pending samples fill (the store may not overtake the
    // reading); -1 apart.
    int32_t behind;
};

std::string Describe(ShiftKernel kernel, const ShiftedRun& c) {
    return std::string(ShiftKernelName(kernel)) + " shift " + std::to_string(c.pending) + ", run " +
           std::to_string(c.run) + ", cut " + std::to_string(c.cut) +
           (c.behind < 0 ? std::string(", apart") : ", " + std::to_string(c.behind) + " behind");
}

// One byte run behind `pending` samples sent as bit commands, into words
// apart from the run or in the same buffer in front of it.
void CheckShiftedRun(ShiftKernel kernel, const ShiftedRun& c) {
    const uint64_t samples = c.pending + uint64_t{c.run} * 8;
    const uint64_t bitCount = samples - c.cut;
    const size_t bytes = (bitCount + 7) / 8;
    const auto source = RandomBytes(c.run, c.pending * 7919 + c.run);
    // The same samples as one stream, for the model.
    std::vector<uint8_t> stream((samples + 7) / 8 + 1, 0);
    const auto lead = RandomBytes(8, c.pending);
    for (uint64_t i = 0; i < samples; ++i) {
        const bool bit = i < c.pending ? BitOf(lead, i) : BitOf(source, i - c.pending);
        stream[i / 8] |= static_cast<uint8_t>(bit ? 1u << (i % 8) : 0u);
    }
    const size_t memory = bytes + 16;
    std::vector<uint8_t> apart(memory, kGuard);
    const size_t front = c.behind < 0 ? 0 : (c.pending + 7) / 8 + c.behind;
    std::vector<uint8_t> shared(front + c.run + 16, kGuard);
    uint8_t* words = apart.data();
    const uint8_t* from = source.data();
    if (c.behind >= 0) {
        std::copy(source.begin(), source.end(), shared.begin() + static_cast<ptrdiff_t>(front));
        words = shared.data();
        from = shared.data() + front;
    }
    CaptureSink sink = MakeSink(words, 1, 0, bitCount);
    for (uint32_t at = 0; at < c.pending; at += 8) {
        const uint32_t n = std::min(8u, c.pending - at);
        SinkBits(sink, static_cast<uint32_t>(lead[at / 8]) & ((1u << n) - 1), n);
    }
    SinkBytes(sink, from, c.run);
    FinishSink(sink);
    const auto want = Expected(stream, samples, 0, bitCount, 1, memory);
    if (c.behind < 0) {
        EXPECT_EQ(apart, want) << Describe(kernel, c);
    } else {
        EXPECT_EQ(std::vector<uint8_t>(shared.begin(), shared.begin() + bytes),
                  std::vector<uint8_t>(want.begin(), want.begin() + bytes))
            << Describe(kernel, c);
    }
}

// Runs that go through the word shift, at every shift it takes, at lengths
// on either side of each kernel's vector and block, apart and in place
// (the words closer to the run than a word, and farther than a vector), in
// every kernel this CPU runs.
TEST(Delivery, ShiftsEveryRunAlikeInEveryKernel) {
    const KernelChoice restore;
    const std::vector<ShiftKernel> kernels = RunnableKernels();
    ASSERT_FALSE(kernels.empty());
    std::string names;
    for (const ShiftKernel kernel : kernels) {
        names += std::string(" ") + ShiftKernelName(kernel);
    }
    std::printf("kernels this CPU runs:%s\n", names.c_str());
#if defined(__x86_64__)
    EXPECT_TRUE(ShiftKernelRuns(ShiftKernel::kSse2));
#endif
    std::vector<uint32_t> runs;
    for (uint32_t words = 1; words <= 19; ++words) {
        runs.push_back(8 * words);
        runs.push_back(8 * words + 3);
    }
    for (const uint32_t run : {255u, 256u, 263u, 511u, 520u, 1031u}) {
        runs.push_back(run);
    }
    for (const ShiftKernel kernel : kernels) {
        ASSERT_TRUE(UseShiftKernel(kernel));
        for (uint32_t pending = 1; pending <= 63; ++pending) {
            for (const uint32_t run : runs) {
                for (const int32_t behind : {-1, 0, 1, 7, 8, 9, 40, 100}) {
                    for (const uint32_t cut : {0u, 13u}) {
                        CheckShiftedRun(kernel, ShiftedRun{pending, run, cut, behind});
                    }
                }
            }
        }
    }
}

// The word shift itself, also where the sink never takes it: into the very
// words it reads, or fewer bytes behind them than the shift. Bit i of the
// result is bit i - shift of the input, the carry below; the answer is the
// input's top shift bits.
TEST(Delivery, WordShiftInPlaceAndApartInEveryKernel) {
    const KernelChoice restore;
    for (const ShiftKernel kernel : RunnableKernels()) {
        ASSERT_TRUE(UseShiftKernel(kernel));
        for (uint32_t shift = 1; shift <= 63; ++shift) {
            for (uint64_t words = 1; words <= 41; ++words) {
                const auto input =
                    RandomBytes(8 * words, shift * 131 + static_cast<uint32_t>(words));
                const uint64_t carry = (uint64_t{0x9E3779B97F4A7C15u} * shift) >> (64 - shift);
                std::vector<uint8_t> want(8 * words, 0);
                for (uint64_t i = 0; i < 64 * words; ++i) {
                    const bool bit = i < shift ? ((carry >> i) & 1u) != 0 : BitOf(input, i - shift);
                    want[i / 8] |= static_cast<uint8_t>(bit ? 1u << (i % 8) : 0u);
                }
                uint64_t wantOut = 0;
                for (uint32_t k = 0; k < shift; ++k) {
                    wantOut |= uint64_t{BitOf(input, 64 * words - shift + k)} << k;
                }
                // Negative: apart, the words that many bytes above the input.
                // Within the first half of a 4 KiB page the kernels run
                // downward, farther upward.
                for (const int32_t behind : {-512, -3000, 0, 1, 3, 7, 8, 9, 33}) {
                    std::vector<uint8_t> buffer(8 * words + 3100, kGuard);
                    const size_t at = behind < 0 ? 0 : static_cast<size_t>(behind);
                    std::copy(input.begin(), input.end(),
                              buffer.begin() + static_cast<ptrdiff_t>(at));
                    uint8_t* out = behind < 0 ? buffer.data() - behind : buffer.data();
                    EXPECT_EQ(ShiftWords(out, buffer.data() + at, words, shift, carry), wantOut);
                    EXPECT_EQ(std::vector<uint8_t>(out, out + 8 * words), want)
                        << ShiftKernelName(kernel) << " shift " << shift << ", " << words
                        << " words, "
                        << (behind < 0 ? std::to_string(-behind) + " above"
                                       : std::to_string(behind) + " behind");
                }
            }
        }
    }
}

}  // namespace
}  // namespace lp3
