#pragma once

#include "metering/classic/FastResample.h"

/** A light true-peak estimate: every channel is evaluated at oversampledRate / sampleRate points
    per input sample by Catmull-Rom interpolation (the ratio need not be whole), and the largest
    magnitude is the block's peak. Cheaper and less exact than the polyphase detector; the
    interpolation delays the signal by two input samples.

    Thread: one thread drives a detector; init allocates, process never does. */
class CFastTruePeakDetector
{
public:
    CFastTruePeakDetector();
    ~CFastTruePeakDetector();

    CFastTruePeakDetector (const CFastTruePeakDetector&) = delete;
    CFastTruePeakDetector& operator= (const CFastTruePeakDetector&) = delete;

    /** Releases an earlier set-up, then prepares. Returns 0; 5000004 when a rate is not positive;
        5000005 for fewer than 1 channel; 5000003 for a block size below 1; 1000001 when memory
        cannot be obtained. After a failure the detector processes nothing and reads 0. */
    int init (int channelCount, int maxBlockSamples, float sampleRateHz, float oversampledRateHz);

    /** Audio thread. Measures n samples of every channel (longer blocks are split). When out is
        given, out[c][i] receives the largest interpolated magnitude belonging to input sample i;
        out may be the input itself. Never allocates. */
    void process (const float* const* in, int n, float* const* out) noexcept;

    /** The largest interpolated magnitude of the channel in the last processed block; 0 before the
        first block and for a channel that does not exist. */
    float getPeak (int channel) const noexcept;

    bool isReady() const { return resampler != nullptr; }

private:
    void release() noexcept;
    void processChunk (const float* const* in, int offset, int n, float* const* out) noexcept;

    CFastResample* resampler = nullptr;
    int numChannels = 0;
    int maxBlockSize = 0;
    float sampleRate = 0.0f;
    float oversampledRate = 0.0f;
    float step = 1.0f;
    int oversampledLength = 0;
    float** oversampled = nullptr;
    float* blockPeaks = nullptr;
    const float** chunkInputs = nullptr;
    float** chunkOutputs = nullptr;
};
