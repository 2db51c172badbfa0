#pragma once

namespace tenvar
{

/** Maps sample times to the indices of fixed-size hops (blocks) and back.

    Block i starts at sample time offset + hop * i. Block indices are signed 32-bit integers;
    times are doubles in samples. A value type; any thread, one at a time. */
class BlockTimeGrid
{
public:
    /** Sample rate, hop and offset all 0: a cleared grid answers no index queries. */
    void clear();

    /** Throws std::invalid_argument "hopSizeInSamples must be greater than 0." for a hop that is
        not positive (or NaN), leaving the grid as it was: a zero hop maps every time to no block. */
    void set (float sampleRate, double hopSizeInSamples, double offsetInSamples);

    void setOffset (double offsetInSamples);

    double getHop() const { return hopSizeInSamples; }
    double getOffset() const { return offsetInSamples; }
    float getSampleRate() const { return sampleRate; }

    /** offset + hop * blockIndex, in samples. */
    double timeOfBlock (int blockIndex) const;

    /** timeOfBlock(blockIndex) / sampleRate. */
    double timeOfBlockInSeconds (int blockIndex) const;

    /** Index of the block that contains the time: floor((t - offset) / hop). Throws
        std::invalid_argument "timeInSamples causes block index overflow" when that index is not a
        32-bit integer (or the time is not finite), and "hopSizeInSamples must be greater than 0."
        on a grid without a hop. */
    int blockIndexOf (double timeInSamples) const;

    /** The same, and how far into that block the time lies (0 <= remainder < hop). The remainder
        is stored before an overflow is reported. */
    int blockIndexOf (double timeInSamples, double& remainderInSamples) const;

private:
    float sampleRate = 0.0f;
    double hopSizeInSamples = 0.0;
    double offsetInSamples = 0.0;
};

} // namespace tenvar
