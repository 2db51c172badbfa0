#include "metering/classic/MovingWindowIntegrator.h"
#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <new>

namespace tnvMetering
{
namespace
{
constexpr std::size_t arrayAlignment = 8;
constexpr double smallestNormalFloat = 1.1754943508222875e-38;

unsigned nextPowerOfTwo (unsigned value)
{
    unsigned size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

template <typename T> T* allocateCleared (std::size_t count)
{
    auto* block =
        static_cast<T*> (tenvar::allocateAligned (sizeof (T) * std::max<std::size_t> (count, 1), arrayAlignment));
    std::fill_n (block, count, T{});
    return block;
}
} // namespace

CMovingWindowIntegrator::CMovingWindowIntegrator (int integrationMode, int windowSamples, int channels,
                                                  int historyLength)
    : mode (integrationMode), windowLength (std::max (windowSamples, 1)), numChannels (std::max (channels, 0))
{
    tenvar::initVectorLibrary (-1);
    try
    {
        rings = allocateCleared<Ring> (static_cast<std::size_t> (numChannels));
        sums = allocateCleared<double> (static_cast<std::size_t> (numChannels));
        pushedSums = allocateCleared<double> (static_cast<std::size_t> (numChannels));
        const unsigned size =
            nextPowerOfTwo (static_cast<unsigned> (windowLength) + static_cast<unsigned> (std::max (historyLength, 0)));
        for (int c = 0; c < numChannels; ++c)
        {
            rings[c].data = allocateCleared<float> (size);
            rings[c].size = size;
            rings[c].mask = size - 1;
        }
    }
    catch (const std::bad_alloc&)
    {
        release();
        throw;
    }
}

CMovingWindowIntegrator::~CMovingWindowIntegrator()
{
    release();
}

void CMovingWindowIntegrator::release()
{
    if (rings != nullptr)
        for (int c = 0; c < numChannels; ++c)
            tenvar::deallocate (rings[c].data);
    tenvar::deallocate (rings);
    tenvar::deallocate (sums);
    tenvar::deallocate (pushedSums);
    rings = nullptr;
    sums = nullptr;
    pushedSums = nullptr;
}

void CMovingWindowIntegrator::process (const float* const* channels, int count)
{
    std::fill_n (pushedSums, numChannels, 0.0);
    // More values than the window holds are pushed window by window, which keeps the ring from
    // being overrun and leaves the same last windowLength values as one push would.
    for (int offset = 0; offset < count; offset += windowLength)
        pushValues (channels, offset, std::min (windowLength, count - offset));
}

namespace
{
constexpr int sumLanes = 4;

/** The value a ring entry contributes: the input itself, or its square in double (exact: a float's
    square needs at most 48 of double's 53 bits, so squaring on every read gives the same value as
    squaring once on the way in). */
template <bool squares> inline double valueOf (float in) noexcept
{
    const double x = static_cast<double> (in);
    return squares ? x * x : x;
}

/** Sum of the values of x[0..n) in four interleaved partial sums: four independent additions per
    step instead of one long chain, which the loop's latency would otherwise bound. */
template <bool squares> double sumOf (const float* __restrict x, int n) noexcept
{
    double partial[sumLanes] = {};
    int i = 0;
    for (; i + sumLanes <= n; i += sumLanes)
        for (int lane = 0; lane < sumLanes; ++lane)
            partial[lane] += valueOf<squares> (x[i + lane]);
    double total = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    for (; i < n; ++i)
        total += valueOf<squares> (x[i]);
    return total;
}

/** Copies in[0..n) to out and returns the sum of their values, in one pass with the partial sums
    of sumOf. */
template <bool squares> double storeAndSum (const float* __restrict in, float* __restrict out, int n) noexcept
{
    double partial[sumLanes] = {};
    int i = 0;
    for (; i + sumLanes <= n; i += sumLanes)
        for (int lane = 0; lane < sumLanes; ++lane)
        {
            out[i + lane] = in[i + lane];
            partial[lane] += valueOf<squares> (in[i + lane]);
        }
    double total = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    for (; i < n; ++i)
    {
        out[i] = in[i];
        total += valueOf<squares> (in[i]);
    }
    return total;
}

/** The sum of the values of n ring entries from start on, walked in at most two contiguous runs. */
template <bool squares> double sumOfRun (const float* data, unsigned size, unsigned start, int n) noexcept
{
    const int firstRun = std::min (n, static_cast<int> (size - start));
    return sumOf<squares> (data + start, firstRun) + sumOf<squares> (data, n - firstRun);
}
} // namespace

void CMovingWindowIntegrator::pushValues (const float* const* channels, int offset, int count)
{
    if (mode == 1)
        pushValues<true> (channels, offset, count);
    else
        pushValues<false> (channels, offset, count);
}

template <bool squares> void CMovingWindowIntegrator::pushValues (const float* const* channels, int offset, int count)
{
    const int total = numSamplesHeld + count;
    const int excess = total - windowLength;

    for (int c = 0; c < numChannels; ++c)
    {
        Ring& ring = rings[c];
        double sum = sums[c];
        // The ring is walked in at most two contiguous runs (before and after the wrap). Indices are
        // unsigned and masked, so they wrap around without overflow however long this runs.
        if (excess > 0)
        {
            sum -= sumOfRun<squares> (ring.data, ring.size, ring.readIndex, excess);
            ring.readIndex = (ring.readIndex + static_cast<unsigned> (excess)) & ring.mask;
        }
        if (squares && sum < 0.0)
            sum = 0.0; // rounding must not leave a negative mean square

        const float* in = channels[c] + offset;
        const int firstRun = std::min (count, static_cast<int> (ring.size - ring.writeIndex));
        const double pushed = storeAndSum<squares> (in, ring.data + ring.writeIndex, firstRun) +
                              storeAndSum<squares> (in + firstRun, ring.data, count - firstRun);
        sum += pushed;
        pushedSums[c] += pushed;
        ring.writeIndex = (ring.writeIndex + static_cast<unsigned> (count)) & ring.mask;
        sums[c] = sum;
    }
    numSamplesHeld = std::min (total, windowLength);

    // A running sum that adds and subtracts keeps the rounding of values long gone: after a loud
    // passage it would hold a residue far above the mean square of the quiet that follows. Once
    // per window the sum is therefore recomputed from the values held, which bounds the residue to
    // one window's roundings and costs one addition per sample.
    samplesSinceRecompute += count;
    if (samplesSinceRecompute >= windowLength)
    {
        samplesSinceRecompute = 0;
        for (int c = 0; c < numChannels; ++c)
        {
            const Ring& ring = rings[c];
            const unsigned start = (ring.writeIndex - static_cast<unsigned> (numSamplesHeld)) & ring.mask;
            sums[c] = sumOfRun<squares> (ring.data, ring.size, start, numSamplesHeld);
        }
    }
}

double CMovingWindowIntegrator::sumOfRecent (int channel, int skipNewest, int count) const
{
    const Ring& ring = rings[channel];
    const unsigned start = (ring.writeIndex - static_cast<unsigned> (skipNewest + count)) & ring.mask;
    return mode == 1 ? sumOfRun<true> (ring.data, ring.size, start, count)
                     : sumOfRun<false> (ring.data, ring.size, start, count);
}

float CMovingWindowIntegrator::getMean (int channel) const
{
    if (numSamplesHeld == 0)
        return 0.0f;
    const double value = mode <= 1 ? sums[channel] / static_cast<double> (numSamplesHeld) : sums[channel];
    return value < smallestNormalFloat ? 0.0f : static_cast<float> (value);
}

void CMovingWindowIntegrator::reset()
{
    numSamplesHeld = 0;
    samplesSinceRecompute = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        sums[c] = 0.0;
        rings[c].readIndex = 0;
        rings[c].writeIndex = 0;
        // The ring values are left as they are: only the numSamplesHeld values written since the
        // reset are ever read, and clearing megabytes here would cost the audio thread, which
        // carries out the loudness meters' resets.
    }
}

} // namespace tnvMetering
