#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorTables.h"

#include <cstdint>

namespace
{
constexpr std::uint32_t kMaxLength = 1024;
constexpr std::uint32_t kNumStages = 9; // spans 4, 8, ..., 1024

/** The twiddles of every stage, t(j) for j = 0 .. span/2 - 1, made once by the single-precision
    rotation t(j+1) = t(j) (c - i d) from t(0) = 1 with the stage's rotation constants. A stage's
    twiddles do not depend on the transform length, so one table serves every length. */
struct Twiddles
{
    float re[kMaxLength];
    float im[kMaxLength];
    std::uint32_t offset[kNumStages];
    std::uint16_t reversed[kMaxLength]; ///< the 10-bit reversal of every index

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
        for (std::uint32_t i = 0; i < kMaxLength; ++i)
        {
            std::uint32_t r = 0;
            for (std::uint32_t bit = 0; bit < 10; ++bit)
                r |= ((i >> bit) & 1u) << (9 - bit);
            reversed[i] = static_cast<std::uint16_t> (r);
        }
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
    operations in the same order as with the twiddle advanced group by group. */
void butterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                  const float* __restrict tr, const float* __restrict ti, std::uint32_t half)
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
} // namespace

int speechDetectorFft (float* re, float* im, std::uint32_t n)
{
    if (n < 2 || n > kMaxLength || (n & (n - 1)) != 0 || re == nullptr || im == nullptr)
        return -1;
    const Twiddles& table = twiddles();

    // Decimation in frequency, spans n, n/2, ..., 4, each stage with its tabulated twiddles.
    std::uint32_t log2n = 0;
    while ((1u << log2n) != n)
        ++log2n;
    for (std::uint32_t span = n; span >= 4; span >>= 1)
    {
        std::uint32_t stage = 0; // span == 4 << stage
        while ((4u << stage) != span)
            ++stage;
        const std::uint32_t half = span / 2;
        const float* tr = table.re + table.offset[stage];
        const float* ti = table.im + table.offset[stage];
        for (std::uint32_t k = 0; k < n; k += span)
            butterflies (re + k, im + k, re + k + half, im + k + half, tr, ti, half);
    }

    // Last stage (span 2): sums and differences without rotation.
    for (std::uint32_t k = 0; k < n; k += 2)
    {
        const float ar = re[k];
        const float ai = im[k];
        re[k] = ar + re[k + 1];
        im[k] = ai + im[k + 1];
        re[k + 1] = ar - re[k + 1];
        im[k + 1] = ai - im[k + 1];
    }

    // Bit-reversal permutation.
    const std::uint32_t shift = 10 - log2n;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint32_t rev = static_cast<std::uint32_t> (table.reversed[i]) >> shift;
        if (i < rev)
        {
            const float tr = re[i];
            re[i] = re[rev];
            re[rev] = tr;
            const float ti = im[i];
            im[i] = im[rev];
            im[rev] = ti;
        }
    }
    return 0;
}
