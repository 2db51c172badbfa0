#pragma once

namespace tnvMetering
{

/** Sliding-window integrator over the last windowLength values of every channel.

    Mode 0: mean of the values; mode 1: mean of their squares; 2 and above: plain sum over the
    window. Sums are kept in double with per-channel power-of-two rings, so no sample is ever
    summed twice and memory does not grow with run time. */
class CMovingWindowIntegrator
{
public:
    /** Throws std::bad_alloc (after releasing what it had) when memory runs out. */
    CMovingWindowIntegrator (int mode, int windowLength, int numChannels);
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

private:
    struct Ring
    {
        unsigned readIndex = 0;
        unsigned writeIndex = 0;
        unsigned size = 0;
        unsigned mask = 0;
        double* data = nullptr;
    };

    void release();
    void pushValues (const float* const* channels, int offset, int count);

    int mode;
    int windowLength;
    int numChannels;
    Ring* rings = nullptr;
    int numSamplesHeld = 0;
    int samplesSinceRecompute = 0; // values pushed since the sums were last recomputed from the rings
    double* sums = nullptr;
};

} // namespace tnvMetering
