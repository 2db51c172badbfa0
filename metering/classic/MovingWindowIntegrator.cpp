#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/Metering.h"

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

template <typename T>
T* allocateCleared (std::size_t count)
{
    auto* block = static_cast<T*> (tenvar::allocateAligned (sizeof (T) * std::max<std::size_t> (count, 1), arrayAlignment));
    std::fill_n (block, count, T {});
    return block;
}
} // namespace

CMovingWindowIntegrator::CMovingWindowIntegrator (int integrationMode, int windowSamples, int channels)
    : mode (integrationMode), windowLength (std::max (windowSamples, 1)), numChannels (std::max (channels, 0))
{
    tenvar::initVectorLibrary (-1);
    try
    {
        rings = allocateCleared<Ring> (static_cast<std::size_t> (numChannels));
        sums = allocateCleared<double> (static_cast<std::size_t> (numChannels));
        const unsigned size = nextPowerOfTwo (static_cast<unsigned> (windowLength));
        for (int c = 0; c < numChannels; ++c)
        {
            rings[c].data = allocateCleared<double> (size);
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
    rings = nullptr;
    sums = nullptr;
}

void CMovingWindowIntegrator::process (const float* const* channels, int count)
{
    // More values than the window holds are pushed window by window, which keeps the ring from
    // being overrun and leaves the same last windowLength values as one push would.
    for (int offset = 0; offset < count; offset += windowLength)
        pushValues (channels, offset, std::min (windowLength, count - offset));
}

void CMovingWindowIntegrator::pushValues (const float* const* channels, int offset, int count)
{
    const int total = numSamplesHeld + count;
    const int excess = total - windowLength;
    const bool squares = mode == 1;

    for (int c = 0; c < numChannels; ++c)
    {
        Ring& ring = rings[c];
        double sum = sums[c];
        // Indices are unsigned and masked, so they wrap around without overflow however long this runs.
        for (int i = 0; i < excess; ++i)
        {
            sum -= ring.data[ring.readIndex];
            ring.readIndex = (ring.readIndex + 1) & ring.mask;
        }
        if (squares && sum < 0.0)
            sum = 0.0; // rounding must not leave a negative mean square

        const float* __restrict in = channels[c] + offset;
        for (int i = 0; i < count; ++i)
        {
            const double x = static_cast<double> (in[i]);
            const double value = squares ? x * x : x;
            ring.data[ring.writeIndex] = value;
            ring.writeIndex = (ring.writeIndex + 1) & ring.mask;
            sum += value;
        }
        sums[c] = sum;
    }
    numSamplesHeld = std::min (total, windowLength);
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
    for (int c = 0; c < numChannels; ++c)
    {
        sums[c] = 0.0;
        rings[c].readIndex = 0;
        rings[c].writeIndex = 0;
        std::fill_n (rings[c].data, rings[c].size, 0.0);
    }
}

} // namespace tnvMetering
