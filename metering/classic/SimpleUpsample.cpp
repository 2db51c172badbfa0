#include "metering/classic/SimpleUpsample.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/InterpolationFilters.h"
#include "metering/classic/ResultCodes.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace tnvMetering;

namespace
{
/** Room in front of every history array for the previous tapsPerPhase - 1 samples. */
constexpr int historyHeadroom = 48;
constexpr int unsupportedFactor = -1;

/** Output positions computed together: eight lanes per sub-filter keep every accumulator of the
    widest factor (6 x 8 floats) in vector registers, and the fixed count lets the compiler
    vectorise the lanes without a remainder loop. */
constexpr int tileWidth = 8;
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
    for (auto*& p : phases)
        tenvar::vectorFree (&p);
    factor = 1;
    tapsPerPhase = 0;
    halfLength = 0;
    delay = 0;
    filled = 0;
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

    try
    {
        history = static_cast<float**> (tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (channelCount), 8));
        for (int c = 0; c < channelCount; ++c)
            history[c] = nullptr;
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

    const double* prototype = factor == 4 ? interpolationFilter4x : interpolationFilter6x;
    for (int p = 0; p < factor; ++p)
        for (int t = 0; t < tapsPerPhase; ++t)
            phases[p][t] = static_cast<float> (prototype[p + t * factor]);
    return resultOk;
}

int CSimpleUpsample::getSamplesSkipped (int n) const noexcept
{
    return std::min (std::max (delay - filled, 0), std::max (n, 0));
}

template <int L>
void CSimpleUpsample::interpolate (const float* samples, int m, float* out) const noexcept
{
    constexpr int T = interpolationFilterLength / L;
    // Output phase p comes from sub-filter L - 1 - p applied to the T samples ending at the newest
    // one (the history holds them oldest first, the prototype is symmetric).
    const float* sub[L];
    for (int p = 0; p < L; ++p)
        sub[p] = phases[L - 1 - p];

    int j0 = 0;
    for (; j0 + tileWidth <= m; j0 += tileWidth)
    {
        float acc[L][tileWidth] = {};
        for (int t = 0; t < T; ++t)
        {
            const float* x = samples + j0 + t;
            for (int p = 0; p < L; ++p)
            {
                const float h = sub[p][t];
                for (int lane = 0; lane < tileWidth; ++lane)
                    acc[p][lane] += h * x[lane];
            }
        }
        for (int lane = 0; lane < tileWidth; ++lane)
            for (int p = 0; p < L; ++p)
                out[L * (j0 + lane) + p] = acc[p][lane];
    }
    // The remainder, summed in the same order as the tiles.
    for (int j = j0; j < m; ++j)
        for (int p = 0; p < L; ++p)
        {
            float sum = 0.0f;
            for (int t = 0; t < T; ++t)
                sum += sub[p][t] * samples[j + t];
            out[L * j + p] = sum;
        }
}

int CSimpleUpsample::process (const float* const* in, int n, float* const* out) noexcept
{
    if (history == nullptr || n <= 0)
        return 0;
    n = std::min (n, maxBlockSize); // callers split longer blocks; never write past the history

    const int skip = std::max (delay - filled, 0);
    const int historyLength = tapsPerPhase - 1;
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (history[c] + historyLength - skip, in[c], sizeof (float) * static_cast<std::size_t> (n));

    filled += n;
    if (filled < delay)
        return 0; // still filling: the samples wait in the history

    const int m = n - skip;
    for (int c = 0; c < numChannels; ++c)
    {
        if (factor == 4)
            interpolate<4> (history[c], m, out[c]);
        else
            interpolate<6> (history[c], m, out[c]);
        std::memmove (history[c], history[c] + m, sizeof (float) * static_cast<std::size_t> (historyLength));
    }
    filled -= m;
    return factor * m;
}
