#include "metering/classic/PPM.h"

#include "framework/vector/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using tenvar::MathConstants;

namespace tnvMetering
{
namespace
{
constexpr double calibrationFrequencyHz = 1000.0;

// Two seconds of the calibration sine: the quasi-peak state settles within about 0.2 s, and the
// sampled 1 kHz sine repeats after fs / gcd (fs, 1000) samples, at most one second, so every
// sample phase the meter can see in steady state is covered.
constexpr std::int64_t calibrationSeconds = 2;
constexpr int calibrationChunkFrames = 1024;

struct TimeConstants
{
    float attackMs;
    float releaseMs;
};

// Construction defaults by type; the factory overrides types 1 and 2 afterwards.
constexpr TimeConstants nordicDefaults{5.0f, 1800.0f};
constexpr TimeConstants dinDefaults{10.0f, 2800.0f};
constexpr TimeConstants followerDefaults{10.0f, 1500.0f};
} // namespace

CPPM::CPPM (int sampleRateHz, int channels, int meterType) : CMetering (sampleRateHz, channels, meterType)
{
    const TimeConstants times = type == typePpmNordic ? nordicDefaults
                                : type == typePpmDin  ? dinDefaults
                                                      : followerDefaults;
    // For the calibrated types each setParam recalibrates with the coefficients known so far;
    // the last one leaves the gain matching the final pair.
    setParam (0, times.attackMs);
    setParam (1, times.releaseMs);
}

int CPPM::setParam (int index, float valueMs)
{
    const int result = CMetering::setParam (index, valueMs);
    // A refused time leaves the coefficients, so it leaves the calibration and the state as well.
    if (result == resultOk && isCalibratedType())
        calibrate();
    return result;
}

int CPPM::reset (bool keepState)
{
    CMetering::reset (keepState);
    if (! keepState && isCalibratedType())
        gain = calibrationGain;
    return resultOk;
}

void CPPM::runBallistics (float* x, int count, int stride, float& s) const
{
    const float attack = attackCoefficient;
    const float release = releaseCoefficient;
    if (isCalibratedType())
    {
        float level = s;
        for (int i = 0; i < count; ++i)
        {
            float& sample = x[i * stride];
            level = sample > level ? level + attack * (sample - level) : level * release;
            sample = level;
        }
        s = level;
        return;
    }

    const double keep = 1.0 - static_cast<double> (release);
    const double charge = static_cast<double> (attack);
    double level = static_cast<double> (s);
    for (int i = 0; i < count; ++i)
    {
        float& sample = x[i * stride];
        level = keep * level + charge * std::max (static_cast<double> (sample) - level, 0.0);
        sample = static_cast<float> (level);
    }
    s = static_cast<float> (level);
}

int CPPM::applyBallisticsInterleaved (float* buf, int frames)
{
    for (int c = 0; c < numChannels; ++c)
        runBallistics (buf + c, frames, numChannels, state[c]);
    return resultOk;
}

int CPPM::applyBallisticsNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        runBallistics (bufs[c], count, 1, state[c]);
    return resultOk;
}

void CPPM::calibrate()
{
    // Every channel has the same ballistics and would see the same sine, so one channel's state
    // gives the reading of all. The phase is reduced exactly in integers, so the sine stays a
    // sine however long it runs.
    const std::int64_t rate = sampleRate;
    const std::int64_t totalFrames = rate > 0 ? calibrationSeconds * rate : 0;
    float chunk[calibrationChunkFrames];
    float s = 0.0f;
    float peak = 0.0f;
    for (std::int64_t start = 0; start < totalFrames; start += calibrationChunkFrames)
    {
        const int count = static_cast<int> (std::min<std::int64_t> (calibrationChunkFrames, totalFrames - start));
        for (int i = 0; i < count; ++i)
        {
            const auto phaseSteps = ((start + i) * static_cast<std::int64_t> (calibrationFrequencyHz)) % rate;
            const double phase =
                2.0 * MathConstants<double>::pi * static_cast<double> (phaseSteps) / static_cast<double> (rate);
            chunk[i] = std::fabs (static_cast<float> (std::sin (phase)));
        }
        runBallistics (chunk, count, 1, s);
        for (int i = 0; i < count; ++i)
            peak = std::max (peak, chunk[i]);
    }

    calibrationGain = peak > 0.0f ? 1.0f / peak : 1.0f;
    CMetering::reset (false);
    gain = calibrationGain;
}

} // namespace tnvMetering
