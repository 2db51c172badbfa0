#include "metering/classic/TruePeakDetector.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using namespace tnvMetering;

namespace
{
/** Below this rate the audio band reaches too close to the input's Nyquist frequency for 4x. */
constexpr float sixTimesBelowHz = 44100.0f;

/** Largest magnitude of x[0..n); 0 for n <= 0. Eight running maxima with a fixed count let the
    compiler vectorise without a remainder loop; NaNs never win. */
float peakMagnitude (const float* __restrict x, int n) noexcept
{
    constexpr int lanes = 8;
    float lanePeaks[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
        {
            const float magnitude = std::fabs (x[i + lane]);
            lanePeaks[lane] = lanePeaks[lane] < magnitude ? magnitude : lanePeaks[lane];
        }
    float peak = 0.0f;
    for (; i < n; ++i)
        peak = std::max (peak, std::fabs (x[i]));
    for (const float p : lanePeaks)
        peak = std::max (peak, p);
    return peak;
}
} // namespace

CTruePeakDetector::CTruePeakDetector()
{
    tenvar::initVectorLibrary (-1);
}

CTruePeakDetector::~CTruePeakDetector()
{
    release();
}

void CTruePeakDetector::release() noexcept
{
    delete upsampler;
    upsampler = nullptr;
    tenvar::vectorFree (&blockPeaks);
    tenvar::vectorFree (&chunkPeaks);
    tenvar::deallocate (chunkInputs);
    chunkInputs = nullptr;
    tenvar::vectorFree (&silence);
    tenvar::deallocate (silentInputs);
    silentInputs = nullptr;
    numChannels = 0;
    maxBlockSize = 0;
}

int CTruePeakDetector::init (int channelCount, int maxBlockSamples, float sampleRateHz, float oversampledRateHint)
{
    release();
    // Written so that NaN rates are rejected as well.
    if (! (sampleRateHz > 0.0f) || ! (oversampledRateHint > 0.0f))
        return resultInvalidSampleRate;
    if (channelCount < 1)
        return resultInvalidChannelCount;
    if (maxBlockSamples < 1)
        return resultInvalidArgument;

    const int factor = sampleRateHz < sixTimesBelowHz ? 6 : 4;
    if (maxBlockSamples > (std::numeric_limits<int>::max() - 64) / factor)
        return resultOutOfMemory; // the oversampled buffers could not be addressed
    try
    {
        upsampler = new CSimpleUpsample();
        if (upsampler->init (channelCount, maxBlockSamples, factor) != resultOk)
        {
            release();
            return resultOutOfMemory;
        }
        // Room for factor * maxBlockSize values, rounded to whole groups of four.
        const int oversampledLength =
            ((static_cast<int> (factor * static_cast<double> (maxBlockSamples) + 1.0) + 3) / 4) * 4;
        oversampled.setSize (channelCount, oversampledLength, true);
        blockPeaks = tenvar::vectorAlloc (channelCount);
        tenvar::vectorZero (blockPeaks, channelCount);
        chunkPeaks = tenvar::vectorAlloc (channelCount);
        chunkInputs = static_cast<const float**> (
            tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (channelCount), 8));
        const int delay = upsampler->getDelay();
        silence = tenvar::vectorAlloc (delay);
        tenvar::vectorZero (silence, delay);
        silentInputs = static_cast<const float**> (
            tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (channelCount), 8));
        for (int c = 0; c < channelCount; ++c)
            silentInputs[c] = silence;
    }
    catch (const std::bad_alloc&)
    {
        release();
        return resultOutOfMemory;
    }

    numChannels = channelCount;
    maxBlockSize = maxBlockSamples;
    sampleRate = sampleRateHz;
    oversampledRate = static_cast<float> (factor) * sampleRateHz;
    return resultOk;
}

void CTruePeakDetector::process (const float* const* in, int n, float* const* out) noexcept
{
    if (upsampler == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
        blockPeaks[c] = 0.0f;
    // A block longer than the buffers were sized for goes through in pieces; the interpolator's
    // history makes the pieces seamless, so the result is that of one block.
    for (int offset = 0; offset < n; offset += maxBlockSize)
        processChunk (in, offset, std::min (maxBlockSize, n - offset), out);
}

void CTruePeakDetector::processChunk (const float* const* in, int offset, int n, float* const* out) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        chunkInputs[c] = in[c] + offset;

    const int factor = upsampler->getFactor();
    if (out == nullptr)
    {
        // Only the peaks are wanted: the interpolator keeps them without storing its output.
        const int k = upsampler->processPeaks (chunkInputs, n, chunkPeaks);
        for (int c = 0; c < numChannels; ++c)
            blockPeaks[c] =
                std::max ({blockPeaks[c], chunkPeaks[c], peakMagnitude (upsampler->getAlignedInput (c), k / factor)});
        return;
    }

    const int skipped = upsampler->getSamplesSkipped (n);
    // Per input sample only the largest magnitude of its oversampled values is needed: the
    // interpolator keeps that instead of all of them.
    const int k = upsampler->processPhaseMaxima (chunkInputs, n, oversampled.getArrayOfChannels());
    const int m = k / factor;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* phaseMaxima = oversampled.getChannel (c);
        const float* samples = upsampler->getAlignedInput (c);
        blockPeaks[c] = std::max ({blockPeaks[c], peakMagnitude (phaseMaxima, m), peakMagnitude (samples, m)});
        // Input sample i owns the oversampled values that follow input sample i - skipped: a constant
        // delay of the interpolator's start-up, with nothing yet for the first samples after init.
        float* dest = out[c] + offset;
        for (int i = 0; i < skipped; ++i)
            dest[i] = 0.0f;
        for (int i = skipped; i < n; ++i)
            dest[i] = std::max (std::fabs (samples[i - skipped]), phaseMaxima[i - skipped]);
    }
}

void CTruePeakDetector::finishStream (float* const* out) noexcept
{
    if (upsampler == nullptr)
        return;
    // The samples the filter holds need the delay's worth of later samples to be interpolated: a
    // stream that ends is followed by silence, as one that starts is preceded by it.
    process (silentInputs, upsampler->getDelay(), out);
    upsampler->restart();
}

void CTruePeakDetector::processChannel (const float* in, int n, float* out) noexcept
{
    if (numChannels != 1)
        return; // the other channels' inputs would be missing
    const float* inputs[1] = {in};
    float* outputs[1] = {out};
    process (inputs, n, out != nullptr ? outputs : nullptr);
}

float CTruePeakDetector::getPeak (int channel) const noexcept
{
    if (blockPeaks == nullptr || channel < 0 || channel >= numChannels)
        return 0.0f;
    return blockPeaks[channel];
}
