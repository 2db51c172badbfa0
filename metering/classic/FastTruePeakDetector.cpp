#include "metering/classic/FastTruePeakDetector.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace
{
template <typename T> T* allocatePointers (int count)
{
    auto* p = static_cast<T*> (tenvar::allocateAligned (sizeof (T) * static_cast<std::size_t> (count), 8));
    for (int i = 0; i < count; ++i)
        p[i] = nullptr;
    return p;
}
} // namespace

CFastTruePeakDetector::CFastTruePeakDetector()
{
    tenvar::initVectorLibrary (-1);
}

CFastTruePeakDetector::~CFastTruePeakDetector()
{
    release();
}

void CFastTruePeakDetector::release() noexcept
{
    delete resampler;
    resampler = nullptr;
    if (oversampled != nullptr)
        for (int c = 0; c < numChannels; ++c)
            tenvar::vectorFree (&oversampled[c]);
    tenvar::deallocate (oversampled);
    oversampled = nullptr;
    tenvar::vectorFree (&blockPeaks);
    tenvar::deallocate (chunkInputs);
    chunkInputs = nullptr;
    tenvar::deallocate (chunkOutputs);
    chunkOutputs = nullptr;
    numChannels = 0;
    maxBlockSize = 0;
    oversampledLength = 0;
}

int CFastTruePeakDetector::init (int channelCount, int maxBlockSamples, float sampleRateHz, float oversampledRateHz)
{
    release();
    if (! (sampleRateHz > 0.0f) || ! (oversampledRateHz > 0.0f))
        return tnvMetering::resultInvalidSampleRate;
    if (channelCount < 1)
        return tnvMetering::resultInvalidChannelCount;
    if (maxBlockSamples < 1)
        return tnvMetering::resultInvalidArgument;

    const float ratio = oversampledRateHz / sampleRateHz;
    const float stepSize = sampleRateHz / oversampledRateHz;
    // A block gives at most n / step + 1 interpolated samples.
    const double bound = std::ceil (static_cast<double> (maxBlockSamples) / static_cast<double> (stepSize)) + 2.0;
    const double sized = static_cast<double> (
        (static_cast<std::int64_t> (ratio * static_cast<float> (maxBlockSamples) + 1.0f) + 3) & ~std::int64_t (3));
    const double length = std::max (bound, sized);
    if (! (length < 1e9))
        return tnvMetering::resultInvalidArgument;

    try
    {
        resampler = new CFastResample (channelCount, maxBlockSamples, 1);
        if (resampler->init() != tnvMetering::resultOk)
            throw std::bad_alloc();
        numChannels = channelCount;
        oversampledLength = static_cast<int> (length);
        oversampled = allocatePointers<float*> (channelCount);
        for (int c = 0; c < channelCount; ++c)
        {
            oversampled[c] = tenvar::vectorAlloc (oversampledLength);
            tenvar::vectorZero (oversampled[c], oversampledLength);
        }
        blockPeaks = tenvar::vectorAlloc (channelCount);
        tenvar::vectorZero (blockPeaks, channelCount);
        chunkInputs = allocatePointers<const float*> (channelCount);
        chunkOutputs = allocatePointers<float*> (channelCount);
    }
    catch (const std::bad_alloc&)
    {
        release();
        return tnvMetering::resultOutOfMemory;
    }
    maxBlockSize = maxBlockSamples;
    sampleRate = sampleRateHz;
    oversampledRate = oversampledRateHz;
    step = stepSize;
    return tnvMetering::resultOk;
}

void CFastTruePeakDetector::process (const float* const* in, int n, float* const* out) noexcept
{
    if (resampler == nullptr || n < 1)
        return;
    for (int c = 0; c < numChannels; ++c)
        blockPeaks[c] = 0.0f;
    for (int offset = 0; offset < n; offset += maxBlockSize)
        processChunk (in, offset, std::min (maxBlockSize, n - offset), out);
}

void CFastTruePeakDetector::processChunk (const float* const* in, int offset, int n, float* const* out) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        chunkInputs[c] = in[c] + offset;
    const int produced = resampler->process (chunkInputs, n, oversampled, step);
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = oversampled[c];
        tenvar::vectorAbs (x, produced);
        float peak = 0.0f;
        std::uint32_t index = 0;
        if (produced > 0)
            tenvar::vectorMaxWithIndex (x, &peak, &index, produced);
        blockPeaks[c] = std::max (blockPeaks[c], peak);
        if (out == nullptr)
            continue;

        // Input sample i owns the interpolated samples up to (int) (r (i + 1) - 1), r = produced / n;
        // the last one owns the rest.
        float* o = out[c] + offset;
        const float r = static_cast<float> (produced) / static_cast<float> (n);
        int start = 0;
        for (int i = 0; i < n; ++i)
        {
            const int end = i == n - 1
                                ? produced - 1
                                : std::min (static_cast<int> (r * static_cast<float> (i + 1) - 1.0f), produced - 1);
            float segmentPeak = 0.0f;
            for (int j = start; j <= end; ++j)
                segmentPeak = std::max (segmentPeak, x[j]);
            o[i] = segmentPeak;
            start = std::max (start, end + 1);
        }
    }
}

float CFastTruePeakDetector::getPeak (int channel) const noexcept
{
    if (blockPeaks == nullptr || channel < 0 || channel >= numChannels)
        return 0.0f;
    return blockPeaks[channel];
}
