#pragma once

#include "metering/classic/SimpleUpsample.h"
#include "metering/classic/TBuffer.h"

/** True-peak detector after ITU-R BS.1770-4 Annex 2: every channel is oversampled (by 4 at
    44.1 kHz and above, by 6 below) with a polyphase interpolation filter and the largest magnitude
    of the oversampled signal is the block's linear true peak.

    The 96-tap prototype is symmetric about a point between two taps, so its grid falls half a step
    off the input samples (at 1/8, 3/8, 5/8 and 7/8 of a sample for 4x). The input samples, which
    lie on the waveform exactly, therefore join the oversampled values in every maximum: a reading
    is never below the sample peak, and a crest lies at most half a grid step from a point read,
    so that a sine at f reads at least cos (pi f / (factor fs)) of its true peak.

    The interpolation runs across block boundaries, so the peak of a stream does not depend on how
    it was split into blocks. The filter's delay (12 input samples at 4x, 8 at 6x) is taken off at
    the start: the first samples after init come out with the following block. At the end of a
    stream its last samples are still inside the filter; finishStream brings them out.

    Thread: one thread drives a detector (init, process, getPeak); init allocates, process never
    does. Not a classic meter interface: no virtual operations besides the destructor. */
class CTruePeakDetector
{
public:
    CTruePeakDetector();
    ~CTruePeakDetector();

    CTruePeakDetector (const CTruePeakDetector&) = delete;
    CTruePeakDetector& operator= (const CTruePeakDetector&) = delete;

    /** Prepares for channelCount channels and blocks of up to maxBlockSamples at sampleRateHz.
        Releases an earlier set-up first. Returns 0; 5000004 when the rate or the hint is not
        positive (the hint is otherwise unused); 5000005 for fewer than 1 channel; 5000003 for a
        block size below 1; 1000001 when memory cannot be obtained. After a failure the detector
        processes nothing and reads 0. */
    int init (int channelCount, int maxBlockSamples, float sampleRateHz, float oversampledRateHint);

    /** Audio thread. Measures one block of n samples of every channel; blocks longer than the
        prepared maximum are split, with the same result. When out is given, out[c][i] receives
        the largest magnitude among input sample i and its oversampled values, delayed by the filter's
        delay (0 for the start-up samples that have no oversampled values yet); out may be the
        input itself. Never allocates. */
    void process (const float* const* in, int n, float* const* out) noexcept;

    /** Audio thread. process for a one-channel detector (does nothing on any other). */
    void processChannel (const float* in, int n, float* out) noexcept;

    /** Same thread as process, at the end of a stream (the end of a file). Measures the samples
        still inside the interpolation filter, the last getDelaySamples() of the stream (all of it
        when it was shorter), as if silence followed them, so that no sample of the stream is left
        out of its true peak: getPeak then reads their true peak, and out, when given, receives
        their per-sample values as process would deliver them (getDelaySamples() values per
        channel, 0 where no sample was held). Then the detector starts afresh, as after init.
        Never allocates. */
    void finishStream (float* const* out) noexcept;

    /** The input samples the interpolation filter holds back: the per-sample output of process
        runs this far behind its input. 0 before a successful init. */
    int getDelaySamples() const noexcept { return upsampler != nullptr ? upsampler->getDelay() : 0; }

    /** Same thread as process. The linear true peak of the channel in the last processed block;
        0 before the first block, for a block that produced no oversampled samples yet, and for a
        channel that does not exist. */
    float getPeak (int channel) const noexcept;

    int getNumChannels() const { return numChannels; }
    int getOversamplingFactor() const { return upsampler != nullptr ? upsampler->getFactor() : 1; }
    float getOversampledRate() const { return oversampledRate; }

    /** The interpolator, for inspecting its sub-filters; null before a successful init. */
    const CSimpleUpsample* getUpsampler() const { return upsampler; }

private:
    void release() noexcept;
    void processChunk (const float* const* in, int offset, int n, float* const* out) noexcept;

    CSimpleUpsample* upsampler = nullptr;
    int numChannels = 0;
    int maxBlockSize = 0;
    float sampleRate = 0.0f;
    float oversampledRate = 0.0f;
    CTBuffer<float> oversampled;
    float* blockPeaks = nullptr;
    float* chunkPeaks = nullptr;          // per-channel peaks of one piece of a block
    const float** chunkInputs = nullptr;  // per-channel pointers into the current chunk
    float* silence = nullptr;             // the filter's delay of zeros that ends a stream
    const float** silentInputs = nullptr; // every channel's pointer to silence
};
