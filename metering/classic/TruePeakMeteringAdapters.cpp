#include "metering/classic/TruePeakMeteringAdapters.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <new>

namespace tnvMetering
{
namespace
{
constexpr float followerReleaseMs = 300.0f;
}

template <typename Detector>
CTruePeakMeteringAdapterBase<Detector>::CTruePeakMeteringAdapterBase (int sampleRateHz, int channels, int blockLength)
    : CPPM (sampleRateHz, channels, typeFastTruePeak), blockSize (blockLength)
{
    const float rate = static_cast<float> (sampleRateHz);
    detectorResult = detector.init (channels, blockLength, rate, rate * oversamplingHint);
    if (detectorResult == resultOutOfMemory)
        throw std::bad_alloc();
    if (detectorResult == resultOk)
    {
        try
        {
            channelBuffers = static_cast<float**> (
                tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (numChannels), 8));
            for (int c = 0; c < numChannels; ++c)
                channelBuffers[c] = nullptr;
            for (int c = 0; c < numChannels; ++c)
                channelBuffers[c] = tenvar::vectorAlloc (blockSize);
        }
        catch (const std::bad_alloc&)
        {
            releaseBuffers();
            throw;
        }
    }
    // Attack coefficient 1: a rising sample is taken at once; the fall is a 300 ms exponential.
    setParam (0, 0.0f);
    setParam (1, followerReleaseMs);
}

template <typename Detector> CTruePeakMeteringAdapterBase<Detector>::~CTruePeakMeteringAdapterBase()
{
    releaseBuffers();
}

template <typename Detector> void CTruePeakMeteringAdapterBase<Detector>::releaseBuffers()
{
    if (channelBuffers == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
        tenvar::vectorFree (&channelBuffers[c]);
    tenvar::deallocate (channelBuffers);
    channelBuffers = nullptr;
}

template <typename Detector> int CTruePeakMeteringAdapterBase<Detector>::rectifyInterleaved (float* buf, int frames)
{
    if (detectorResult != resultOk)
    {
        tenvar::vectorZero (buf, numChannels * std::max (frames, 0));
        return detectorResult;
    }
    for (int start = 0; start < frames; start += blockSize)
    {
        const int count = std::min (blockSize, frames - start);
        float* chunk = buf + start * numChannels;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                channelBuffers[c][i] = chunk[i * numChannels + c];
        detector.process (channelBuffers, count, channelBuffers);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                chunk[i * numChannels + c] = channelBuffers[c][i];
    }
    return resultOk;
}

template <typename Detector>
int CTruePeakMeteringAdapterBase<Detector>::rectifyNonInterleaved (float* const* bufs, int count)
{
    if (detectorResult != resultOk)
    {
        for (int c = 0; c < numChannels; ++c)
            tenvar::vectorZero (bufs[c], std::max (count, 0));
        return detectorResult;
    }
    if (count > 0)
        detector.process (bufs, count, bufs);
    return resultOk;
}

template class CTruePeakMeteringAdapterBase<CFastTruePeakDetector>;
template class CTruePeakMeteringAdapterBase<CTruePeakDetector>;

CTruePeakMeteringAdapter::CTruePeakMeteringAdapter (int sampleRateHz, int channels, int blockLength)
    : CTruePeakMeteringAdapterBase<CTruePeakDetector> (sampleRateHz, channels, blockLength)
{
}

CFastTruePeakMeteringAdapter::CFastTruePeakMeteringAdapter (int sampleRateHz, int channels, int blockLength)
    : CTruePeakMeteringAdapterBase<CFastTruePeakDetector> (sampleRateHz, channels, blockLength)
{
}

} // namespace tnvMetering
