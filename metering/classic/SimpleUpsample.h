#pragma once

/** Polyphase interpolator by 4 or 6 for the true-peak detector.

    The 96-tap prototype is split into `factor` sub-filters of tapsPerPhase taps; each input sample
    yields `factor` output samples, each from tapsPerPhase multiplications. The filter's delay of
    `delay` input samples is taken off the stream at the start: the first `delay` input samples
    produce no output, after which every call returns factor * n samples per channel and output
    sample factor * j + p lies (p + 1/2) / factor input samples after input sample j of the stream
    (the centre of an even-length symmetric prototype lies between two taps, so the grid falls
    between the input samples; getAlignedInput gives the input samples themselves).

    The history of tapsPerPhase - 1 samples per channel carries across calls, so the interpolation is
    seamless across block boundaries: the output does not depend on how the input is split.

    Thread: one thread drives an instance; init allocates, process never does. */
class CSimpleUpsample
{
public:
    static constexpr int maxFactor = 6;
    static constexpr int maxTapsPerPhase = 48;

    CSimpleUpsample() = default;
    virtual ~CSimpleUpsample();

    CSimpleUpsample (const CSimpleUpsample&) = delete;
    CSimpleUpsample& operator= (const CSimpleUpsample&) = delete;

    /** Releases what the object holds, then sets up for channelCount channels of blocks up to
        maxBlockSamples. Returns 0; -1 for a factor other than 4 or 6; 5000003 for a channel count or
        block size below 1; 1000001 when memory cannot be obtained (nothing is then held). */
    int init (int channelCount, int maxBlockSamples, int oversamplingFactor);

    /** Audio thread. Interpolates n <= maxBlockSize samples of every channel into out (each out
        array holds factor * n floats; out may not alias in). Returns the number of output samples
        written per channel: 0 until `delay` samples have arrived, factor * n afterwards (less in the
        call that completes the start-up). Never allocates. */
    int process (const float* const* in, int n, float* const* out) noexcept;

    /** Audio thread. As process, without storing the output: peaks[c] receives the largest
        magnitude among channel c's output samples of this call (0 when there are none). */
    int processPeaks (const float* const* in, int n, float* peaks) noexcept;

    /** Audio thread. As process, keeping of each input position only the largest magnitude among
        its `factor` output samples: out[c][j] for j below the result / factor (each out array holds
        n floats). The result counts output samples, as process's does. Never allocates. */
    int processPhaseMaxima (const float* const* in, int n, float* const* out) noexcept;

    /** Input samples of the current call that produce no output because they complete the
        start-up (they come out in the next call): what process is about to skip, for a block of
        n samples. */
    int getSamplesSkipped (int n) const noexcept;

    /** Same thread as process. Starts a new stream, as after init: the history is silence again
        and the next `delay` input samples complete a new start-up. Never allocates. */
    void restart() noexcept;

    int getFactor() const { return factor; }
    int getTapsPerPhase() const { return tapsPerPhase; }
    int getDelay() const { return delay; }
    int getMaxBlockSize() const { return maxBlockSize; }

    /** Same thread as process. The input samples belonging to the output of the last call that
        produced any: value j is input sample j of that output (the one its oversampled values
        factor * j .. factor * j + factor - 1 follow), for j below that call's result / factor.
        Valid until the next call. */
    const float* getAlignedInput (int channel) const noexcept { return history[channel] + tapsPerPhase - 1 - delay; }

    /** The interpolation of m positions of one channel (sub-filters in output-phase order). */
    using Kernel = void (*) (const float* samples, int m, const float* const* subFilters, float* out) noexcept;

    /** Sub-filter p (0 <= p < factor): h[p], h[p + factor], ... as floats. */
    const float* getPhase (int p) const { return phases[p]; }

private:
    void release();
    int run (const float* const* in, int n, Kernel k, float* const* out) noexcept;

    Kernel kernel = nullptr;
    Kernel peakKernel = nullptr;
    Kernel phaseMaximaKernel = nullptr;
    float** peakOutputs = nullptr;
    float** history = nullptr;
    float* phases[maxFactor] = {};
    int factor = 1;
    int tapsPerPhase = 0;
    int halfLength = 0;
    int delay = 0;
    int filled = 0;
    int consumed = 0; // samples of the last call still to leave the history (see getAlignedInput)
    int numChannels = 0;
    int maxBlockSize = 0;
};
