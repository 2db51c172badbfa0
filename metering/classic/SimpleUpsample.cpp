#include "metering/classic/SimpleUpsample.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/InterpolationFilters.h"
#include "metering/classic/LaneVector.h"
#include "metering/classic/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using namespace tnvMetering;

namespace
{
/** Room in front of every history array for the previous tapsPerPhase - 1 samples. */
constexpr int historyHeadroom = 48;
constexpr int unsupportedFactor = -1;

/** What an interpolation kernel keeps of the values it computes. */
enum class Keep
{
    values,      ///< every value, out[L j + p]
    peak,        ///< *out: the largest magnitude (it must hold the running maximum on entry)
    phaseMaxima, ///< out[j]: the largest magnitude among position j's L values
};

/** The polyphase interpolation of m input positions for factor L: value L j + p is sub-filter
    sub[p] (already in output-phase order) dotted with samples[j .. j + T - 1]. Tiles of
    Count vectors of positions keep all L * Count accumulators in registers; the summation order over the taps is
    the same in the tiles and in the remainder. `what` says which of the values are kept. A maximum
    never lets a NaN win, and its order does not change it. */
template <int L, typename Vec, int Count, Keep what>
inline __attribute__ ((always_inline)) void interpolateTiles (const float* samples, int m, const float* const* sub,
                                                              float* out) noexcept
{
    constexpr int T = interpolationFilterLength / L;
    constexpr int width = lanesOf<Vec>;
    constexpr int tile = Count * width;
    Vec peaks = Vec{};
    int j0 = 0;
    for (; j0 + tile <= m; j0 += tile)
    {
        Vec acc[L][Count] = {};
        for (int t = 0; t < T; ++t)
        {
            Vec x[Count];
            for (int v = 0; v < Count; ++v)
                std::memcpy (&x[v], samples + j0 + t + v * width, sizeof (Vec)); // unaligned load
            for (int p = 0; p < L; ++p)
            {
                // Subtracting zero is exact for every tap, so only the broadcast remains (adding the
                // tap to a zero vector would cost an addition: it turns -0 into +0).
                const Vec h = sub[p][t] - Vec{};
                for (int v = 0; v < Count; ++v)
                    acc[p][v] += h * x[v];
            }
        }
        if constexpr (what == Keep::peak)
        {
            for (int p = 0; p < L; ++p)
                for (int v = 0; v < Count; ++v)
                {
                    const Vec magnitude = acc[p][v] < 0.0f ? -acc[p][v] : acc[p][v];
                    peaks = peaks < magnitude ? magnitude : peaks;
                }
        }
        else if constexpr (what == Keep::phaseMaxima)
        {
            for (int v = 0; v < Count; ++v)
            {
                Vec largest = Vec{};
                for (int p = 0; p < L; ++p)
                {
                    const Vec magnitude = acc[p][v] < 0.0f ? -acc[p][v] : acc[p][v];
                    largest = largest < magnitude ? magnitude : largest;
                }
                std::memcpy (out + j0 + v * width, &largest, sizeof (Vec)); // unaligned store
            }
        }
        else
        {
            for (int v = 0; v < Count; ++v)
                for (int lane = 0; lane < width; ++lane)
                    for (int p = 0; p < L; ++p)
                        out[L * (j0 + v * width + lane) + p] = acc[p][v][lane];
        }
    }
    float peak = 0.0f;
    for (int lane = 0; lane < width; ++lane)
        peak = std::max (peak, peaks[lane]);
    for (int j = j0; j < m; ++j)
    {
        float largest = 0.0f;
        for (int p = 0; p < L; ++p)
        {
            float sum = 0.0f;
            for (int t = 0; t < T; ++t)
                sum += sub[p][t] * samples[j + t];
            if constexpr (what == Keep::peak)
                peak = std::max (peak, std::fabs (sum));
            else if constexpr (what == Keep::phaseMaxima)
                largest = std::max (largest, std::fabs (sum));
            else
                out[L * j + p] = sum;
        }
        if constexpr (what == Keep::phaseMaxima)
            out[j] = largest;
    }
    if constexpr (what == Keep::peak)
        *out = std::max (*out, peak);
}

template <int L, Keep what>
void interpolateBaseline (const float* samples, int m, const float* const* sub, float* out) noexcept
{
    interpolateTiles<L, LaneVector4, 2, what> (samples, m, sub, out);
}

#if TNV_HAVE_AVX2_KERNELS
// The same kernels compiled for AVX2 (without FMA: products and sums stay separately rounded), with
// wider tiles for its sixteen 256-bit registers. Chosen at init when the processor has AVX2.
template <int L, Keep what>
TNV_AVX2_KERNEL void interpolateAvx2 (const float* samples, int m, const float* const* sub, float* out) noexcept
{
    interpolateTiles<L, LaneVector8, 2, what> (samples, m, sub, out);
}

// And for AVX-512 (again without FMA), twice as many positions per instruction: the same values.
template <int L, Keep what>
TNV_AVX512_KERNEL void interpolateAvx512 (const float* samples, int m, const float* const* sub, float* out) noexcept
{
    interpolateTiles<L, LaneVector16, 2, what> (samples, m, sub, out);
}
#endif

template <Keep what> CSimpleUpsample::Kernel chooseKernel (int factor)
{
#if TNV_HAVE_AVX2_KERNELS
    if (hasAvx512())
        return factor == 4 ? interpolateAvx512<4, what> : interpolateAvx512<6, what>;
    if (hasAvx2())
        return factor == 4 ? interpolateAvx2<4, what> : interpolateAvx2<6, what>;
#endif
    return factor == 4 ? interpolateBaseline<4, what> : interpolateBaseline<6, what>;
}
} // namespace

CSimpleUpsample::~CSimpleUpsample()
{
    release();
}

void CSimpleUpsample::release()
{
    if (history != nullptr)
        for (int c = 0; c < numChannels; ++c)
            tenvar::vectorFree (&history[c]);
    tenvar::deallocate (history);
    history = nullptr;
    tenvar::deallocate (peakOutputs);
    peakOutputs = nullptr;
    for (auto*& p : phases)
        tenvar::vectorFree (&p);
    factor = 1;
    tapsPerPhase = 0;
    halfLength = 0;
    delay = 0;
    filled = 0;
    consumed = 0;
    numChannels = 0;
    maxBlockSize = 0;
}

int CSimpleUpsample::init (int channelCount, int maxBlockSamples, int oversamplingFactor)
{
    release();
    if (oversamplingFactor != 4 && oversamplingFactor != 6)
        return unsupportedFactor;
    if (channelCount < 1 || maxBlockSamples < 1)
        return resultInvalidArgument;
    if (maxBlockSamples > std::numeric_limits<int>::max() - historyHeadroom)
        return resultOutOfMemory; // the history could not be addressed

    try
    {
        history = static_cast<float**> (
            tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (channelCount), 8));
        for (int c = 0; c < channelCount; ++c)
            history[c] = nullptr;
        peakOutputs = static_cast<float**> (
            tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (channelCount), 8));
        numChannels = channelCount;
        for (int c = 0; c < channelCount; ++c)
        {
            history[c] = tenvar::vectorAlloc (maxBlockSamples + historyHeadroom);
            tenvar::vectorZero (history[c], maxBlockSamples + historyHeadroom);
        }
        for (auto*& p : phases)
        {
            p = tenvar::vectorAlloc (maxTapsPerPhase);
            tenvar::vectorZero (p, maxTapsPerPhase);
        }
    }
    catch (const std::bad_alloc&)
    {
        release();
        return resultOutOfMemory;
    }

    factor = oversamplingFactor;
    tapsPerPhase = interpolationFilterLength / factor;
    halfLength = tapsPerPhase * factor / 2;
    delay = halfLength / factor;
    maxBlockSize = maxBlockSamples;
    filled = 0;
    consumed = 0;

    const double* prototype = factor == 4 ? interpolationFilter4x : interpolationFilter6x;
    for (int p = 0; p < factor; ++p)
        for (int t = 0; t < tapsPerPhase; ++t)
            phases[p][t] = static_cast<float> (prototype[p + t * factor]);
    kernel = chooseKernel<Keep::values> (factor);
    peakKernel = chooseKernel<Keep::peak> (factor);
    phaseMaximaKernel = chooseKernel<Keep::phaseMaxima> (factor);
    return resultOk;
}

int CSimpleUpsample::getSamplesSkipped (int n) const noexcept
{
    return std::min (std::max (delay - filled, 0), std::max (n, 0));
}

void CSimpleUpsample::restart() noexcept
{
    if (history == nullptr)
        return;
    // A new stream is read against silence: the samples in front of its first one are zero.
    for (int c = 0; c < numChannels; ++c)
        std::fill (history[c], history[c] + tapsPerPhase - 1, 0.0f);
    filled = 0;
    consumed = 0;
}

int CSimpleUpsample::process (const float* const* in, int n, float* const* out) noexcept
{
    return run (in, n, kernel, out);
}

int CSimpleUpsample::processPhaseMaxima (const float* const* in, int n, float* const* out) noexcept
{
    return run (in, n, phaseMaximaKernel, out);
}

int CSimpleUpsample::processPeaks (const float* const* in, int n, float* peaks) noexcept
{
    if (history == nullptr)
        return 0;
    for (int c = 0; c < numChannels; ++c)
    {
        peaks[c] = 0.0f;
        peakOutputs[c] = peaks + c; // the peak kernel keeps each channel's running maximum there
    }
    return run (in, n, peakKernel, peakOutputs);
}

int CSimpleUpsample::run (const float* const* in, int n, Kernel k, float* const* out) noexcept
{
    if (history == nullptr || n <= 0)
        return 0;
    n = std::min (n, maxBlockSize); // callers split longer blocks; never write past the history

    const int skip = std::max (delay - filled, 0);
    const int historyLength = tapsPerPhase - 1;
    for (int c = 0; c < numChannels; ++c)
    {
        // The samples the last call consumed leave only now, so that its aligned input stayed readable.
        if (consumed > 0)
            std::memmove (history[c], history[c] + consumed, sizeof (float) * static_cast<std::size_t> (historyLength));
        std::memcpy (history[c] + historyLength - skip, in[c], sizeof (float) * static_cast<std::size_t> (n));
    }
    consumed = 0;

    filled += n;
    if (filled < delay)
        return 0; // still filling: the samples wait in the history

    const int m = n - skip;
    // Output phase p comes from sub-filter factor - 1 - p applied to the samples ending at the
    // newest one (the history holds them oldest first; the prototype is symmetric).
    const float* sub[maxFactor];
    for (int p = 0; p < factor; ++p)
        sub[p] = phases[factor - 1 - p];
    for (int c = 0; c < numChannels; ++c)
        k (history[c], m, sub, out[c]);
    consumed = m; // the history moves on at the start of the next call
    filled -= m;
    return factor * m;
}
