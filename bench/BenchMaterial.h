#pragma once

#include "framework/vector/MathConstants.h"
#include <cmath>

namespace benchmaterial
{

/** Low-passed white noise from a linear congruential generator (the same sequence on every
    machine), with the level contour and tones the benches lay over it. Plain C++. */
class LowPassedNoise
{
public:
    explicit LowPassedNoise (unsigned seed = 12345u) : state (seed) {}

    /** Starts a new channel: the filter forgets, the generator goes on. */
    void restartFilter() noexcept { lowPassed = 0.0f; }

    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        const float white =
            static_cast<float> (static_cast<int> (state >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
        lowPassed += 0.2f * (white - lowPassed);
        return lowPassed;
    }

private:
    unsigned state;
    float lowPassed = 0.0f;
};

constexpr double pi = tenvar::MathConstants<double>::pi;

/** A slow level contour of about 20 dB for channel c at t seconds of a loop of loopSeconds, as a
    gain with offsetDb added. */
inline double contourGain (double t, double loopSeconds, int c, double offsetDb)
{
    const double contourDb = -10.0 * (1.0 + std::sin (2.0 * pi * t / loopSeconds + c));
    return std::pow (10.0, (contourDb + offsetDb) / 20.0);
}

} // namespace benchmaterial
