#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorTables.h"

#include <cstdint>

namespace
{
constexpr std::uint32_t kMaxLength = 1024;
constexpr std::uint32_t kNumStages = 9; // spans 4, 8, ..., 1024

/** The twiddles of every stage, t(j) for j = 0 .. span/2 - 1, made once by the single-precision
    rotation t(j+1) = t(j) (c - i d) from t(0) = 1 with the stage's rotation constants (a stage's
    twiddles do not depend on the transform length, so one table serves every length), and the
    pairs the bit-reversal permutation swaps. */
struct Twiddles
{
    float re[kMaxLength];
    float im[kMaxLength];
    std::uint32_t offset[kNumStages];
    /** The index pairs (i, r) with i < r and r the bit reversal of i, for each length 2^b, as a
        list from swapOffset[b] to swapOffset[b + 1]: the permutation without a branch per index. */
    std::uint16_t swapFrom[kMaxLength];
    std::uint16_t swapTo[kMaxLength];
    std::uint32_t swapOffset[12];

    Twiddles()
    {
        std::uint32_t at = 0;
        for (std::uint32_t stage = 0; stage < kNumStages; ++stage)
        {
            offset[stage] = at;
            const float c = kSpeechDetectorFftCos[stage];
            const float d = kSpeechDetectorFftSin[stage];
            float tr = 1.0f;
            float ti = 0.0f;
            for (std::uint32_t j = 0; j < (2u << stage); ++j)
            {
                re[at + j] = tr;
                im[at + j] = ti;
                const float nextR = tr * c + ti * d;
                const float nextI = ti * c - tr * d;
                tr = nextR;
                ti = nextI;
            }
            at += 2u << stage;
        }
        std::uint32_t pairs = 0;
        for (std::uint32_t bits = 0; bits <= 10; ++bits)
        {
            swapOffset[bits] = pairs;
            for (std::uint32_t i = 0; i < (1u << bits); ++i)
            {
                std::uint32_t r = 0;
                for (std::uint32_t bit = 0; bit < bits; ++bit)
                    r |= ((i >> bit) & 1u) << (bits - 1 - bit);
                if (i < r)
                {
                    swapFrom[pairs] = static_cast<std::uint16_t> (i);
                    swapTo[pairs] = static_cast<std::uint16_t> (r);
                    ++pairs;
                }
            }
        }
        swapOffset[11] = pairs;
    }
};

const Twiddles& twiddles()
{
    static const Twiddles table;
    return table;
}

// Made when the program starts, so that the first transform on the audio thread finds it ready.
const bool twiddlesMade = (twiddles(), true);

/** The butterflies of one group: a = a + b, b = (a - b) t. Each butterfly takes its own twiddle, so
    the loop runs over contiguous memory and the compiler vectorises it; every sample sees the same
    operations in the same order as with the twiddle advanced group by group, whatever the vector
    width (the project compiles without floating-point contraction). */
__attribute__ ((always_inline)) inline void butterflyLoop (float* __restrict ar, float* __restrict ai,
                                                           float* __restrict br, float* __restrict bi,
                                                           const float* __restrict tr, const float* __restrict ti,
                                                           std::uint32_t half)
{
    for (std::uint32_t j = 0; j < half; ++j)
    {
        const float xr = ar[j];
        const float xi = ai[j];
        const float yr = br[j];
        const float yi = bi[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        const float dr = xr - yr;
        const float di = xi - yi;
        br[j] = dr * tr[j] - di * ti[j];
        bi[j] = dr * ti[j] + di * tr[j];
    }
}

using Butterflies = void (*) (float*, float*, float*, float*, const float*, const float*, std::uint32_t);

void butterflies (float* ar, float* ai, float* br, float* bi, const float* tr, const float* ti, std::uint32_t half)
{
    butterflyLoop (ar, ai, br, bi, tr, ti, half);
}

#if defined(__x86_64__) || defined(__i386__)
/** The same loop built for AVX2 (eight butterflies a step), picked once where the processor has it. */
__attribute__ ((target ("avx2"))) void butterfliesAvx2 (float* ar, float* ai, float* br, float* bi, const float* tr,
                                                        const float* ti, std::uint32_t half)
{
    butterflyLoop (ar, ai, br, bi, tr, ti, half);
}

Butterflies pickButterflies()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? &butterfliesAvx2 : &butterflies;
}
#else
Butterflies pickButterflies()
{
    return &butterflies;
}
#endif

/** The last stage (span 2) on one pair: sum and difference without rotation. */
inline void pairSumsAndDifferences (float* re, float* im)
{
    const float ar = re[0];
    const float ai = im[0];
    re[0] = ar + re[1];
    im[0] = ai + im[1];
    re[1] = ar - re[1];
    im[1] = ai - im[1];
}
} // namespace

int speechDetectorFft (float* re, float* im, std::uint32_t n)
{
    if (n < 2 || n > kMaxLength || (n & (n - 1)) != 0 || re == nullptr || im == nullptr)
        return -1;
    const Twiddles& table = twiddles();
    static const Butterflies groupButterflies = pickButterflies();

    // Decimation in frequency, spans n, n/2, ..., 8, each stage with its tabulated twiddles.
    std::uint32_t log2n = 0;
    while ((1u << log2n) != n)
        ++log2n;
    for (std::uint32_t span = n; span >= 8; span >>= 1)
    {
        std::uint32_t stage = 0; // span == 4 << stage
        while ((4u << stage) != span)
            ++stage;
        const std::uint32_t half = span / 2;
        const float* tr = table.re + table.offset[stage];
        const float* ti = table.im + table.offset[stage];
        for (std::uint32_t k = 0; k < n; k += span)
            groupButterflies (re + k, im + k, re + k + half, im + k + half, tr, ti, half);
    }

    if (n == 2)
    {
        pairSumsAndDifferences (re, im);
    }
    else
    {
        // The last two stages, span 4 then span 2, four samples at a time, held in registers.
        const float t0r = table.re[table.offset[0]];
        const float t0i = table.im[table.offset[0]];
        const float t1r = table.re[table.offset[0] + 1];
        const float t1i = table.im[table.offset[0] + 1];
        for (std::uint32_t k = 0; k < n; k += 4)
        {
            const float r0 = re[k], r1 = re[k + 1], r2 = re[k + 2], r3 = re[k + 3];
            const float i0 = im[k], i1 = im[k + 1], i2 = im[k + 2], i3 = im[k + 3];
            // Span 4: (0, 2) with t(0) = 1 and (1, 3) with t(1).
            const float a0 = r0 + r2;
            const float b0 = i0 + i2;
            const float dr0 = r0 - r2;
            const float di0 = i0 - i2;
            const float a1 = r1 + r3;
            const float b1 = i1 + i3;
            const float dr1 = r1 - r3;
            const float di1 = i1 - i3;
            const float c2 = dr0 * t0r - di0 * t0i;
            const float d2 = dr0 * t0i + di0 * t0r;
            const float c3 = dr1 * t1r - di1 * t1i;
            const float d3 = dr1 * t1i + di1 * t1r;
            // Span 2: sums and differences without rotation.
            re[k] = a0 + a1;
            im[k] = b0 + b1;
            re[k + 1] = a0 - a1;
            im[k + 1] = b0 - b1;
            re[k + 2] = c2 + c3;
            im[k + 2] = d2 + d3;
            re[k + 3] = c2 - c3;
            im[k + 3] = d2 - d3;
        }
    }

    // Bit-reversal permutation.
    for (std::uint32_t p = table.swapOffset[log2n]; p < table.swapOffset[log2n + 1]; ++p)
    {
        const std::uint32_t i = table.swapFrom[p];
        const std::uint32_t rev = table.swapTo[p];
        const float tr = re[i];
        re[i] = re[rev];
        re[rev] = tr;
        const float ti = im[i];
        im[i] = im[rev];
        im[rev] = ti;
    }
    return 0;
}
