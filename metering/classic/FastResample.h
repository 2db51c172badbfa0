#pragma once

/** Four-point polynomial interpolation at a fixed step, per channel, for oversampling a stream
    block by block (a step of 1/4 gives four output samples per input sample).

    Each output lies between the samples two and one before the current input position, so the
    output is the input delayed by two samples. Mode 1 uses Catmull-Rom (cubic Hermite) weights,
    which reproduce a straight line exactly; any other mode the plain cubic through the four points.

    Thread: one thread drives an interpolator; init allocates, process never does. */
class CFastResample
{
public:
    static constexpr int historyLength = 4;

    CFastResample (int numChannels, int maxBlockSize, int mode);
    virtual ~CFastResample();

    CFastResample (const CFastResample&) = delete;
    CFastResample& operator= (const CFastResample&) = delete;

    /** Allocates the zeroed per-channel histories: 0, or 1000001 when memory cannot be obtained
        (nothing is then held). Calling it again starts over. */
    int init();

    /** Interpolates n input samples of every channel at positions step apart and returns how many
        output samples every channel received (at most n / step + 1, which out must hold).
        Nothing is done, and 0 returned, before init, for n outside 0 .. maxBlockSize and for a
        step that is not positive and finite. */
    int process (const float* const* in, int n, float* const* out, float step);

    void release();

    int getNumChannels() const { return numChannels; }
    int getMaxBlockSize() const { return maxBlockSize; }

private:
    float** history = nullptr;
    float coefficients[4] = {};
    int index = 0;
    int numChannels;
    int maxBlockSize;
    double position = 0.0;
    bool hermite;
};
