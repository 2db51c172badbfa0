#pragma once

namespace tnvMetering
{

/** Sliding-window integrator over the last windowLength values of every channel.

    Mode 0: mean of the values; mode 1: mean of their squares; 2 and above: plain sum over the
    window. Sums are kept in double; per-channel power-of-two rings hold the values as they came
    (squared in double when read), so no sample is ever summed twice and memory does not grow with
    run time. */
class CMovingWindowIntegrator
{
public:
    /** Keeps at least historyLength values beyond the window (for sumOfRecent). Throws
        std::bad_alloc (after releasing what it had) when memory runs out. */
    CMovingWindowIntegrator (int mode, int windowLength, int numChannels, int historyLength = 0);
    virtual ~CMovingWindowIntegrator();

    CMovingWindowIntegrator (const CMovingWindowIntegrator&) = delete;
    CMovingWindowIntegrator& operator= (const CMovingWindowIntegrator&) = delete;

    /** Pushes count new values of every channel (any count; longer pushes go window by window). */
    void process (const float* const* channels, int count);

    /** Mean over the held values (partial window at the start), or the sum in mode 2 and above;
        results below the smallest normal float read 0. */
    float getMean (int channel) const;

    int getWindowLength() const { return windowLength; }
    int getNumSamples() const { return numSamplesHeld; }
    void reset();

    /** The running sum over the window (of the values, or their squares in mode 1). */
    double getSum (int channel) const { return sums[channel]; }

    /** The sum of the values (squares in mode 1) pushed by the last process call. */
    double getPushedSum (int channel) const { return pushedSums[channel]; }

    /** The sum of count values pushed before the newest skipNewest ones (skipNewest + count must
        not exceed the window and the history length together), whether in the window or not. */
    double sumOfRecent (int channel, int skipNewest, int count) const;

private:
    struct Ring
    {
        unsigned readIndex = 0;
        unsigned writeIndex = 0;
        unsigned size = 0;
        unsigned mask = 0;
        float* data = nullptr;
    };

    void release();
    void pushValues (const float* const* channels, int offset, int count);
    template <bool squares> void pushValues (const float* const* channels, int offset, int count);

    int mode;
    int windowLength;
    int numChannels;
    Ring* rings = nullptr;
    int numSamplesHeld = 0;
    int samplesSinceRecompute = 0; // values pushed since the sums were last recomputed from the rings
    double* sums = nullptr;
    double* pushedSums = nullptr;
};

} // namespace tnvMetering
