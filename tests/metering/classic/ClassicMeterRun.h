#pragma once

#include "metering/classic/Metering.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport
{

/** The nearest whole number of samples in a duration. */
inline int samples (double seconds, int rate)
{
    return static_cast<int> (std::lround (seconds * rate));
}

/** Owns a meter made by the classic factory. */
struct ClassicMeter
{
    ClassicMeter (int sampleRate, int numChannels, int type)
    {
        result = CMeteringIf::CreateInstance (&meter, sampleRate, numChannels, type);
    }
    ~ClassicMeter() { CMeteringIf::DestroyInstance (&meter); }
    ClassicMeter (const ClassicMeter&) = delete;
    ClassicMeter& operator= (const ClassicMeter&) = delete;

    CMeteringIf* operator->() const { return meter; }

    CMeteringIf* meter = nullptr;
    int result = -1;
};

/** Feeds a one-channel signal through processNonInterleaved in blocks of blockSize (the last block
    may be shorter) and returns the meter's per-sample output. */
inline std::vector<float> runMono (CMeteringIf& meter, const std::vector<float>& signal, int blockSize)
{
    std::vector<float> out (signal.size());
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (blockSize))
    {
        const int count = static_cast<int> (std::min (signal.size() - start, static_cast<std::size_t> (blockSize)));
        const float* in = signal.data() + start;
        float* o = out.data() + start;
        meter.processNonInterleaved (&in, &o, count);
    }
    return out;
}

/** Feeds the same signal to every channel through processInterleaved in blocks of blockSize frames
    and returns the output of channel `channel`. */
inline std::vector<float> runInterleaved (CMeteringIf& meter, int numChannels, const std::vector<float>& signal,
                                          int blockSize, int channel = 0)
{
    const std::size_t frames = signal.size();
    std::vector<float> in (frames * static_cast<std::size_t> (numChannels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < numChannels; ++c)
            in[f * static_cast<std::size_t> (numChannels) + static_cast<std::size_t> (c)] = signal[f];
    std::vector<float> out (in.size());
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t> (blockSize))
    {
        const int count = static_cast<int> (std::min (frames - start, static_cast<std::size_t> (blockSize)));
        const std::size_t offset = start * static_cast<std::size_t> (numChannels);
        meter.processInterleaved (in.data() + offset, out.data() + offset, count);
    }
    std::vector<float> result (frames);
    for (std::size_t f = 0; f < frames; ++f)
        result[f] = out[f * static_cast<std::size_t> (numChannels) + static_cast<std::size_t> (channel)];
    return result;
}

/** Largest value of x[from .. to). */
inline float maxOf (const std::vector<float>& x, std::size_t from = 0, std::size_t to = static_cast<std::size_t> (-1))
{
    to = std::min (to, x.size());
    float m = -1e30f;
    for (std::size_t i = from; i < to; ++i)
        m = std::max (m, x[i]);
    return m;
}

/** First index at or after `from` where x reaches `threshold` (x.size() when it never does). */
inline std::size_t firstAtOrAbove (const std::vector<float>& x, float threshold, std::size_t from = 0)
{
    for (std::size_t i = from; i < x.size(); ++i)
        if (x[i] >= threshold)
            return i;
    return x.size();
}

/** First index at or after `from` where x falls to `threshold` or below. */
inline std::size_t firstAtOrBelow (const std::vector<float>& x, float threshold, std::size_t from = 0)
{
    for (std::size_t i = from; i < x.size(); ++i)
        if (x[i] <= threshold)
            return i;
    return x.size();
}

} // namespace testsupport
